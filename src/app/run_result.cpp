/*
 * Turns the way a run ended into an exit code and, if a report file is set, a JSON report. After a
 * login, runSession gets the code from queueExitCode and hands it to writeRunReport, which joins
 * the executor's records with entries for commands that never ran.
 */
#include "app/run_result.h"

#include <string>

#include "app/build_facts.h"
#include "app/messages.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

/// The commands of the queue from `first` on, which never ran.
void addCommandsNotRun(const CommandQueue& queue, std::uint32_t first,
                       std::vector<CommandRecord>& records) {
  // When the last command stopped the run, first equals the count and nothing is added.
  for (std::uint32_t index = first; index < queue.count(); ++index) {
    const Command* command = queue.at(index);
    if (command == nullptr) continue;
    CommandRecord record;
    record.text = renderCommand(*command);
    record.outcome.result = CommandResult::NotRun;
    records.push_back(std::move(record));
  }
}

}  // namespace

ExitCode queueExitCode(const Session& session, const Executor& executor, RunEnd end,
                       const RunProgress& progress) {
  // Tested before strict, so a critical stop gives 3 even when a directory failed as well.
  if (end == RunEnd::CriticalFailure) return ExitCode::Aborted;
  if (session.settings.strict && (executor.anyFailed() || progress.directoryFailed)) {
    return ExitCode::CompletedWithFailures;
  }
  // A semaphore stop also ends here, unless strict found a failure.
  return ExitCode::Completed;
}

void writeRunReport(const Session& session, const Executor* executor, const RunProgress& progress,
                    RunEnd end, ExitCode code) {
  if (!session.settings.reportFile) return;
  RunReport report;
  report.version = std::string(build_facts::kVersion);
  report.platform = std::string(build_facts::kPlatform);
  report.started = progress.started;
  report.ended = std::time(nullptr);
  report.url = session.displayUrl;
  report.exitCode = static_cast<int>(code);
  report.end = end;
  report.directories = progress.directories;
  if (executor == nullptr) {
    // Without a login no command ran, so the whole queue is listed.
    addCommandsNotRun(session.queue, 0, report.commands);
  } else {
    report.commands = executor->records();
    // The command that stopped the run has its record; those behind it never ran.
    if (end == RunEnd::CriticalFailure || end == RunEnd::Semaphore) {
      // With five commands and a stop at position 2, this adds those at 3 and 4.
      addCommandsNotRun(session.queue, session.queue.position() + 1, report.commands);
    }
  }
  const std::string& path = *session.settings.reportFile;
  if (const int error = writeReportFile(path, report); error != 0) {
    std::string text(app_text::kErrorWritingReport);
    text.append(path).append(": ").append(platform::errorText(error));
    console::block(text);
  }
}

}  // namespace pellux
