#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "batch/command.h"
#include "exec/handlers.h"
#include "exec/retry.h"
#include "exec/session.h"
#include "report/run_report.h"

namespace pellux {

/// Runs one command of the queue: announcement, command entry, decoding, dispatch, closing
/// entry. Holds the failure cause and detail that carry a failure to the log.
class Executor {
 public:
  explicit Executor(Session& session) : session_(session) {}

  /// True when the run must stop: a critical command failed, ifxq found its file, or a
  /// critical log command could not start the log, or the queue ran out of memory (then
  /// nothing is written after the handler). The command stays as written; handlers
  /// see a decoded copy. Number 0 prints no "[n]" announcement.
  bool executeCommand(const Command& command, std::uint32_t number);

  /// True when the last stop was asked for by ifxq's semaphore (a requested stop keeps
  /// exit code 0).
  bool stoppedBySemaphore() const { return stoppedBySemaphore_; }

  /// True when a command run so far failed (an ifxq that found its file does not count).
  bool anyFailed() const { return anyFailed_; }
  /// What each command came to, in the order run; kept only when a report is asked for.
  const std::vector<CommandRecord>& records() const { return records_; }
  /// The retries of /retry, for the login of the run too.
  Retrier& retrier() { return retrier_; }

 private:
  void keepRecord(const std::string& rendered, std::uint32_t number, const ResultRecord& outcome,
                  std::vector<EntryRecord> entries);

  Session& session_;
  CommandFailure failure_;
  bool stoppedBySemaphore_ = false;
  bool anyFailed_ = false;
  std::vector<CommandRecord> records_;
  Retrier retrier_{session_};
};

}  // namespace pellux
