#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "platform/platform.h"
#include "report/failure.h"
#include "report/failure_cause.h"

namespace pellux {

/// The append-only session log. Every line is written through at once (one write per line),
/// and the open descriptor is known to the abort handler. Lines end with the platform's text
/// line end. Every operation returns true when the log is in a good state after it.
class SessionLog {
 public:
  explicit SessionLog(std::string path = std::string(kDefaultLogName)) : path_(std::move(path)) {}
  /// Withdraws the descriptor from the abort handler, so it never writes to a reused number.
  ~SessionLog();
  SessionLog(SessionLog&&) = default;
  SessionLog& operator=(SessionLog&&) = default;

  const std::string& path() const { return path_; }
  /// Only while closed.
  void setPath(std::string path) { path_ = std::move(path); }
  bool isOpen() const { return static_cast<bool>(file_); }

  /// Opens for appending (created 0664 less the umask) and writes the opening record.
  bool open(std::string_view displayUrl);
  /// "[" time stamp "] - " message. A message may hold "\n" for further lines.
  bool entry(std::string_view message);
  /// The entry "Executing command:", then the rendering in double quotes.
  bool commandEntry(std::string_view rendered);
  /// "Execution failed: " + causeText, then the message and the extra line when given.
  bool failureEntry(FailureCause cause, std::int32_t detail,
                    std::optional<std::string_view> message = std::nullopt,
                    std::optional<std::string_view> extra = std::nullopt);
  /// "Execution failed: " + failureText: the connection's fate named behind the cause.
  bool failureEntry(const Failure& failure, std::optional<std::string_view> message = std::nullopt,
                    std::optional<std::string_view> extra = std::nullopt) {
    return failureEntryText(failureText(failure), message, extra);
  }
  /// The same with a ready-made cause text (cause 20's two sizes).
  bool failureEntryText(std::string_view causeLine, std::optional<std::string_view> message,
                        std::optional<std::string_view> extra);
  bool plainLine(std::string_view text);
  /// The separator line, unless it was the last line written.
  bool separator();
  /// "[" time stamp "] - End of session.", the separator, then closes. False when the log
  /// was not open or a write failed.
  bool end();

  /// From now on every line the calling thread writes to any session log is kept in `target`,
  /// line ends and all, instead of being written (nullptr: written again); returns the target
  /// before. See report/output_capture.h.
  static std::string* captureInto(std::string* target);
  /// Writes what a capture kept, as it is, even while the calling thread captures.
  bool writeCaptured(std::string_view bytes);

 private:
  bool writeLine(std::string_view text);

  std::string path_;
  platform::File file_;
  bool good_ = false;
  bool separatorLast_ = false;
};

}  // namespace pellux
