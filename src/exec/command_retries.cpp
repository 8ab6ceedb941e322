/*
 * Runs the attempts of one command and decides whether a failed one may be repeated. The callbacks
 * given to the retrier share locals by reference: each attempt sets bytesBefore and beforeSending,
 * and the repeat and progress checks read what it left. Both checks therefore speak of the latest
 * attempt, not of the whole command.
 */
#include "exec/command_retries.h"

#include "exec/handler_table.h"

namespace pellux {

bool talksToServer(const Command& command) { return handlerFor(command.kind).talksToServer; }

bool safeToRepeat(const Command& command, bool beforeSending, std::uint64_t attemptBytes) {
  if (!talksToServer(command)) return false;
  if (beforeSending) return true;
  return !command.isListForm() &&
         repeatsAfterSending(handlerFor(command.kind).repeat, command.flag, attemptBytes);
}

CommandOutcome runAttempts(Retrier& retrier, HandlerContext& context, const Command& command,
                           const std::function<CommandOutcome()>& dispatch,
                           std::uint32_t& retries) {
  FtpClient& client = context.session.client;
  const RunSettings& settings = context.session.settings;
  // A binary get or put with restart on resumes behind what arrived.
  const bool transfer = command.kind == CommandKind::Get || command.kind == CommandKind::Put;
  ProgressMeter progress(transfer && settings.restart && settings.binary && !command.flag);
  CommandOutcome outcome;
  bool beforeSending = false;
  std::uint64_t bytesBefore = 0;
  const auto attempt = [&] {
    context.failure.setByCommand = false;
    // What the client records from here on belongs to this attempt.
    client.clearFailure();
    // The client's count runs on across attempts, so each takes its own start: 5000 before and
    // 5600 after means 600 bytes moved.
    bytesBefore = client.dataBytes();
    // A local command stops at the first test, so it never restores a connection and beforeSending
    // stays false.
    beforeSending = talksToServer(command) && !retrier.restoreConnection();
    if (beforeSending) {
      // The handler does not run on this path, so the client's failure is recorded here in its
      // place.
      context.failure.set(client.failure());
      outcome = CommandOutcome::failure();
      return false;
    }
    outcome = dispatch();
    return outcome.succeeded();
  };
  retrier.run(
      attempt, [&] { return reportedFailure(context); },
      [&](const Failure&) {
        return safeToRepeat(command, beforeSending, client.dataBytes() - bytesBefore);
      },
      retries, [&] { return progress.advanced(client.dataBytes() - bytesBefore); });
  return outcome;
}

}  // namespace pellux
