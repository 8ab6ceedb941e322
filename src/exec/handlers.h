#pragma once
// Every command handler has one shape: it takes the context and the decoded command and says
// what the command came to. The handler table (exec/handler_table.h) names the handler of
// each kind; a handler prints its own console lines, failure lines included.
#include <cstdint>
#include <vector>

#include "batch/command.h"
#include "exec/session.h"
#include "report/failure.h"
#include "report/failure_cause.h"
#include "report/run_report.h"

namespace pellux {

/// The failure a handler found itself (a local file, a bad line, a remote action's own cause),
/// as against the one the client recorded. Set only when something fails.
struct CommandFailure {
  Failure failure;
  bool setByCommand = false;  ///< set() was called since the start of the attempt or entry

  /// A failure of the handler's own, on no connection.
  void set(FailureCause cause, std::int32_t detail, bool systemText = false) {
    set(Failure{cause, detail, systemText});
  }
  void set(const Failure& newFailure) {
    failure = newFailure;
    setByCommand = true;
  }
};

class Retrier;

/// Where a list run leaves one record per entry for the report.
struct EntrySink {
  std::vector<EntryRecord> entries;
  std::uint32_t retries = 0;           ///< set by an entry's action: the retries it took
  std::string_view verification = {};  ///< set by a transfer entry while verify is on
};

struct HandlerContext {
  Session& session;
  CommandFailure& failure;
  Retrier* retrier = nullptr;    ///< for list runs, which retry their entries themselves
  EntrySink* entries = nullptr;  ///< only while a report is asked for
};

/// What one command came to. The executor turns it into the closing log entry and the
/// decision to stop; facts a report needs later can join it here.
struct CommandOutcome {
  enum class Result : std::uint8_t {
    Succeeded,
    Failed,
    Stop,  ///< the run stops whether or not the command is critical (ifxq found its file)
  };
  Result result = Result::Succeeded;
  bool skipped = false;  ///< a transfer that the update or chkdate rule skipped
  /// With the verify switch on, a transfer's algorithm, or "none" (the report's field).
  std::string_view verification = {};

  static constexpr CommandOutcome success() { return {Result::Succeeded}; }
  static constexpr CommandOutcome failure() { return {Result::Failed}; }
  static constexpr CommandOutcome stop() { return {Result::Stop}; }
  static constexpr CommandOutcome of(bool succeeded) { return succeeded ? success() : failure(); }
  bool succeeded() const { return result == Result::Succeeded; }
  bool failed() const { return result == Result::Failed; }
};

/// What the user is told and what is recorded of a failed command or entry (console, log,
/// command and entry records): the handler's own failure when it set one, else the client's,
/// else an unspecified one.
Failure reportedFailure(const HandlerContext& context);

using Handler = CommandOutcome (*)(HandlerContext& context, const Command& command);

// Session commands.
CommandOutcome loadCommandFile(HandlerContext& context, const Command& command);  // cmd, appcmd
CommandOutcome changeRemoteDirectory(HandlerContext& context, const Command& command);  // cwd
CommandOutcome saveWorkingDirectory(HandlerContext& context, const Command& command);   // pwd
CommandOutcome saveRemoteSize(HandlerContext& context, const Command& command);         // size
CommandOutcome changeLocalDirectory(HandlerContext& context, const Command& command);   // loccwd
CommandOutcome sleepCountdown(HandlerContext& context, const Command& command);         // sleep
CommandOutcome testSemaphore(HandlerContext& context, const Command& command);          // ifxq
CommandOutcome setTransferType(HandlerContext& context, const Command& command);        // type
/// The yes/no switches, one row of the switch table each (batch/switch_table.h).
CommandOutcome setSwitch(HandlerContext& context, const Command& command);
CommandOutcome runLocalCommand(HandlerContext& context, const Command& command);  // loccmd
CommandOutcome switchLog(HandlerContext& context, const Command& command);        // log, nolog

// File transfers (get, appget, put, appput), one file or a list.
CommandOutcome getFiles(HandlerContext& context, const Command& command);
CommandOutcome putFiles(HandlerContext& context, const Command& command);

// User-command transfers, listings and remote commands.
CommandOutcome getByCommand(HandlerContext& context, const Command& command);  // dgcmd, dgappcmd
CommandOutcome putByCommand(HandlerContext& context, const Command& command);  // dpcmd
CommandOutcome saveListing(HandlerContext& context, const Command& command);   // list, nlist
/// rcmd: one remote command, or every line of a command list.
CommandOutcome remoteCommand(HandlerContext& context, const Command& command);

// Directory trees: getdir, and the patterns they leave out (exclude; "exclude:" clears them).
CommandOutcome getTree(HandlerContext& context, const Command& command);
CommandOutcome setExcludePattern(HandlerContext& context, const Command& command);

// File and directory management, remote or local (the loc- kinds), one name or a list.
CommandOutcome deleteFiles(HandlerContext& context, const Command& command);
CommandOutcome renameFiles(HandlerContext& context, const Command& command);
CommandOutcome makeDirectories(HandlerContext& context, const Command& command);
CommandOutcome removeDirectories(HandlerContext& context, const Command& command);

}  // namespace pellux
