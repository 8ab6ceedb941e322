#include "exec/parallel_list.h"

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/text.h"
#include "exec/messages.h"
#include "exec/retry.h"
#include "platform/emergency.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "report/console.h"
#include "report/output_capture.h"

namespace pellux {
namespace {

namespace text = exec_text;
using namespace handler_support;

/// Entries handed out ahead of the first one not written yet: a slow entry then holds back
/// the others' lines, but not without bound.
constexpr std::uint64_t kEntriesAhead = 256;

/// What one entry left for its turn: its result, reported failure and report record, and its
/// lines.
struct EntryOutput {
  std::string entry;
  EntryResult result = EntryResult::Failed;
  std::optional<Failure> failure;
  std::optional<EntryRecord> record;
  CapturedOutput lines;
};

struct Slot {
  bool done = false;
  EntryOutput output;
};

struct Taken {
  std::uint64_t index;
  ListEntry entry;
};

/// A further session: its own client, retries and failure state, with the first session's
/// settings. Its log is never opened: its entries' lines are captured and written by the
/// first session's log.
struct ExtraSession {
  explicit ExtraSession(const Session& main) {
    session.settings = main.settings;
    session.url = main.url;
    session.noHashTold = main.noHashTold;
    session.client.copySettingsFrom(main.client);
    session.client.setSwitch(&ClientSwitches::statusDisplay, false);
    session.setLogging(main.settings.logging);
  }
  Session session;
  CommandFailure failure;
  Retrier retrier{session};
  EntrySink sink;
};

/// Without retries a session whose control connection is lost fails every entry it takes: it
/// leaves them to the others.
bool leavesTheRest(const HandlerContext& context, const EntryOutput& output) {
  const bool retries = context.retrier != nullptr && context.retrier->enabled();
  return !retries && output.result == EntryResult::Failed && output.failure &&
         lostControlConnection(*output.failure);
}

class ParallelRun {
 public:
  ParallelRun(HandlerContext& context, EntrySource& source, const ParallelEntryAction& action)
      : context_(context), source_(source), action_(action) {}

  ListOutcome run(std::uint32_t sessions) {
    Session& main = context_.session;
    // Redraws of several transfers at once would mix into each other's lines.
    const bool statusDisplay = main.client.switches().statusDisplay;
    main.client.setSwitch(&ClientSwitches::statusDisplay, false);
    const emergency::NoPendingData noPending;
    directory_ = main.client.workingDirectory();
    binary_ = main.client.binaryType();
    sessions_ = sessions;
    {
      std::vector<std::unique_ptr<ExtraSession>> extras;
      std::vector<std::unique_ptr<platform::Thread>> threads;
      loginsPending_ = sessions - 1;
      for (std::uint32_t i = 1; i < sessions; ++i) {
        ExtraSession& extra = *extras.emplace_back(std::make_unique<ExtraSession>(main));
        threads.push_back(std::make_unique<platform::Thread>([this, &extra] { serve(extra); }));
        if (!threads.back()->started()) loggedIn(false);
      }
      CommandFailure failure;
      EntrySink sink;
      HandlerContext own{main, failure, context_.retrier, context_.entries ? &sink : nullptr};
      work(own, false);
      // Joined before their sessions go.
      threads.clear();
      for (const auto& extra : extras) main.client.addDataBytes(extra->session.client.dataBytes());
    }
    main.client.setSwitch(&ClientSwitches::statusDisplay, statusDisplay);
    if (outcome_.abandoned && !readingDone_) leaveRestNotTried(context_, source_, outcome_);
    if (readError_ && !outcome_.abandoned) {
      reportReadError(context_, *readError_);
      outcome_.succeeded = false;
    }
    return outcome_;
  }

 private:
  /// The thread of a further session: logs in without a line on the console, takes entries
  /// while there are any, and logs out.
  void serve(ExtraSession& extra) {
    const emergency::NoPendingData noPending;
    FtpClient& client = extra.session.client;
    bool ready = false;
    {
      const console::Silence quiet;
      ready = client.login() && returnToState(client, directory_, binary_);
    }
    loggedIn(ready);
    if (ready) {
      HandlerContext context{extra.session, extra.failure,
                             context_.retrier != nullptr ? &extra.retrier : nullptr,
                             context_.entries != nullptr ? &extra.sink : nullptr};
      work(context, true);
      const console::Silence quiet;
      client.logout();
    }
    client.dropConnection();
  }

  void work(HandlerContext& context, bool mayLeave) {
    while (std::optional<Taken> taken = take()) {
      EntryOutput output = runCaptured(context, taken->entry);
      const bool leaving = mayLeave && leavesTheRest(context, output);
      finish(taken->index, std::move(output));
      if (leaving) return;
    }
  }

  EntryOutput runCaptured(HandlerContext& context, const ListEntry& entry) {
    EntryOutput output;
    output.entry = entry.text;
    const OutputCapture capture(output.lines);
    EntryRun run = runEntry(context, entry.text, [&] { return action_(context, entry); });
    output.result = run.result;
    output.failure = run.failure;
    output.record = std::move(run.record);
    return output;
  }

  std::optional<Taken> take() {
    const platform::Locked lock(mutex_);
    // Far ahead of the first entry not written, wait until it has been.
    while (!stopped_ && !readingDone_ && next_ - firstUnwritten_ >= kEntriesAhead) {
      written_.wait(mutex_);
    }
    if (stopped_ || readingDone_) return std::nullopt;
    ListEntry entry;
    switch (source_.next(entry)) {
      case EntrySource::Next::Entry:
        slots_.emplace_back();
        return Taken{next_++, std::move(entry)};
      case EntrySource::Next::Error:
        readError_ = source_.error();
        break;
      case EntrySource::Next::End:
        break;
    }
    readingDone_ = true;
    return std::nullopt;
  }

  void finish(std::uint64_t index, EntryOutput output) {
    const platform::Locked lock(mutex_);
    // What could not make a data connection stops the list; the entries running finish.
    if (output.result == EntryResult::Abandon) stopped_ = true;
    Slot& slot = slots_[index - firstUnwritten_];
    slot.output = std::move(output);
    slot.done = true;
    writeReady();
    // Sessions far ahead may take entries again; a stop ends their wait too.
    written_.notifyAll();
  }

  void loggedIn(bool ready) {
    const platform::Locked lock(mutex_);
    --loginsPending_;
    if (!ready) ++refused_;
    writeReady();
    written_.notifyAll();
  }

  /// With the lock held: the entries done, from the first not written on, in list order. The
  /// first entry waits for every login, so that a refused session is told before it.
  void writeReady() {
    if (loginsPending_ > 0) return;
    if (!noticeWritten_) {
      noticeWritten_ = true;
      if (refused_ > 0) writeRefusalNotice();
    }
    Session& main = context_.session;
    while (!slots_.empty() && slots_.front().done) {
      EntryOutput output = std::move(slots_.front().output);
      slots_.pop_front();
      ++firstUnwritten_;
      // What follows the entry that stopped the list did not happen in a run of one session:
      // it counts as not tried there.
      if (outcome_.abandoned) {
        leaveNotTried(context_, outcome_, std::move(output.entry));
        continue;
      }
      console::writeCaptured(output.lines.console);
      if (main.settings.logging) main.log.writeCaptured(output.lines.log);
      if (output.record) context_.entries->entries.push_back(std::move(*output.record));
      // The list's failure is the last failed entry's, in list order, as over one session.
      if (output.failure) context_.failure.set(*output.failure);
      countEntry(outcome_, output.result);
    }
  }

  void writeRefusalNotice() {
    const std::string line = text::parallelRefusalLine(sessions_ - refused_, sessions_);
    console::line(line);
    if (context_.session.settings.logging) context_.session.log.entry(line);
  }

  HandlerContext& context_;
  EntrySource& source_;
  const ParallelEntryAction& action_;
  std::string directory_;
  bool binary_ = false;
  std::uint32_t sessions_ = 1;

  // Under the mutex.
  platform::Mutex mutex_;
  platform::Condition written_;  ///< entries were written, or the run stopped
  std::deque<Slot> slots_;       ///< from the first entry not written yet
  std::uint64_t firstUnwritten_ = 0;
  std::uint64_t next_ = 0;
  bool readingDone_ = false;
  std::optional<int> readError_;
  bool stopped_ = false;
  std::uint32_t loginsPending_ = 0;
  std::uint32_t refused_ = 0;
  bool noticeWritten_ = false;
  ListOutcome outcome_;
};

}  // namespace

ListOutcome forEachEntryInParallel(HandlerContext& context, EntrySource& source,
                                   std::uint32_t sessions, const ParallelEntryAction& action) {
  if (sessions <= 1 || !platform::threadsAvailable()) {
    return forEachEntry(context, source,
                        [&](const ListEntry& entry) { return action(context, entry); });
  }
  return ParallelRun(context, source, action).run(sessions);
}

ListOutcome forEachEntryOfRun(HandlerContext& context, EntrySource& source,
                              const RunEntryAction& action) {
  const std::uint32_t sessions = context.session.settings.parallel;
  if (sessions > 1) {
    return forEachEntryInParallel(context, source, sessions,
                                  [&](HandlerContext& entryContext, const ListEntry& entry) {
                                    return action(entryContext, entry, nullptr);
                                  });
  }
  return forEachEntry(
      context, source,
      [&](const ListEntry& entry, const ListEntry* following) {
        return action(context, entry, following);
      },
      context.session.client.switches().pipeline);
}

}  // namespace pellux
