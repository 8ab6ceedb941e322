// rcmd: one remote command with its expected codes and optional response file, or a command
// list of such commands, one "command=codes[=file]" a line.
#include "exec/remote_command.h"

#include <optional>
#include <string>

#include "batch/list_file_reader.h"
#include "batch/messages.h"
#include "core/text.h"
#include "exec/messages.h"
#include "platform/text_file.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace et = exec_text;

/// The lines are taken as they stand: no trimming, no comments, up to 1023 characters.
constexpr ListFileReader::Options kRemoteListOptions{1023, false};

/// Writes the reply's lines to the response file; false (with the cause recorded) when the
/// file cannot be opened or written.
bool writeResponseFile(HandlerContext& context, const std::string& name) {
  // The reply written here is the one the client still holds from the command just run, so this
  // must come before the session sends another command.
  const platform::TextFileWrite written =
      platform::writeTextFile(name, context.session.client.reply.lines);
  if (written.failure == platform::TextFileWrite::Failure::Open) {
    console::line(std::string(et::kUnableToOpen).append(name).append(et::kForWriting));
    context.failure.set(FailureCause::LocalOpenFailure, written.error, true);
    return false;
  }
  // An open failure has already returned above, so what is left here is a failure while writing.
  if (!written) {
    console::line(et::kErrorWritingToFile);
    context.failure.set(FailureCause::LocalWriteFailure, written.error, true);
    return false;
  }
  console::line(std::string(et::kResponseWritten).append(name).append(et::kQuoteSentenceEnd));
  return true;
}

// The parts of one list line. An empty responseFile means that the reply is not written to disk.
struct RemoteLine {
  std::string command;
  SuccessCodeList codes;
  std::string responseFile;
};

// Splits at the first two '=' signs. "NOOP=200=out.txt" has its first '=' at 4, leaving
// "200=out.txt", whose '=' is at 3: command "NOOP", codes text "200", file "out.txt". A command
// therefore cannot contain '=', but a file name can, since later signs stay in it. Without any
// '=', or with codes that do not parse, the result is nullopt.
std::optional<RemoteLine> parseRemoteLine(const std::string& line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const std::string_view rest = std::string_view(line).substr(equals + 1);
  const std::size_t second = rest.find('=');
  // With no second '=', second is npos and substr takes the whole remainder as codes.
  std::optional<SuccessCodeList> codes = parseSuccessCodes(rest.substr(0, second));
  if (!codes) return std::nullopt;
  std::string file =
      second == std::string_view::npos ? std::string() : std::string(rest.substr(second + 1));
  return RemoteLine{line.substr(0, equals), std::move(*codes), std::move(file)};
}

/// Runs one line; false (with the failure recorded) ends the list.
bool runLine(HandlerContext& context, const std::string& line) {
  Session& session = context.session;
  const std::optional<RemoteLine> parsed = parseRemoteLine(line);
  if (!parsed) {
    const std::string text = std::string(batch_text::kInvalidCommandSyntax) + line;
    if (session.settings.logging) session.log.plainLine(text);
    console::line(text);
    context.failure.set(FailureCause::BadCommandSyntax, 0);
    return false;
  }
  return runRemoteCommand(context, parsed->command, parsed->codes, parsed->responseFile);
}

// Runs the lines in file order on the one session and stops at the first that fails. Commands
// already sent are not undone, and the lines after the failed one are not read.
CommandOutcome runCommandList(HandlerContext& context, const std::string& listName) {
  console::line(std::string(et::kReadingRemoteCommands) + listName +
                std::string(et::kReadingRemoteCommandsEnd));
  ListFileReader reader(kRemoteListOptions);
  if (!reader.open(listName)) {
    console::line(et::kErrorOpeningCommandList);
    context.failure.set(FailureCause::LocalOpenFailure, reader.error(), true);
    return CommandOutcome::failure();
  }
  std::string line;
  while (true) {
    switch (reader.next(line)) {
      case ListFileReader::Next::End:
        // A list without a single line also ends here, as a success.
        return CommandOutcome::success();
      case ListFileReader::Next::Error:
        context.failure.set(FailureCause::LocalReadFailure, reader.error(), true);
        return CommandOutcome::failure();
      case ListFileReader::Next::Line:
        if (!runLine(context, line)) return CommandOutcome::failure();
        // Leaves only the switch; the loop then reads the next line into the same string.
        break;
    }
  }
}

}  // namespace

bool runRemoteCommand(HandlerContext& context, std::string_view command,
                      const SuccessCodeList& codes, const std::string& responseFile) {
  FtpClient& client = context.session.client;
  console::progress(
      std::string(et::kExecutingRemoteCommand).append(command).append(et::kQuoteProgress));
  if (!client.runCommand(command, codes)) {
    console::line(et::kFailed);
    if (client.failure().cause == FailureCause::HostTimeout) {
      console::line(et::kReplyTimedOut);
    } else {
      console::line(et::serverResponseLine(client.failure(), client.reply.codes[0]));
    }
    context.failure.set(client.failure());
    return false;
  }
  console::line(et::kDone);
  if (responseFile.empty()) return true;
  return writeResponseFile(context, responseFile);
}

CommandOutcome remoteCommand(HandlerContext& context, const Command& command) {
  // The list form takes the list's name from operand2; the single form takes the command from
  // operand1 and the response file from operand3.
  if (command.isListForm()) return runCommandList(context, command.operand2);
  return CommandOutcome::of(
      runRemoteCommand(context, command.operand1, command.successCodes, command.operand3));
}

}  // namespace pellux
