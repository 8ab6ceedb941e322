#pragma once
#include <string>
#include <string_view>

#include "batch/command.h"
#include "exec/handlers.h"

namespace pellux {

/// One remote command that must be answered with one of the codes, its reply written to the
/// response file when one is named: rcmd, each line of its command list, and the plain lines
/// of the command lists of dpcmd and dgcmd. False with the failure recorded: the response
/// file's local cause, or the client's cause and detail.
bool runRemoteCommand(HandlerContext& context, std::string_view command,
                      const SuccessCodeList& codes, const std::string& responseFile);

}  // namespace pellux
