#pragma once
// The machine-readable result of a run: what each command came to, written as one JSON
// document at the end of the run.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "report/failure.h"
#include "report/failure_cause.h"

namespace pellux {

/// What a command, or one entry of a list run, came to.
enum class CommandResult { Succeeded, Failed, Skipped, NotRun };

/// Why the run ended.
enum class RunEnd { Completed, CriticalFailure, Semaphore, ConnectionFailed, LoginFailed };

/// The facts a report keeps of one command or one list entry.
struct ResultRecord {
  CommandResult result = CommandResult::Succeeded;
  FailureCause cause = FailureCause::NoFailure;  ///< only for a failure
  std::int32_t detail = 0;
  std::uint64_t bytes = 0;  ///< data bytes sent or received over data connections
  double seconds = 0;
  std::uint32_t retries = 0;
  Transport transport = Transport::Intact;  ///< named in the cause's text, as in the log
  /// With the verify switch on, for a transfer: the algorithm that verified it ("SHA-256"),
  /// or "none"; empty (no field) otherwise.
  std::string verification = {};
};

/// A failed record of the failure (time, bytes and retries left to the caller).
ResultRecord failedRecord(const Failure& failure);

struct EntryRecord {
  std::string entry;  ///< the list line as written
  ResultRecord outcome;
};

struct CommandRecord {
  std::optional<std::uint32_t> number;  ///< none for a command that never ran
  std::string text;                     ///< rendered as written, escapes kept
  ResultRecord outcome;
  std::vector<EntryRecord> entries;  ///< one per entry of a list run
};

struct DirectoryRecord {
  std::string name;
  bool entered = false;
};

struct RunReport {
  std::string version;
  std::string platform;
  std::time_t started = 0;
  std::time_t ended = 0;
  std::string url;  ///< the display form: no password
  int exitCode = 0;
  RunEnd end = RunEnd::Completed;
  std::vector<DirectoryRecord> directories;
  std::vector<CommandRecord> commands;
};

/// "2026-12-22T10:30:05Z".
std::string isoUtcTime(std::time_t time);

/// The report as a JSON document, ending in a line feed. Text that is not valid UTF-8 is
/// shown with U+FFFD in place of the bytes that are not.
std::string reportJson(const RunReport& report);

/// Writes the document to a temporary name beside the path and renames it into place, so a
/// reader sees either no report or a whole one. Returns 0, or the error number of the step
/// that failed; nothing is left behind under the temporary name.
[[nodiscard]] int writeReportFile(const std::string& path, const RunReport& report);

}  // namespace pellux
