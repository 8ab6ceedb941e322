/*
 * Turns commands into command-file lines, accepting a line only if parsing it back yields an equal
 * command. write() asks commandFileLine() for the line, which renders the command and checks it
 * with readBack(); a command that fails is remembered in leftOut_ and the call still succeeds.
 * Commands and comments both end in writeLine(), which adds the platform's newline.
 */
#include "batch/command_file_writer.h"

#include <variant>

#include "batch/command_parser.h"
#include "batch/list_file_reader.h"
#include "core/url.h"

namespace pellux {
namespace {

/// What the command-file reader makes of a line: the parsed command, or nothing when it
/// rejects the line, skips it or would read it differently.
std::optional<Command> readBack(std::string_view line) {
  if (line.find('\n') != std::string_view::npos) return std::nullopt;
  if (line.size() > ListFileReader::Options{}.maxLength) return std::nullopt;
  if (!line.empty() && line.back() == '\r') return std::nullopt;
  if (line.empty() || line.front() == '#' || line.front() == ' ' || line.front() == '\t') {
    return std::nullopt;
  }
  // Splits at the first colon, as CommandQueue::readCommands() does, so "get:a:b" gives the value
  // "a:b".
  const std::size_t colon = line.find(':');
  const std::string_view keyword = line.substr(0, colon);
  const std::string_view value =
      colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
  ParseResult parsed = parseCommandText(keyword, value);
  if (Command* command = std::get_if<Command>(&parsed)) return std::move(*command);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> commandFileLine(const Command& command) {
  std::string line = renderCommand(command);
  const std::optional<Command> back = readBack(line);
  // Parsing can succeed and still change the command: in a pair form, an operand1 holding "="
  // comes back split at that sign, and the comparison catches it.
  if (!back || !(*back == command)) return std::nullopt;
  return line;
}

Command returnToDirectory(std::string_view directory) {
  Command command;
  command.kind = CommandKind::Cwd;
  command.operand1 = percentEncode(directory);
  return command;
}

bool CommandFileWriter::write(const Command& command) {
  const std::optional<std::string> line = commandFileLine(command);
  // Set before the write, so it describes this command even when writeLine() fails.
  lastLeftOut_ = !line;
  if (!line) {
    leftOut_.push_back(renderCommand(command));
    return true;
  }
  return writeLine(*line);
}

bool CommandFileWriter::writeComment(std::string_view line) { return writeLine(line); }

bool CommandFileWriter::writeLine(std::string_view line) {
  return file_.writeAll(std::string(line) + std::string(platform::textNewline()));
}

}  // namespace pellux
