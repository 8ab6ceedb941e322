// dpcmd, dgcmd and dgappcmd (a user command that opens the data transfer, alone or at the end
// of a command list), list and nlist, and rcmd's remote command with its response file.
#include <optional>
#include <string>
#include <string_view>

#include "batch/command.h"
#include "batch/list_file_reader.h"
#include "core/text.h"
#include "exec/handler_support.h"
#include "exec/handlers.h"
#include "exec/messages.h"
#include "platform/platform.h"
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
  if (!remoteCommand(context, raw.substr(0, equals), *codes, {})) return LineResult::Failed;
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
  console::line(std::string(text::kRemoteCommandFailed)
                    .append(decimal(client.reply.codes[0]))
                    .append(text::kSentenceEnd));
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

/// Writes the reply's lines to the response file; false (with the cause recorded) when the
/// file cannot be opened or written.
bool writeResponseFile(HandlerContext& context, const std::string& name) {
  platform::File file = platform::File::openWrite(name, platform::OpenMode::Truncate);
  if (!file) {
    const int error = platform::lastError();
    console::line(std::string(text::kUnableToOpen).append(name).append(text::kForWriting));
    context.failure.set(FailureCause::LocalOpenFailure, error, true);
    return false;
  }
  bool written = true;
  int error = 0;
  for (const std::string& line : context.session.client.reply.lines) {
    if (!file.writeAll(line) || !file.writeAll(platform::textNewline())) {
      written = false;
      error = platform::lastError();
      break;
    }
  }
  // A close that reports an error has lost data as surely as a failed write.
  if (!file.close() && written) {
    written = false;
    error = platform::lastError();
  }
  if (!written) {
    console::line(text::kErrorWritingToFile);
    context.failure.set(FailureCause::LocalWriteFailure, error, true);
    return false;
  }
  console::line(std::string(text::kResponseWritten).append(name).append(text::kQuoteSentenceEnd));
  return true;
}

}  // namespace

bool putByCommand(HandlerContext& context, const std::string& local, const std::string& command) {
  return transferByCommand(context, UserTransfer::Upload, local, command);
}

bool getByCommand(HandlerContext& context, const std::string& local, const std::string& command,
                  bool append) {
  return transferByCommand(context, append ? UserTransfer::AppendDownload : UserTransfer::Download,
                           local, command);
}

bool saveListing(HandlerContext& context, const std::string& local, const std::string& mask,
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

bool remoteCommand(HandlerContext& context, const std::string& command,
                   const SuccessCodeList& codes, const std::string& responseFile) {
  FtpClient& client = context.session.client;
  console::progress(
      std::string(text::kExecutingRemoteCommand).append(command).append(text::kQuoteProgress));
  if (!client.runCommand(command, codes)) {
    console::line(text::kFailed);
    console::line(std::string(text::kServerResponseCode).append(decimal(client.reply.codes[0])));
    context.failure.set(client.failureCause, client.failureDetail());
    return false;
  }
  console::line(text::kDone);
  if (responseFile.empty()) return true;
  return writeResponseFile(context, responseFile);
}

}  // namespace pellux
