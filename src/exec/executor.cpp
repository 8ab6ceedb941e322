#include "exec/executor.h"

#include <string>

#include "core/text.h"
#include "core/url.h"
#include "exec/messages.h"
#include "exec/session_commands.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace et = exec_text;

/// The handlers report a failure with their own log entries.
SessionOutcome handlerOutcome(bool succeeded) { return {succeeded, !succeeded, false}; }

void printListFailure(const Session& session, bool namesOnly) {
  const FtpReply& reply = session.client.reply;
  std::string text(namesOnly ? et::kNameListFailed : et::kListFailed);
  if (reply.valid) {
    text += et::kServerResponse;
    text += decimal(reply.codes[0]);
  } else {
    text += et::kSocketErrorEncountered;
  }
  console::line(text);
}

SessionOutcome listing(HandlerContext& context, const Command& command) {
  const bool namesOnly = command.kind == CommandKind::Nlist;
  const bool ok = saveListing(context, command.operand1, command.operand2, namesOnly);
  if (!ok) printListFailure(context.session, namesOnly);
  return handlerOutcome(ok);
}

SessionOutcome remoteCommandOrList(HandlerContext& context, const Command& command) {
  if (command.isListForm()) return runRemoteCommands(context, command);
  const bool ok =
      runRemoteCommand(context, command.operand1, command.successCodes, command.operand3);
  return {ok, false, false};
}

SessionOutcome dispatch(HandlerContext& context, const Command& c) {
  const bool local = c.kind == CommandKind::Locren || c.kind == CommandKind::Locdel ||
                     c.kind == CommandKind::Locmkd || c.kind == CommandKind::Locrmd;
  switch (c.kind) {
    case CommandKind::Cmd:
      return loadCommandFile(context, c);
    case CommandKind::Get:
      return handlerOutcome(getFiles(context, c.operand1, c.operand2, c.flag));
    case CommandKind::Put:
      return handlerOutcome(putFiles(context, c.operand1, c.operand2, c.flag));
    case CommandKind::List:
    case CommandKind::Nlist:
      return listing(context, c);
    case CommandKind::Type:
      return setTransferType(context, c);
    case CommandKind::Ren:
    case CommandKind::Locren:
      return handlerOutcome(renameFiles(context, c.operand1, c.operand2, local));
    case CommandKind::Del:
    case CommandKind::Locdel:
      return handlerOutcome(deleteFiles(context, c.operand1, c.operand2, local));
    case CommandKind::Mkd:
    case CommandKind::Locmkd:
      return handlerOutcome(makeDirectories(context, c.operand1, c.operand2, local));
    case CommandKind::Rmd:
    case CommandKind::Locrmd:
      return handlerOutcome(removeDirectories(context, c.operand1, c.operand2, local));
    case CommandKind::Cwd:
      return changeRemoteDirectory(context, c);
    case CommandKind::Pwd:
      return saveWorkingDirectory(context, c);
    case CommandKind::Loccwd:
      return changeLocalDirectory(context, c);
    case CommandKind::Sleep:
      return sleepCountdown(context, c);
    case CommandKind::Passive:
    case CommandKind::Update:
    case CommandKind::Chkdate:
    case CommandKind::Tmstamp:
    case CommandKind::Utcstamp:
    case CommandKind::Status:
    case CommandKind::Restart:
      return setSwitch(context, c);
    case CommandKind::Loccmd:
      return runLocalCommand(context, c);
    case CommandKind::Log:
      return switchLog(context, c);
    case CommandKind::Rcmd:
      return remoteCommandOrList(context, c);
    case CommandKind::Dgcmd:
      return handlerOutcome(getByCommand(context, c.operand2, c.operand1, c.flag));
    case CommandKind::Dpcmd:
      return handlerOutcome(putByCommand(context, c.operand2, c.operand1));
    case CommandKind::Ifxq:
      return testSemaphore(context, c);
    case CommandKind::Size:
      return saveRemoteSize(context, c);
  }
  return {};
}

Command decodedCopy(const Command& command) {
  Command decoded = command;
  decoded.operand1 = percentDecode(command.operand1);
  decoded.operand2 = percentDecode(command.operand2);
  decoded.operand3 = percentDecode(command.operand3);
  return decoded;
}

void writeClosingEntry(Session& session, const CommandFailure& failure, bool succeeded) {
  if (succeeded) {
    session.log.plainLine(et::kCommandSuccessful);
  } else if (failure.wantSystemText) {
    // The recorded detail is the error number of the failure; errno may have moved on.
    session.log.failureEntry(failure.cause, failure.detail, platform::errorText(failure.detail));
  } else {
    session.log.failureEntry(failure.cause, failure.detail);
  }
}

}  // namespace

bool Executor::executeCommand(const Command& command, std::uint32_t number) {
  failure_.wantSystemText = false;
  const std::string rendered = renderCommand(command);
  if (number != 0) {
    // Built by appending: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string announcement = "[";
    announcement.append(decimal(number)).append("] \"").append(rendered).append("\"");
    console::line(announcement);
  }
  const bool logCommand = command.kind == CommandKind::Log;
  if (session_.settings.logging && !logCommand && command.kind != CommandKind::Ifxq) {
    session_.log.commandEntry(rendered);
  }

  HandlerContext context{session_, failure_};
  const SessionOutcome outcome = dispatch(context, decodedCopy(command));
  stoppedBySemaphore_ = command.kind == CommandKind::Ifxq && outcome.stop;

  if (session_.settings.logging && !logCommand && !outcome.logged) {
    writeClosingEntry(session_, failure_, outcome.succeeded);
  }
  if (session_.settings.logging) session_.log.separator();
  return outcome.stop || (!outcome.succeeded && command.critical);
}

}  // namespace pellux
