#include "exec/handler_support.h"

#include <utility>

#include "core/text.h"
#include "exec/messages.h"
#include "exec/retry.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux::handler_support {

std::string_view typeWord(bool binary) {
  return binary ? exec_text::kBinaryWord : exec_text::kAsciiWord;
}

bool ensureTransferType(Session& session) {
  if (session.settings.binary == session.client.binaryType()) return true;
  return session.client.setType(session.settings.binary);
}

// When passive is set but fails, the result is that of openActive, so true does not tell which
// mode was opened.
bool openDataConnection(Session& session) {
  if (session.settings.passive && session.client.openPassive()) return true;
  return session.client.openActive();
}

void logPlainLine(Session& session, std::string_view text) {
  if (session.settings.logging) session.log.plainLine(text);
}

void logFailure(Session& session, FailureCause cause, std::int32_t detail,
                std::optional<std::string_view> message, std::optional<std::string_view> extra) {
  if (session.settings.logging) session.log.failureEntry(cause, detail, message, extra);
}

void printListHeading(std::string_view heading, std::string_view listName) {
  std::string text(heading);
  text.append(listName).append(exec_text::kListHeadingEnd);
  console::line(text);
}

bool openList(HandlerContext& context, ListFileReader& reader, const std::string& listName) {
  if (reader.open(listName)) return true;
  logFailure(context.session, FailureCause::LocalOpenFailure, reader.error(),
             exec_text::kListOpenFailure);
  context.failure.set(FailureCause::LocalOpenFailure, reader.error(), true);
  return false;
}

// The counts need not add up: 5 lines with 3 done, 1 failed and 1 invalid give 5 total, 3
// successful and 1 failed.
void printSummary(const ListCounts& counts, std::string_view totalNoun, bool withSkipped) {
  std::string text = decimal(counts.total);
  text.append(totalNoun).append(decimal(counts.successful)).append(exec_text::kSuccessful);
  if (withSkipped) text.append(decimal(counts.skipped)).append(exec_text::kSkippedCount);
  text.append(decimal(counts.failed)).append(exec_text::kFailedCount);
  console::line(text);
}

namespace {

bool isFailure(EntryResult result) {
  return result != EntryResult::Succeeded && result != EntryResult::Skipped;
}

EntryRecord recordOf(HandlerContext& context, const std::string& entry, const EntryRun& run,
                     double seconds, std::uint64_t bytes) {
  EntryRecord record{entry, {}};
  ResultRecord& outcome = record.outcome;
  if (run.failure) {
    outcome = failedRecord(*run.failure);
  } else if (run.result == EntryResult::Skipped) {
    outcome.result = CommandResult::Skipped;
  }
  outcome.seconds = seconds;
  outcome.bytes = bytes;
  outcome.retries = std::exchange(context.entries->retries, 0);
  outcome.verification = std::exchange(context.entries->verification, {});
  return record;
}

}  // namespace

EntryResult retriedEntry(HandlerContext& context, const std::function<EntryResult()>& act,
                         const std::function<bool(std::uint64_t)>& repeatableAfterSending,
                         bool resumes) {
  if (context.retrier == nullptr) return act();
  FtpClient& client = context.session.client;
  EntryResult result = EntryResult::Failed;
  bool beforeSending = false;
  std::uint64_t bytesBefore = 0;
  const auto attempt = [&] {
    context.failure.setByCommand = false;
    client.clearFailure();
    bytesBefore = client.dataBytes();
    beforeSending = !context.retrier->restoreConnection();
    result = beforeSending ? EntryResult::Failed : act();
    return result == EntryResult::Succeeded || result == EntryResult::Skipped;
  };
  std::uint32_t retries = 0;
  ProgressMeter progress(resumes);
  context.retrier->run(
      attempt, [&] { return reportedFailure(context); },
      [&](const Failure&) {
        return beforeSending || repeatableAfterSending(client.dataBytes() - bytesBefore);
      },
      retries, [&] { return progress.advanced(client.dataBytes() - bytesBefore); });
  if (context.entries != nullptr) context.entries->retries = retries;
  return result;
}

ListOutcome forEachEntry(HandlerContext& context, EntrySource& source,
                         const std::function<EntryResult(const ListEntry&)>& action) {
  return forEachEntry(
      context, source, [&](const ListEntry& entry, const ListEntry*) { return action(entry); },
      false);
}

EntryRun runEntry(HandlerContext& context, const std::string& entry,
                  const std::function<EntryResult()>& act) {
  FtpClient& client = context.session.client;
  const double start = platform::nowSeconds();
  const std::uint64_t bytesBefore = client.dataBytes();
  // What an entry before this one failed with stays the list's, unless this one fails too.
  const CommandFailure before = context.failure;
  context.failure.setByCommand = false;
  client.clearFailure();
  EntryRun run;
  run.result = act();
  if (isFailure(run.result)) {
    run.failure = reportedFailure(context);
    context.failure.set(*run.failure);
  } else {
    context.failure = before;
  }
  if (context.entries != nullptr) {
    run.record = recordOf(context, entry, run, platform::nowSeconds() - start,
                          client.dataBytes() - bytesBefore);
  }
  return run;
}

// An abandoned entry, like an invalid one, raises only the total. Once succeeded is false, no
// later entry sets it back.
bool countEntry(ListOutcome& outcome, EntryResult result) {
  ++outcome.counts.total;
  switch (result) {
    case EntryResult::Succeeded:
      ++outcome.counts.successful;
      break;
    case EntryResult::Skipped:
      ++outcome.counts.skipped;
      break;
    case EntryResult::Failed:
      ++outcome.counts.failed;
      outcome.succeeded = false;
      break;
    case EntryResult::Invalid:
      outcome.succeeded = false;
      break;
    case EntryResult::Abandon:
      outcome.abandoned = true;
      outcome.succeeded = false;
      return false;
  }
  return true;
}

void leaveNotTried(HandlerContext& context, ListOutcome& outcome, std::string entry) {
  ++outcome.notTried;
  if (context.entries == nullptr) return;
  EntryRecord record{std::move(entry), {}};
  record.outcome.result = CommandResult::NotRun;
  context.entries->entries.push_back(std::move(record));
}

void leaveRestNotTried(HandlerContext& context, EntrySource& source, ListOutcome& outcome) {
  for (ListEntry entry; source.next(entry) == EntrySource::Next::Entry;) {
    leaveNotTried(context, outcome, std::move(entry.text));
  }
}

void reportNotTried(HandlerContext& context, const ListOutcome& outcome,
                    std::string_view notTriedWords) {
  if (outcome.notTried == 0) return;
  std::string line(exec_text::kListStopped);
  line.append(decimal(outcome.notTried)).append(exec_text::kListStoppedOf);
  line.append(decimal(outcome.counts.total + outcome.notTried)).append(notTriedWords);
  console::line(line);
  logPlainLine(context.session, line);
}

ListOutcome forEachEntry(
    HandlerContext& context, EntrySource& source,
    const std::function<EntryResult(const ListEntry&, const ListEntry*)>& action, bool readAhead) {
  using Next = EntrySource::Next;
  ListOutcome outcome;
  ListEntry entry;
  ListEntry following;
  Next next = source.next(entry);
  for (; next == Next::Entry; std::swap(entry, following)) {
    // An entry read ahead that cannot be read is still reported after this entry.
    const Next after = readAhead ? source.next(following) : next;
    const ListEntry* const shown = readAhead && after == Next::Entry ? &following : nullptr;
    EntryRun run = runEntry(context, entry.text, [&] { return action(entry, shown); });
    if (run.record) context.entries->entries.push_back(std::move(*run.record));
    if (!countEntry(outcome, run.result)) {
      if (readAhead && after == Next::Entry) {
        leaveNotTried(context, outcome, std::move(following.text));
      }
      leaveRestNotTried(context, source, outcome);
      return outcome;
    }
    next = readAhead ? after : source.next(following);
  }
  if (next == Next::Error) {
    reportReadError(context, source.error());
    outcome.succeeded = false;
  }
  return outcome;
}

void reportReadError(HandlerContext& context, int error) {
  console::line(exec_text::kErrorReadingFile);
  logFailure(context.session, FailureCause::LocalReadFailure, error, exec_text::kErrorReadingFile);
  context.failure.set(FailureCause::LocalReadFailure, error, true);
}

}  // namespace pellux::handler_support
