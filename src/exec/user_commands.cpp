// dpcmd, dgcmd and dgappcmd (a user command that opens the data transfer, alone or at the end
// of a command list), and list and nlist.
#include <optional>
#include <string>
#include <string_view>

#include "batch/command.h"
#include "batch/list_file_reader.h"
#include "core/text.h"
#include "exec/handler_support.h"
#include "exec/handlers.h"
#include "exec/messages.h"
#include "exec/remote_command.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace text = exec_text;
using namespace handler_support;

inline constexpr std::size_t kCommandListLineMax = 1023;

std::string_view trimLeadingBlanks(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view{} : line.substr(first);
}

void reportInvalidLine(Session& session, std::string_view line) {
  const std::string message = std::string(text::kInvalidCommandSyntax).append(line);
  console::line(message);
  logPlainLine(session, message);
}

enum class LineResult { Continue, DataCommand, Failed };

/// One line of a command list: passed over, run as a plain command, or the data command.
LineResult runCommandListLine(HandlerContext& context, const std::string& raw,
                              std::string& dataCommand) {
  const std::string_view line = trimLeadingBlanks(raw);
  if (line.empty() || line.front() == '#') return LineResult::Continue;
  if (line.front() == '*') {
    dataCommand.assign(line.substr(1));
    return LineResult::DataCommand;
  }
  // Split the line as read, so that leading blanks stay part of the command.
  const std::size_t equals = raw.find('=');
  const std::optional<SuccessCodeList> codes =
      equals == std::string::npos ? std::nullopt
                                  : parseSuccessCodes(std::string_view(raw).substr(equals + 1));
  if (!codes) {
    reportInvalidLine(context.session, line);
    context.failure.set(FailureCause::BadCommandSyntax, 0);
    return LineResult::Failed;
  }
  if (!runRemoteCommand(context, std::string_view(raw).substr(0, equals), *codes, {})) {
    return LineResult::Failed;
  }
  return LineResult::Continue;
}

/// Runs the plain commands of a command list; the data command of its "*" line, or nothing
/// when the list failed or ended without one.
std::optional<std::string> runCommandList(HandlerContext& context, const std::string& listName) {
  ListFileReader reader({kCommandListLineMax, false});
  if (!openList(context, reader, listName)) return std::nullopt;
  std::string line;
  std::string dataCommand;
  ListFileReader::Next next;
  while ((next = reader.next(line)) == ListFileReader::Next::Line) {
    const LineResult result = runCommandListLine(context, line, dataCommand);
    if (result == LineResult::DataCommand) return dataCommand;
    if (result == LineResult::Failed) return std::nullopt;
  }
  if (next == ListFileReader::Next::Error) {
    reportReadError(context, reader.error());
    return std::nullopt;
  }
  // Without a data command there is nothing to transfer: a list without one is a mistake.
  console::line(text::kNoDataCommand);
  logPlainLine(context.session, text::kNoDataCommand);
  context.failure.set(FailureCause::BadCommandSyntax, 0);
  return std::nullopt;
}

enum class UserTransfer { Upload, Download, AppendDownload };

void announceUserTransfer(const Session& session, UserTransfer kind, const std::string& local,
                          const std::string& command) {
  std::string line(kind == UserTransfer::Upload     ? text::kUploading
                   : kind == UserTransfer::Download ? text::kDownloading
                                                    : text::kAppendingToLocal);
  line.append(typeWord(session.settings.binary)).append(text::kFileQuote).append(local);
  line.append(text::kViaUserCommand);
  if (command.starts_with('@')) {
    line.append(text::kCommandsFromFile).append(command, 1).append(text::kQuoteSentenceEnd);
  } else {
    line.append(text::kSingleCommandSeparator).append(command);
  }
  console::line(line);
}

bool transferByCommand(HandlerContext& context, UserTransfer kind, const std::string& local,
                       const std::string& command) {
  Session& session = context.session;
  if (!ensureTransferType(session)) return false;
  // Prepared before any command is sent: the plain commands run while it waits.
  if (!openDataConnection(session)) return false;
  announceUserTransfer(session, kind, local, command);
  std::optional<std::string> dataCommand =
      command.starts_with('@') ? runCommandList(context, command.substr(1)) : command;
  if (!dataCommand) return false;
  FtpClient& client = session.client;
  const bool transferred =
      kind == UserTransfer::Upload
          ? client.storeByCommand(local, *dataCommand)
          : client.retrieveByCommand(local, *dataCommand, kind == UserTransfer::AppendDownload);
  if (transferred) return true;
  console::line(text::remoteCommandFailedLine(client.failure(), client.reply.codes[0]));
  return false;
}

void announceListing(const std::string& local, const std::string& mask, bool namesOnly) {
  std::string line(text::kRetrieving);
  if (namesOnly) line.append(text::kNameWord);
  line.append(text::kListingWord);
  if (!mask.empty()) line.append(text::kOfQuote).append(mask).append(text::kQuoteBlank);
  line.append(text::kToQuote).append(local).append(text::kQuoteSentenceEnd);
  console::line(line);
}

bool retrieveListing(HandlerContext& context, const std::string& local, const std::string& mask,
                     bool namesOnly) {
  Session& session = context.session;
  // Listings are always ASCII, whatever type the last transfer left.
  if (!session.client.setType(false)) return false;
  if (!openDataConnection(session)) return false;
  announceListing(local, mask, namesOnly);
  const std::optional<std::string_view> listMask =
      mask.empty() ? std::nullopt : std::optional<std::string_view>(mask);
  return session.client.retrieveListing(listMask, local, namesOnly);
}

/// Why the listing failed: a time-out, the server's code when it answered, else the socket.
void printListingFailure(const FtpClient& client, bool namesOnly) {
  const FtpReply& reply = client.reply;
  console::line(text::listingFailedLine(
      namesOnly, client.failure(), reply.valid ? std::optional(reply.codes[0]) : std::nullopt));
}

}  // namespace

CommandOutcome putByCommand(HandlerContext& context, const Command& command) {
  return CommandOutcome::of(
      transferByCommand(context, UserTransfer::Upload, command.operand2, command.operand1));
}

CommandOutcome getByCommand(HandlerContext& context, const Command& command) {
  const UserTransfer kind = command.flag ? UserTransfer::AppendDownload : UserTransfer::Download;
  return CommandOutcome::of(transferByCommand(context, kind, command.operand2, command.operand1));
}

CommandOutcome saveListing(HandlerContext& context, const Command& command) {
  const bool namesOnly = command.kind == CommandKind::Nlist;
  const bool saved = retrieveListing(context, command.operand1, command.operand2, namesOnly);
  if (!saved) printListingFailure(context.session.client, namesOnly);
  return CommandOutcome::of(saved);
}

}  // namespace pellux
