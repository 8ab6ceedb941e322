#pragma once
// The lines of one entry of a parallel list run, kept while it runs on its session's thread and
// written later in list order.
#include <string>

#include "report/console.h"
#include "report/session_log.h"

namespace pellux {

struct CapturedOutput {
  std::string console;  ///< as the console would have shown it
  std::string log;      ///< as the session log would have held it, line ends included
};

/// While one lives, what the calling thread writes to the console and to the session log is
/// kept in `into` instead.
class OutputCapture {
 public:
  explicit OutputCapture(CapturedOutput& into)
      : console_(console::captureInto(&into.console)), log_(SessionLog::captureInto(&into.log)) {}
  ~OutputCapture() {
    console::captureInto(console_);
    SessionLog::captureInto(log_);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

 private:
  std::string* console_;
  std::string* log_;
};

}  // namespace pellux
