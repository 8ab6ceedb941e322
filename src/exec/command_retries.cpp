/*
 * Runs one command as a series of attempts and decides after a failure whether another is allowed.
 * runAttempts gives the retrier three callbacks: one makes an attempt, restoring the connection
 * first for a command that talks to the server, one tells the failure, and one asks safeToRepeat.
 * They share local variables that are set afresh as attempts are made, so the decision rests on
 * the latest one.
 */
#include "exec/command_retries.h"

namespace pellux {

bool talksToServer(const Command& command) {
  switch (command.kind) {
    case CommandKind::Get:
    case CommandKind::Put:
    case CommandKind::List:
    case CommandKind::Nlist:
    case CommandKind::Ren:
    case CommandKind::Del:
    case CommandKind::Mkd:
    case CommandKind::Rmd:
    case CommandKind::Cwd:
    case CommandKind::Pwd:
    case CommandKind::Rcmd:
    case CommandKind::Dgcmd:
    case CommandKind::Dpcmd:
    case CommandKind::Size:
      return true;
    default:
      return false;
  }
}

bool safeToRepeat(const Command& command, bool beforeSending, std::uint64_t attemptBytes) {
  if (!talksToServer(command)) return false;
  // The command itself was not dispatched, so even a rename or a delete may be tried again.
  if (beforeSending) return true;
  switch (command.kind) {
    case CommandKind::Get:
    case CommandKind::Put:
      // The flag marks appget and appput: a second try would append the data twice.
      return !command.isListForm() && (!command.flag || attemptBytes == 0);
    case CommandKind::Mkd:
    case CommandKind::Rmd:
      return !command.isListForm();
    case CommandKind::List:
    case CommandKind::Nlist:
    case CommandKind::Size:
    case CommandKind::Pwd:
    case CommandKind::Cwd:
      return true;
    // Renames, deletes and raw server commands end here, as a second run could act on what the
    // first had already changed.
    default:
      return false;
  }
}

CommandOutcome runAttempts(Retrier& retrier, HandlerContext& context, const Command& command,
                           const std::function<CommandOutcome()>& dispatch,
                           const std::function<AttemptFailure()>& failureOf,
                           std::uint32_t& retries) {
  FtpClient& client = context.session.client;
  CommandOutcome outcome;
  bool beforeSending = false;
  std::uint64_t bytesBefore = 0;
  const auto attempt = [&] {
    context.failure.setByCommand = false;
    // What the client records from here on belongs to this attempt.
    client.clearFailure();
    // Taken anew for each attempt: an append that moves the counter from 1000 to 1400 has sent or
    // received 400 bytes and is not repeated.
    bytesBefore = client.dataBytes;
    beforeSending = talksToServer(command) && !retrier.restoreConnection();
    if (beforeSending) {
      // The handler never ran, so the client's failure is copied to where the closing log entry
      // reads it.
      context.failure.set(client.failureCause, client.failureDetail());
      outcome = CommandOutcome::failure();
      return false;
    }
    outcome = dispatch();
    return outcome.succeeded();
  };
  retrier.run(
      attempt, failureOf,
      [&](const AttemptFailure&) {
        return safeToRepeat(command, beforeSending, client.dataBytes - bytesBefore);
      },
      retries);
  return outcome;
}

}  // namespace pellux
