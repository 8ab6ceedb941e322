// Growth in steps of 64, compaction of the executed slots, and when the run compacts.
#include <gtest/gtest.h>

#include <string>

#include "batch_fixture.h"

namespace pellux {
namespace {

class QueueGrowth : public ::testing::Test {
 protected:
  /// Appends commands named after their slot: del:f0, del:f1, ...
  static void fill(CommandQueue& queue, std::uint32_t count) {
    // The name comes from the queue's count, not from i, so a second fill carries on where the
    // first stopped: after 64 commands the next is f64. A failed ASSERT leaves only this helper;
    // the calling test continues.
    for (std::uint32_t i = 0; i < count; ++i) {
      ASSERT_TRUE(queue.parseCommand("del", "f" + std::to_string(queue.count())));
    }
  }
  void fill(std::uint32_t count) { fill(queue_, count); }
  /// Releases the slots before `position`, as the run loop does after each command.
  static void runUpTo(CommandQueue& queue, std::uint32_t position) {
    // Starts from slot 0, so it suits a queue that has not run yet. It avoids advance(), which may
    // compact by itself and would blur what the compact() tests measure.
    for (std::uint32_t i = 0; i < position; ++i) queue.release(i);
    queue.setPosition(position);
  }
  void runUpTo(std::uint32_t position) { runUpTo(queue_, position); }

  RunSettings settings_;
  SessionLog log_;
  // Declared last because it is built from settings_ and log_, which must exist before it and
  // outlive it.
  CommandQueue queue_{settings_, log_};
};

TEST_F(QueueGrowth, ANewQueueIsEmptyWith64Slots) {
  EXPECT_TRUE(queue_.empty());
  EXPECT_EQ(queue_.count(), 0u);
  EXPECT_EQ(queue_.capacity(), 64u);
  EXPECT_EQ(queue_.position(), 0u);
  EXPECT_EQ(queue_.added(), 0);
}

TEST_F(QueueGrowth, TheQueueGrowsBy64WhenItIsFull) {
  const struct {
    std::uint32_t count;
    std::uint32_t capacity;
  } steps[] = {{64, 64}, {65, 128}, {128, 128}, {129, 192}};
  for (const auto& step : steps) {
    // Adds only the difference, so one queue passes through all steps. The counts are unsigned and
    // must therefore rise from step to step. The 65th and the 129th command each bring 64 more
    // slots.
    fill(step.count - queue_.count());
    EXPECT_EQ(queue_.count(), step.count);
    EXPECT_EQ(queue_.capacity(), step.capacity) << "after " << step.count << " commands";
  }
  // Names are checked after both enlargements, so a command lost or reordered by either would
  // show.
  for (std::uint32_t i = 0; i < queue_.count(); ++i) {
    ASSERT_NE(queue_.at(i), nullptr);
    EXPECT_EQ(queue_.at(i)->operand1, "f" + std::to_string(i));
  }
}

TEST_F(QueueGrowth, GrowAddsSlotsWithoutTouchingTheCommands) {
  fill(3);
  // The argument is the number of slots to add, not the new size: 64 + 128 = 192.
  EXPECT_TRUE(queue_.grow(128));
  EXPECT_EQ(queue_.capacity(), 192u);
  EXPECT_EQ(queue_.count(), 3u);
  EXPECT_EQ(queue_.at(2)->operand1, "f2");
}

TEST_F(QueueGrowth, CompactionMovesTheRemainingCommandsToARoundedArray) {
  // The new capacity is the number of remaining commands rounded up to a multiple of 64: 1500 -
  // 1000 = 500 gives 512, 70 - 5 = 65 gives 128, an exact 64 stays 64, and nothing left gives 0.
  const struct {
    std::uint32_t count;
    std::uint32_t position;
    std::uint32_t capacity;
  } rows[] = {{1500, 1000, 512}, {1100, 1036, 64}, {70, 5, 128}, {64, 0, 64}, {10, 10, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.count) + " from " + std::to_string(row.position));
    CommandQueue queue(settings_, log_);
    fill(queue, row.count);
    runUpTo(queue, row.position);
    queue.compact();
    EXPECT_EQ(queue.count(), row.count - row.position);
    EXPECT_EQ(queue.position(), 0u);
    EXPECT_EQ(queue.capacity(), row.capacity);
    for (std::uint32_t i = 0; i < queue.count(); ++i) {
      ASSERT_NE(queue.at(i), nullptr);
      EXPECT_EQ(queue.at(i)->operand1, "f" + std::to_string(row.position + i));
    }
  }
}

TEST_F(QueueGrowth, CommandsParsedAfterCompactionFollowTheRemainingOnes) {
  fill(100);
  runUpTo(99);
  queue_.compact();
  EXPECT_EQ(queue_.capacity(), 64u);
  // One command, f99, was left in 64 slots. These 64 make 65 and force the array to grow; they are
  // named f1 to f64 because the count restarted at 1.
  fill(64);
  EXPECT_EQ(queue_.count(), 65u);
  EXPECT_EQ(queue_.capacity(), 128u);
  EXPECT_EQ(queue_.at(0)->operand1, "f99");
  EXPECT_EQ(queue_.at(64)->operand1, "f64");
}

TEST_F(QueueGrowth, AdvancingCompactsOnlyALargeArrayWithLessThanHalfStillToRun) {
  // Compaction needs more than 1024 slots and fewer commands behind the running one than half the
  // slots. 1100 commands take 1152 slots, half being 576: after 524 advances 575 are behind, so
  // the 576 from the running one on move to an array of 576.
  const struct {
    std::uint32_t count;
    std::uint32_t advances;
    std::uint32_t capacity;
    std::uint32_t position;
  } rows[] = {
      {2001, 976, 2048, 976},  // 1024 behind the running command: half, not less
      {2001, 977, 1024, 0},    // 1023 behind it: the running one and the rest move
      {1100, 524, 576, 0},
      {1024, 1000, 1024, 1000},  // 1024 slots are never compacted
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.count) + " advanced " + std::to_string(row.advances));
    CommandQueue queue(settings_, log_);
    fill(queue, row.count);
    for (std::uint32_t i = 0; i < row.advances; ++i) ASSERT_TRUE(queue.advance());
    EXPECT_EQ(queue.capacity(), row.capacity);
    EXPECT_EQ(queue.position(), row.position);
    // Without compaction the position equals the advances and the count is unchanged; with it the
    // position is 0 and the executed commands are gone: 1100 - 524 = 576.
    EXPECT_EQ(queue.count(), row.count - row.advances + row.position);
    ASSERT_NE(queue.at(queue.position()), nullptr);
    EXPECT_EQ(queue.at(queue.position())->operand1, "f" + std::to_string(row.advances));
    // After a compaction no slot lies before the position, and row.position - 1 would wrap around.
    if (row.position != 0) {
      EXPECT_EQ(queue.at(row.position - 1), nullptr) << "released";
    }
  }
}

TEST_F(QueueGrowth, AdvancingPastTheLastCommandReleasesItAndEnds) {
  fill(2);
  ASSERT_TRUE(queue_.advance());
  // At the end the position stays on the last slot instead of moving beyond it, though that slot's
  // command is already released.
  EXPECT_FALSE(queue_.advance());
  EXPECT_EQ(queue_.position(), 1u);
  EXPECT_EQ(queue_.at(1), nullptr);
}

}  // namespace
}  // namespace pellux
