#pragma once

namespace pellux {

enum class ExitCode : int {
  Completed = 0,
  Failure = 1,
  Interrupted = 2,
  Aborted = 3,
  CompletedWithFailures = 4,  ///< only with /strict
};

/// Flushes standard output and ends the process with the code.
[[noreturn]] void exitProcess(ExitCode code);

/// The out-of-memory exit, installed with std::set_new_handler: closes the tracked sockets,
/// prints "Out of memory." as a block and exits with 1. Writes nothing to the log.
[[noreturn]] void outOfMemory();

/// The abort handler for SIGINT, SIGTERM and SIGQUIT: "User abort.", closes the sockets,
/// writes the log entry when a log is open, exits with 2. Only async-signal-safe calls.
[[noreturn]] void abortHandler(int signalNumber);

/// Installs both of the above.
void installEmergencyExits();

}  // namespace pellux
