#include "ftp/bandwidth_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace pellux {
namespace {

/// One call on a schedule of 1000 bytes per second and the wait it must give.
struct Step {
  enum Kind { Begin, Reserve, Refund } kind;
  double now;
  std::uint64_t bytes;
  double wait;
};

struct ScheduleCase {
  std::string name;
  std::vector<Step> steps;
};

constexpr double kTolerance = 1e-9;

// clang-format off
const std::vector<ScheduleCase> kCases = {
    {"each piece waits for its own time and the ones before",
     {{Step::Begin, 0, 0, 0}, {Step::Reserve, 0, 100, 0.1}, {Step::Reserve, 0, 100, 0.2},
      {Step::Reserve, 0.2, 50, 0.05}}},
    {"a turn that came late keeps its place",
     {{Step::Begin, 0, 0, 0}, {Step::Reserve, 0, 100, 0.1}, {Step::Reserve, 0.13, 100, 0.07}}},
    {"lateness is forgiven up to the catch-up time only",
     {{Step::Begin, 0, 0, 0}, {Step::Reserve, 0, 100, 0.1}, {Step::Reserve, 1.0, 100, 0.05}}},
    {"a transfer begun after idle time gets none of it",
     {{Step::Begin, 0, 0, 0}, {Step::Reserve, 0, 100, 0.1}, {Step::Begin, 1.0, 0, 0},
      {Step::Reserve, 1.0, 100, 0.1}}},
    {"a transfer begun while others wait queues behind them",
     {{Step::Begin, 0, 0, 0}, {Step::Reserve, 0, 500, 0.5}, {Step::Begin, 0.1, 0, 0},
      {Step::Reserve, 0.1, 100, 0.5}}},
    {"bytes given back free their time",
     {{Step::Begin, 0, 0, 0}, {Step::Reserve, 0, 300, 0.3}, {Step::Refund, 0, 200, 0},
      {Step::Reserve, 0, 100, 0.2}}},
    {"the first reservation begins the schedule",
     {{Step::Reserve, 5, 1000, 1.0}}},
};
// clang-format on

TEST(BandwidthSchedule, WaitsOfReservations) {
  for (const ScheduleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    BandwidthSchedule schedule(1000);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      switch (step.kind) {
        case Step::Begin:
          schedule.beginTransfer(step.now);
          break;
        case Step::Reserve:
          EXPECT_NEAR(schedule.reserve(step.now, step.bytes), step.wait, kTolerance);
          break;
        case Step::Refund:
          schedule.refund(step.bytes);
          break;
      }
    }
  }
}

TEST(BandwidthSchedule, CatchUpIsAtMost256KiBWorth) {
  // At 100 MiB/s the 50 ms of catching up would be 5 MiB at once; it is 2.5 ms.
  BandwidthSchedule schedule(100 * 1024 * 1024);
  schedule.beginTransfer(0);
  EXPECT_NEAR(schedule.reserve(10.0, 1024 * 1024), 0.01 - 0.0025, kTolerance);
}

TEST(BandwidthSchedule, NothingMovesAheadOfTheRateSinceTheTransferBegan) {
  // Pieces of random sizes booked at random times, some of them late, some given back: by the
  // time each piece may move, all that was booked and kept since the start fits the rate.
  constexpr double kRate = 50'000;
  std::mt19937 random(7);
  BandwidthSchedule schedule(static_cast<std::uint64_t>(kRate));
  double now = 3.0;
  schedule.beginTransfer(now);
  const double begin = now;
  double kept = 0;
  for (int i = 0; i < 2000; ++i) {
    const auto bytes = std::uniform_int_distribution<std::uint64_t>(1, 4000)(random);
    const double wait = schedule.reserve(now, bytes);
    ASSERT_GE(wait, 0);
    const double moves = now + wait;
    const auto unused = std::uniform_int_distribution<std::uint64_t>(0, bytes)(random);
    if (i % 5 == 0) schedule.refund(unused);
    kept += static_cast<double>(i % 5 == 0 ? bytes - unused : bytes);
    ASSERT_LE(kept, kRate * (moves - begin) + 1e-6) << "piece " << i;
    // The mover wakes on time, late, or after an idle stretch.
    now = moves + std::uniform_real_distribution<double>(0, i % 200 == 0 ? 0.5 : 0.01)(random);
  }
  // And it does not fall behind: late wakes were caught up.
  EXPECT_GE(kept, kRate * (now - begin) * 0.93);
}

TEST(BandwidthLimit, PiecesAndBuffersFollowTheRate) {
  struct SizeCase {
    std::uint64_t rate;
    std::uint32_t sessions;
    std::size_t piece;
    std::size_t buffer;
  };
  const std::vector<SizeCase> cases = {
      {1, 1, 1, 4 * 1024},
      {10'000, 1, 200, 4 * 1024},
      {1024 * 1024, 1, 20971, 64 * 1024},
      // The sessions share the buffer's sixteenth of a second.
      {1024 * 1024, 4, 20971, 16 * 1024},
      {4 * 1024 * 1024, 16, 64 * 1024, 16 * 1024},
      {1024 * 1024, 0, 20971, 64 * 1024},
      {1024ull * 1024 * 1024, 1, 64 * 1024, 256 * 1024},
      {1024ull * 1024 * 1024, 16, 64 * 1024, 256 * 1024},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " with " + std::to_string(c.sessions));
    const BandwidthLimit limit(c.rate, c.sessions);
    EXPECT_EQ(limit.pieceSize(), c.piece);
    EXPECT_EQ(limit.receiveBuffer(), c.buffer);
  }
}

TEST(BandwidthLimit, ParallelThreadsShareTheRate) {
  // Four threads take 40 KiB each at 400 KiB/s together: at least 0.4 s, not much more.
  constexpr std::uint64_t kRate = 400 * 1024;
  BandwidthLimit limit(kRate, 4);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&limit] {
      limit.beginTransfer();
      for (std::size_t taken = 0; taken < 40 * 1024; taken += limit.pieceSize()) {
        limit.take(limit.pieceSize());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double expected = 4.0 * 40 * 1024 / static_cast<double>(kRate);
  EXPECT_GE(seconds, expected * 0.999);
  EXPECT_LE(seconds, expected + 0.5);
}

}  // namespace
}  // namespace pellux
