// The list runners fed by a source in memory: entries in order with their fields split, the
// entry read ahead, a source that fails or an entry that abandons the list part-way, and the
// parallel runner writing every entry's lines in list order however the sessions finish.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exec/entry_source.h"
#include "exec/handler_support.h"
#include "exec/parallel_list.h"
#include "handler_test_fixture.h"
#include "report/console.h"

namespace pellux::test {
namespace {

using handler_support::EntryResult;
using handler_support::ListOutcome;

/// The scripted server serves the further sessions of a parallel run at once.
class EntryRunner : public HandlerTest {
 protected:
  EntryRunner() : HandlerTest({.concurrentSessions = true}) {}
};

std::vector<ListEntry> numbered(std::size_t count) {
  std::vector<ListEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    entries.push_back(ListEntry::fromLine("entry" + std::to_string(i)));
  }
  return entries;
}

std::string linesOf(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "ran entry" + std::to_string(i) + "\n";
  return text;
}

std::string fields(const ListEntry& entry) {
  return entry.text + "|" + entry.name + "|" + (entry.second ? "[" + *entry.second + "]" : "-");
}

TEST_F(EntryRunner, RunsEveryEntryInOrderWithItsFieldsSplit) {
  EntryList source({ListEntry::fromLine("a.txt"), ListEntry::fromLine("b=c=d"),
                    ListEntry::fromLine("e="), ListEntry::pair("f", "g")});
  const std::vector<EntryResult> results{EntryResult::Succeeded, EntryResult::Skipped,
                                         EntryResult::Failed, EntryResult::Invalid};
  std::vector<std::string> seen;
  ListOutcome outcome;
  output = capture([&] {
    outcome = handler_support::forEachEntry(context, source, [&](const ListEntry& entry) {
      seen.push_back(fields(entry));
      console::line("ran " + entry.text);
      return results[seen.size() - 1];
    });
  });
  EXPECT_EQ(seen,
            (std::vector<std::string>{"a.txt|a.txt|-", "b=c=d|b|[c=d]", "e=|e|[]", "f=g|f|[g]"}));
  EXPECT_EQ(output, "ran a.txt\nran b=c=d\nran e=\nran f=g\n");
  EXPECT_EQ(outcome.counts.total, 4u);
  EXPECT_EQ(outcome.counts.successful, 1u);
  EXPECT_EQ(outcome.counts.skipped, 1u);
  EXPECT_EQ(outcome.counts.failed, 1u);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_FALSE(outcome.abandoned);
}

TEST_F(EntryRunner, ReadingAheadShowsEachEntryTheOneAfterIt) {
  EntryList source(numbered(3));
  std::vector<std::string> seen;
  capture([&] {
    handler_support::forEachEntry(
        context, source,
        [&](const ListEntry& entry, const ListEntry* following) {
          seen.push_back(entry.text + ">" + (following ? following->text : "none"));
          return EntryResult::Succeeded;
        },
        true);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"entry0>entry1", "entry1>entry2", "entry2>none"}));
}

TEST_F(EntryRunner, ASourceThatFailsPartWayEndsTheListAfterTheEntriesBeforeIt) {
  for (const bool readAhead : {false, true}) {
    SCOPED_TRACE(readAhead ? "read ahead" : "one at a time");
    EntryList source(numbered(2), 5);
    ListOutcome outcome;
    output = capture([&] {
      outcome = handler_support::forEachEntry(
          context, source,
          [&](const ListEntry& entry, const ListEntry*) {
            console::line("ran " + entry.text);
            return EntryResult::Succeeded;
          },
          readAhead);
    });
    EXPECT_EQ(output, linesOf(2) + "Error reading file.\n");
    EXPECT_EQ(outcome.counts.total, 2u);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(failure.failure.cause, FailureCause::LocalReadFailure);
    EXPECT_EQ(failure.failure.detail, 5);
  }
}

TEST_F(EntryRunner, AnAbandonedEntryStopsTheList) {
  EntryList source(numbered(4));
  std::vector<std::string> seen;
  ListOutcome outcome;
  capture([&] {
    outcome = handler_support::forEachEntry(context, source, [&](const ListEntry& entry) {
      seen.push_back(entry.text);
      return entry.text == "entry1" ? EntryResult::Abandon : EntryResult::Succeeded;
    });
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"entry0", "entry1"}));
  EXPECT_TRUE(outcome.abandoned);
  EXPECT_EQ(outcome.counts.total, 2u);
  EXPECT_EQ(outcome.counts.successful, 1u);
}

/// Entry 0 of a parallel run holds on until the other sessions have run `others` entries (or
/// a few seconds have gone) and a little longer, and counts what they ran meanwhile.
class HeldFirstEntry {
 public:
  explicit HeldFirstEntry(std::size_t others) : others_(others) {}

  EntryResult run(HandlerContext& entryContext, const ListEntry& entry) {
    console::line("ran " + entry.text);
    std::unique_lock<std::mutex> lock(mutex_);
    sessions_.insert(&entryContext.session);
    if (entry.text != "entry0") {
      ++ranBeside_;
      changed_.notify_all();
      return EntryResult::Succeeded;
    }
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ranBeside_ >= others_; });
    // Time for a session that would run further to show itself.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lock.lock();
    ranWhileHeld_ = ranBeside_;
    return EntryResult::Succeeded;
  }

  std::size_t ranWhileHeld() const { return ranWhileHeld_; }
  std::size_t sessions() const { return sessions_.size(); }

 private:
  std::size_t others_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t ranBeside_ = 0;
  std::size_t ranWhileHeld_ = 0;
  std::set<const Session*> sessions_;
};

TEST_F(EntryRunner, HeldEntriesKeepTheListOrderAndTheLimitOfEntriesAhead) {
  struct Case {
    const char* name;
    std::size_t entries;
    std::uint32_t sessions;
    std::size_t ranWhileHeld;
  };
  // 300 entries: the held entry and the 255 after it are out; the rest wait until it is written.
  for (const Case& c : {Case{"every other entry finishes first", 40, 4, 39},
                        Case{"256 entries ahead at most", 300, 3, 255}}) {
    SCOPED_TRACE(c.name);
    EntryList source(numbered(c.entries));
    HeldFirstEntry action(c.ranWhileHeld);
    ListOutcome outcome;
    output = capture([&] {
      outcome = forEachEntryInParallel(context, source, c.sessions,
                                       [&](HandlerContext& entryContext, const ListEntry& entry) {
                                         return action.run(entryContext, entry);
                                       });
    });
    EXPECT_EQ(action.ranWhileHeld(), c.ranWhileHeld);
    EXPECT_GT(action.sessions(), 1u);
    EXPECT_EQ(output, linesOf(c.entries));
    EXPECT_EQ(outcome.counts.total, c.entries);
    EXPECT_EQ(outcome.counts.successful, c.entries);
    EXPECT_TRUE(outcome.succeeded);
  }
}

TEST_F(EntryRunner, ParallelRunsStopWhereASourceFailsOrAnEntryAbandons) {
  {
    SCOPED_TRACE("the source fails after ten entries");
    EntryList source(numbered(10), 7);
    ListOutcome outcome;
    output = capture([&] {
      outcome =
          forEachEntryInParallel(context, source, 3, [&](HandlerContext&, const ListEntry& entry) {
            console::line("ran " + entry.text);
            return EntryResult::Succeeded;
          });
    });
    EXPECT_EQ(output, linesOf(10) + "Error reading file.\n");
    EXPECT_EQ(outcome.counts.total, 10u);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(failure.failure.cause, FailureCause::LocalReadFailure);
    EXPECT_EQ(failure.failure.detail, 7);
  }
  {
    SCOPED_TRACE("entry 3 abandons the list");
    EntryList source(numbered(30));
    ListOutcome outcome;
    output = capture([&] {
      outcome =
          forEachEntryInParallel(context, source, 3, [&](HandlerContext&, const ListEntry& entry) {
            console::line("ran " + entry.text);
            return entry.text == "entry3" ? EntryResult::Abandon : EntryResult::Succeeded;
          });
    });
    // What ran beside it after entry 3 is neither written nor counted, as in one session.
    EXPECT_EQ(output, linesOf(4));
    EXPECT_TRUE(outcome.abandoned);
    EXPECT_EQ(outcome.counts.total, 4u);
  }
}

}  // namespace
}  // namespace pellux::test
