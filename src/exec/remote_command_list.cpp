// rcmd with a command list: one remote command per line, "command=codes[=file]".
#include <optional>
#include <string>

#include "batch/list_file_reader.h"
#include "batch/messages.h"
#include "exec/messages.h"
#include "exec/session_commands.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace et = exec_text;

/// The lines are taken as they stand: no trimming, no comments, up to 1023 characters.
constexpr ListFileReader::Options kRemoteListOptions{1023, false};

// One list line taken apart. It owns its strings, so it does not depend on the line buffer that
// the reader fills again.
struct RemoteLine {
  std::string command;
  SuccessCodeList codes;
  std::string responseFile;
};

// Only the first two '=' signs separate. For "PWD=257=a=b" the command is "PWD", the codes text
// "257" and the file "a=b". A line with no '=' or with unparsable codes gives nullopt, which
// runLine reports as a syntax error.
std::optional<RemoteLine> parseRemoteLine(const std::string& line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const std::string_view rest = std::string_view(line).substr(equals + 1);
  // This position counts from the start of rest, not of line, so the file name must be cut from
  // rest too.
  const std::size_t second = rest.find('=');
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

}  // namespace

// Leaves a cause in the context for every false result, so that runLine can pass the result on
// without recording anything itself.
bool runRemoteCommand(HandlerContext& context, const std::string& command,
                      const SuccessCodeList& codes, const std::string& responseFile) {
  // remoteCommand records a cause only for its response file; a failure of the command
  // itself is the client's.
  context.failure.cause = FailureCause::NoFailure;
  if (remoteCommand(context, command, codes, responseFile)) return true;
  // This check relies on the reset above: a cause left from earlier would pass for a response file
  // failure, and the client's own cause and detail would be lost.
  if (context.failure.cause == FailureCause::NoFailure) {
    const FtpClient& client = context.session.client;
    context.failure.set(client.failureCause, client.failureDetail());
  }
  return false;
}

// Opens the list, then runs its lines in order until one fails, the file ends or reading breaks
// off. Each of the failing ways out records its cause before returning.
SessionOutcome runRemoteCommands(HandlerContext& context, const Command& command) {
  console::line(std::string(et::kReadingRemoteCommands) + command.operand2 +
                std::string(et::kReadingRemoteCommandsEnd));
  ListFileReader reader(kRemoteListOptions);
  if (!reader.open(command.operand2)) {
    console::line(et::kErrorOpeningCommandList);
    context.failure.set(FailureCause::LocalOpenFailure, reader.error(), true);
    return {false, false, false};
  }
  std::string line;
  while (true) {
    switch (reader.next(line)) {
      case ListFileReader::Next::End:
        // The default outcome stands for a list read to its end, including one with no lines.
        return {};
      case ListFileReader::Next::Error:
        context.failure.set(FailureCause::LocalReadFailure, reader.error(), true);
        return {false, false, false};
      case ListFileReader::Next::Line:
        // The cause is already recorded by runLine or by what it calls, so nothing is set here.
        if (!runLine(context, line)) return {false, false, false};
        break;
    }
  }
}

}  // namespace pellux
