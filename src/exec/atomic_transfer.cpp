#include "exec/atomic_transfer.h"

#include "exec/handler_support.h"
#include "exec/messages.h"
#include "exec/temporary_name.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace text = exec_text;
using handler_support::logFailure;
using handler_support::logPlainLine;

/// Says why the data stay in the temporary and records the rename as the transfer's failure,
/// keeping what the server's refusal did to the connection.
bool failMove(Session& session, const std::string& line, std::int32_t detail) {
  console::line(line);
  FtpClient& client = session.client;
  client.adoptFailure(recast(client.failure(), FailureCause::RenameFileFailure, detail));
  logFailure(session, FailureCause::RenameFileFailure, detail, line);
  return false;
}

}  // namespace

std::optional<std::string> atomicTemporary(const Session& session, bool append,
                                           const std::string& target) {
  // An append adds to what the target holds: written elsewhere, it would replace it.
  if (!session.settings.atomic || append) return std::nullopt;
  return temporaryName(target);
}

bool refusesRemoteTemporary(Session& session, const std::string& remote) {
  if (!session.settings.atomic) return false;
  const std::optional<ArgumentFault> fault = temporaryArgumentFault(remote);
  if (!fault) return false;
  const std::string_view reason =
      *fault == ArgumentFault::LineBreak ? text::kArgumentHoldsLineBreak : text::kTemporaryTooLong;
  console::line(reason);
  session.client.adoptFailure(Failure{FailureCause::BadCommandSyntax, 0});
  logFailure(session, FailureCause::BadCommandSyntax, 0, reason);
  return true;
}

bool moveUploadIntoPlace(Session& session, const std::string& temporary, const std::string& real) {
  FtpClient& client = session.client;
  if (client.renameFile(temporary, real)) return true;
  const std::uint16_t refused = client.reply.codes[0];
  // Some servers rename onto no existing name; the target is removed only now that the new
  // data are complete on the server, and only when there is one.
  if (!client.controlSocket() || !client.fileSize(real)) {
    return failMove(session, text::renameRefusedLine(temporary, real), refused);
  }
  if (!client.deleteFile(real)) {
    return failMove(session, text::renameRefusedLine(temporary, real), client.reply.codes[0]);
  }
  if (client.renameFile(temporary, real)) return true;
  return failMove(session, text::targetGoneLine(temporary, real), client.reply.codes[0]);
}

bool moveDownloadIntoPlace(Session& session, const std::string& temporary,
                           const std::string& real) {
  if (platform::replaceFile(temporary, real)) return true;
  const int error = platform::lastError();
  const std::string line = text::localRenameFailedLine(temporary, real, platform::errorText(error));
  console::line(line);
  FtpClient& client = session.client;
  client.adoptFailure(Failure{FailureCause::RenameFileFailure, error, true});
  logFailure(session, FailureCause::RenameFileFailure, error, line);
  return false;
}

void nameKeptTemporary(Session& session, const std::string& temporary) {
  const std::string line = text::keptTemporaryLine(temporary);
  console::line(line);
  logPlainLine(session, line);
}

}  // namespace pellux
