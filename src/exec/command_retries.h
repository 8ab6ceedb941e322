#pragma once
// Which commands may be tried again after a transient failure, and the attempts of one.
#include <cstdint>
#include <functional>

#include "batch/command.h"
#include "exec/handlers.h"
#include "exec/retry.h"

namespace pellux {

/// The command sends something to the server (so a lost control connection matters to it).
bool talksToServer(const Command& command);

/// Safe to repeat after a failure, by its handler row: any command that talks to the server
/// when it failed before sending anything; after sending, what the row allows (an append only
/// when none of its data moved). A list run retries its entries itself
/// (handler_support::retriedEntry), not the list.
bool safeToRepeat(const Command& command, bool beforeSending, std::uint64_t attemptBytes);

/// Runs the decoded command through `dispatch`, and again after transient failures as the
/// retrier allows; the control connection is made again first when it was lost. The failure
/// of an attempt is the context's reported failure.
CommandOutcome runAttempts(Retrier& retrier, HandlerContext& context, const Command& command,
                           const std::function<CommandOutcome()>& dispatch, std::uint32_t& retries);

}  // namespace pellux
