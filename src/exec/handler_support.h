#pragma once
// The steps the transfer, user-command and file-management handlers share: the lazy type,
// the data connection, the list files and their log entries.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "exec/entry_source.h"
#include "exec/handlers.h"
#include "report/failure_cause.h"

namespace pellux::handler_support {

/// "binary" or "ASCII".
std::string_view typeWord(bool binary);

/// Sends TYPE only when the switch differs from the type last set; false when it was refused.
bool ensureTransferType(Session& session);

/// Passive with a silent fallback to active, or active only; false when the last one failed.
bool openDataConnection(Session& session);

/// A plain log line, when logging is on.
void logPlainLine(Session& session, std::string_view text);
/// A failure entry, when logging is on.
void logFailure(Session& session, FailureCause cause, std::int32_t detail,
                std::optional<std::string_view> message = std::nullopt,
                std::optional<std::string_view> extra = std::nullopt);

/// The heading of a list run: the heading text, the list name and "\":".
void printListHeading(std::string_view heading, std::string_view listName);
/// Opens a list; on failure logs "List open failure." with cause 9 and records it as the
/// command's failure.
bool openList(HandlerContext& context, ListFileReader& reader, const std::string& listName);
/// The counts of a list run: "N files total; N successful; [N skipped; ]N failed." with the
/// noun given; the skipped part only when a count is given.
struct ListCounts {
  std::uint64_t total = 0;
  std::uint64_t successful = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
};
void printSummary(const ListCounts& counts, std::string_view totalNoun, bool withSkipped);

/// What one list entry came to. Invalid counts in the total only; Abandon stops the list.
enum class EntryResult { Succeeded, Skipped, Failed, Invalid, Abandon };
struct ListOutcome {
  ListCounts counts;
  bool succeeded = true;  ///< no entry failed or was invalid, and every line could be read
  bool abandoned = false;
  /// Entries after the one that abandoned the list: counted in no other count.
  std::uint64_t notTried = 0;
};
/// An entry the abandoned list did not try: counted, and given a "not run" report record.
void leaveNotTried(HandlerContext& context, ListOutcome& outcome, std::string entry);
/// The entries left in the source, not tried; an entry that cannot be read ends the count.
void leaveRestNotTried(HandlerContext& context, EntrySource& source, ListOutcome& outcome);
/// "List stopped: N of M files not tried." (the noun's words given) on the console and in the
/// log, when the abandoned list left entries.
void reportNotTried(HandlerContext& context, const ListOutcome& outcome,
                    std::string_view notTriedWords);
/// One entry run as a list runs it: the failures of entries before it set aside first, its
/// reported failure (which becomes the list's), and its report record (time, bytes, retries
/// and outcome) when a report is asked for.
struct EntryRun {
  EntryResult result = EntryResult::Failed;
  std::optional<Failure> failure;  ///< when it failed: what its console and log lines said
  std::optional<EntryRecord> record;
};
EntryRun runEntry(HandlerContext& context, const std::string& entry,
                  const std::function<EntryResult()>& act);
/// Counts the entry's result in the outcome; false when the result ends the list.
bool countEntry(ListOutcome& outcome, EntryResult result);

/// Runs the action on every entry of the source, in order; an entry that cannot be read is
/// reported and ends the reading.
ListOutcome forEachEntry(HandlerContext& context, EntrySource& source,
                         const std::function<EntryResult(const ListEntry&)>& action);
/// The same; with readAhead, the action is also shown the entry that follows (nullptr for
/// the last), read before the action runs.
ListOutcome forEachEntry(
    HandlerContext& context, EntrySource& source,
    const std::function<EntryResult(const ListEntry&, const ListEntry*)>& action, bool readAhead);

/// One remote entry of a list run, tried again after a transient failure as /retry allows, so
/// that the list goes on from the entry that failed, not from its start. A control connection
/// found lost is made again before the entry sends anything; an attempt that failed after
/// sending is repeated only when `repeatableAfterSending` says so, given the data bytes the
/// attempt moved. `resumes` says the entry's transfer goes on behind what arrived, so that any
/// data an attempt moved is progress.
EntryResult retriedEntry(HandlerContext& context, const std::function<EntryResult()>& act,
                         const std::function<bool(std::uint64_t)>& repeatableAfterSending,
                         bool resumes = false);

/// "Error reading file." on the console and, when logging, as a cause 10 entry.
void reportReadError(HandlerContext& context, int error);

}  // namespace pellux::handler_support
