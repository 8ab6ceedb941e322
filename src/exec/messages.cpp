/*
 * Joins the header's fixed fragments with numbers and names into whole sentences for the console
 * and the log. The functions keep no state and add no line end, so writing the result is left to
 * the caller. Where a failure can carry both a transport text and a reply code, one of them is
 * chosen. File names in the rename lines pass through printable, while verbs, causes and reasons
 * go in as given.
 */
#include "exec/messages.h"

#include "core/text.h"
#include "report/printable.h"

namespace pellux::exec_text {

// With no line feed in the cause, find returns npos and substr keeps it whole; "busy\nmore" is cut
// to "busy".
std::string retryLine(std::uint32_t retry, std::uint32_t of, std::uint64_t seconds,
                      std::string_view cause) {
  std::string line(kRetryHead);
  line.append(decimal(retry)).append(kRetryOf).append(decimal(of)).append(kRetryIn);
  line.append(decimal(seconds)).append(kRetrySecondsAfter);
  return line.append(cause.substr(0, cause.find('\n')));
}

// No blank is put between the parts, so the announcement must end with its own.
std::string switchLine(std::string_view announcement, bool on) {
  return std::string(announcement).append(on ? kEnabled : kDisabled);
}

// ParallelRun passes the sessions left after refusals: 4 asked for and 2 refused gives "2 of 4".
std::string parallelRefusalLine(std::uint32_t going, std::uint32_t of) {
  std::string line(kParallelGoingOnWith);
  line.append(decimal(going)).append(kParallelOf).append(decimal(of));
  return line.append(kParallelOthersRefused);
}

std::string listingFailedLine(bool namesOnly, const Failure& failure,
                              std::optional<std::uint16_t> code) {
  std::string line(namesOnly ? kNameListFailed : kListFailed);
  const std::string_view named = transportText(failure.transport);
  // The order ranks the reasons: a host timeout hides even a reply code, and a code hides the
  // transport text.
  if (failure.cause == FailureCause::HostTimeout) return line.append(kTimedOutWaiting);
  if (code) return line.append(kServerResponse).append(decimal(*code));
  if (!named.empty()) return line.append(named).append(kSentenceEnd);
  return line.append(kSocketErrorEncountered);
}

std::string commandFailedLine(std::string_view verb, const Failure& failure, std::uint16_t code) {
  std::string line(verb);
  const std::string_view named = transportText(failure.transport);
  // The code is read only when there is no transport text; otherwise it is ignored.
  if (named.empty()) return line.append(kCommandFailedResponse).append(decimal(code));
  return line.append(kCommandFailedSemicolon).append(named).append(kSentenceEnd);
}

std::string remoteCommandFailedLine(const Failure& failure, std::uint16_t code) {
  const std::string_view named = transportText(failure.transport);
  if (named.empty()) {
    return std::string(kRemoteCommandFailed).append(decimal(code)).append(kSentenceEnd);
  }
  return std::string(kRemoteCommandFailedNamed).append(named).append(kSentenceEnd);
}

std::string serverResponseLine(const Failure& failure, std::uint16_t code) {
  const std::string_view named = transportText(failure.transport);
  if (named.empty()) return std::string(kServerResponseCode).append(decimal(code));
  return std::string(kNoServerResponse).append(named).append(kSentenceEnd);
}

std::string renameRefusedLine(std::string_view temporary, std::string_view real) {
  std::string line(kRenamingQuote);
  line.append(printable(temporary)).append(kRenamingTo).append(printable(real));
  line.append(kRenameRefusedData).append(printable(temporary));
  return line.append(kQuoteSentenceEnd);
}

std::string targetGoneLine(std::string_view temporary, std::string_view real) {
  std::string line(kTargetGoneQuote);
  // The real name comes first here, the reverse of renameRefusedLine.
  line.append(printable(real)).append(kTargetGoneRenaming).append(printable(temporary));
  line.append(kTargetGoneData).append(printable(temporary));
  return line.append(kQuoteSentenceEnd);
}

std::string localRenameFailedLine(std::string_view temporary, std::string_view real,
                                  std::string_view reason) {
  std::string line(kLocalRenameFailed);
  line.append(printable(temporary)).append(kRenamingTo).append(printable(real));
  // The reason is followed directly by "; ", so it reads best without its own full stop.
  line.append(kLocalFailureReason).append(reason).append(kLocalRenameData);
  return line.append(printable(temporary)).append(kQuoteSentenceEnd);
}

std::string keptTemporaryLine(std::string_view temporary) {
  return std::string(kKeptTemporary).append(printable(temporary)).append(kQuoteSentenceEnd);
}

}  // namespace pellux::exec_text
