#pragma once
// The commands the executor runs itself. Each takes the decoded command and reports what
// the executor needs for its closing entry and its stop decision.
#include <string>

#include "batch/command.h"
#include "exec/handlers.h"

namespace pellux {

struct SessionOutcome {
  bool succeeded = true;
  bool logged = false;  ///< the command wrote its own outcome to the log
  bool stop = false;    ///< stop whether or not the command is critical (ifxq)
};

SessionOutcome loadCommandFile(HandlerContext& context, const Command& command);
SessionOutcome changeRemoteDirectory(HandlerContext& context, const Command& command);
SessionOutcome saveWorkingDirectory(HandlerContext& context, const Command& command);
SessionOutcome saveRemoteSize(HandlerContext& context, const Command& command);
SessionOutcome changeLocalDirectory(HandlerContext& context, const Command& command);
SessionOutcome sleepCountdown(HandlerContext& context, const Command& command);
SessionOutcome testSemaphore(HandlerContext& context, const Command& command);
SessionOutcome setTransferType(HandlerContext& context, const Command& command);
SessionOutcome setSwitch(HandlerContext& context, const Command& command);
SessionOutcome runLocalCommand(HandlerContext& context, const Command& command);
SessionOutcome switchLog(HandlerContext& context, const Command& command);
SessionOutcome runRemoteCommands(HandlerContext& context, const Command& command);

/// remoteCommand, with the failure recorded for the closing entry: the response file's
/// cause when remoteCommand set one, otherwise the client's cause and detail.
bool runRemoteCommand(HandlerContext& context, const std::string& command,
                      const SuccessCodeList& codes, const std::string& responseFile);

}  // namespace pellux
