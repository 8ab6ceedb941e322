/*
 * Turns log messages into time-stamped, escaped lines and writes each straight to the session's
 * file, or into a string of the calling thread while that thread captures. Most public methods
 * only build text and end in writeLine, which escapes, converts line ends and picks the
 * destination; writeCaptured goes straight to the file, because captured bytes have been through
 * writeLine already. A failed write clears good_, and nothing more reaches the file until open
 * succeeds again. The emergency module holds a copy of the file's descriptor, so it is withdrawn
 * before the file closes.
 */
#include "report/session_log.h"

#include <ctime>
#include <utility>

#include "platform/civil_time.h"
#include "platform/emergency.h"
#include "report/messages.h"
#include "report/printable.h"

namespace pellux {
namespace {

namespace text = report_text;

/// "[" + the 24-character local calendar time + "] - ".
std::string stampPrefix() {
  const std::time_t now = std::time(nullptr);
  // Holds the characters without a terminating null, hence the explicit length when the string is
  // built.
  char stamp[24];
  platform::civil::formatCalendarTime(now, platform::localZoneOffsetSeconds(now), stamp);
  return std::string(text::kStampOpen) + std::string(stamp, sizeof stamp) +
         std::string(text::kStampClose);
}

// One target per thread: a list entry captured on one thread leaves the lines of other threads
// alone, with no lock.
thread_local std::string* captured = nullptr;

}  // namespace

std::string* SessionLog::captureInto(std::string* target) {
  return std::exchange(captured, target);
}

SessionLog::~SessionLog() {
  // Another log may have registered its descriptor since, so only this log's own is withdrawn.
  if (isOpen() && emergency::logDescriptor() == file_.get()) emergency::setLog(-1, 0);
}

bool SessionLog::open(std::string_view displayUrl) {
  // Comes before file_ is replaced, so the handler never keeps the descriptor of a file being let
  // go; if opening fails, it stays withdrawn.
  emergency::setLog(-1, 0);
  file_ = platform::File::openWrite(path_, platform::OpenMode::Append);
  good_ = static_cast<bool>(file_);
  if (!good_) return false;
  emergency::setLog(file_.get(), platform::localZoneOffsetSeconds(std::time(nullptr)));
  // The opening record leaves the separator flag as it was.
  const bool separatorBefore = separatorLast_;
  writeLine(stampPrefix() + std::string(text::kLogBeginning));
  writeLine(displayUrl);
  writeLine(text::kSeparator);
  separatorLast_ = separatorBefore;
  return good_;
}

bool SessionLog::entry(std::string_view message) {
  return writeLine(stampPrefix() + std::string(message));
}

bool SessionLog::commandEntry(std::string_view rendered) {
  entry(text::kExecutingCommand);
  // Built by appending: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string.
  std::string quoted = "\"";
  quoted.append(rendered).append("\"");
  return writeLine(quoted);
}

bool SessionLog::failureEntry(FailureCause cause, std::int32_t detail,
                              std::optional<std::string_view> message,
                              std::optional<std::string_view> extra) {
  return failureEntryText(causeText(cause, detail), message, extra);
}

bool SessionLog::failureEntryText(std::string_view causeLine,
                                  std::optional<std::string_view> message,
                                  std::optional<std::string_view> extra) {
  writeLine(std::string(text::kExecutionFailed) + std::string(causeLine));
  if (message) writeLine(*message);
  if (extra) writeLine(*extra);
  // Captured lines go to memory, so the state of the file does not count for them.
  return captured != nullptr || (good_ && isOpen());
}

bool SessionLog::plainLine(std::string_view line) { return writeLine(line); }

bool SessionLog::separator() {
  if (separatorLast_) return good_ && isOpen();
  const bool written = writeLine(text::kSeparator);
  if (written) separatorLast_ = true;
  return written;
}

bool SessionLog::end() {
  if (!isOpen()) return false;
  const bool separatorBefore = separatorLast_;
  writeLine(stampPrefix() + std::string(text::kEndOfSession));
  writeLine(text::kSeparator);
  // The closing separator is not counted either: with the flag false before end(), a separator()
  // after the next open() still writes its line.
  separatorLast_ = separatorBefore;
  // Read before good_ is cleared below, so the caller learns whether the closing record was
  // written.
  const bool result = good_;
  emergency::setLog(-1, 0);
  file_.close();
  good_ = false;
  return result;
}

bool SessionLog::writeCaptured(std::string_view bytes) {
  if (!isOpen() || !good_) return false;
  if (bytes.empty()) return true;
  good_ = file_.writeAll(bytes);
  if (good_) separatorLast_ = false;
  return good_;
}

bool SessionLog::writeLine(std::string_view line) {
  // A capturing thread's lines wait for their turn; the callers write only while logging.
  if (captured == nullptr && (!isOpen() || !good_)) return false;
  // Embedded "\n" separate further lines; each gets the build's text line end. Any other
  // control character (a remote name's CR or escape sequence) is shown, never written.
  const std::string_view newline = platform::textNewline();
  const std::string text = printableKeeping(line, "\n");
  std::string bytes;
  bytes.reserve(text.size() + newline.size());
  for (const char c : text) {
    if (c == '\n') {
      bytes += newline;
    } else {
      bytes += c;
    }
  }
  bytes += newline;
  if (captured != nullptr) {
    captured->append(bytes);
    return true;
  }
  good_ = file_.writeAll(bytes);
  if (good_) separatorLast_ = false;
  return good_;
}

}  // namespace pellux
