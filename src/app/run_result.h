#pragma once
// The end of a run as a script sees it: the exit code and the JSON report.
#include <ctime>
#include <vector>

#include "app/exits.h"
#include "exec/executor.h"
#include "exec/session.h"
#include "report/run_report.h"

namespace pellux {

/// What the session run gathers on its way for the report and the exit code.
struct RunProgress {
  std::time_t started = 0;
  std::vector<DirectoryRecord> directories;
  bool directoryFailed = false;
};

/// The exit code of a run that got past the login: 3 after a critical stop; under /strict 4
/// when a command or a URL directory failed; otherwise 0.
ExitCode queueExitCode(const Session& session, const Executor& executor, RunEnd end,
                       const RunProgress& progress);

/// Writes the report when one was asked for; the executor is absent when the login failed.
/// A report that cannot be written is said on the console and changes nothing else.
void writeRunReport(const Session& session, const Executor* executor, const RunProgress& progress,
                    RunEnd end, ExitCode code);

}  // namespace pellux
