// The command parser, one "keyword:value" a line as in a command file. Every accepted
// command must survive the round trip: parse(render(parse(k, v))) == parse(k, v). The queue
// must take exactly the accepted commands and be left unchanged by a rejected one. The
// failure-file writer must be the reader's inverse: what it writes loads back as the same
// commands, and what it leaves out is exactly what would not.
#include <unistd.h>

#include <iostream>
#include <variant>
#include <vector>

#include "batch/command_file_writer.h"
#include "batch/command_parser.h"
#include "batch/command_queue.h"
#include "core/url.h"
#include "fuzz_support.h"

namespace {

using pellux::Command;
using pellux::fuzz::check;

struct Pair {
  std::string_view keyword;
  std::string_view value;
};

/// Split at the first colon, as the command-line and command-file readers do.
Pair split(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {line, {}};
  return {line.substr(0, colon), line.substr(colon + 1)};
}

void checkRoundTrip(const Pair& pair, const Command& command) {
  check(command.operand1.size() <= pellux::kOperandMax &&
            command.operand2.size() <= pellux::kOperandMax &&
            command.operand3.size() <= pellux::kOperandMax,
        "operands keep their limit");
  check(command.critical == pair.keyword.starts_with('!'), "\"!\" and only \"!\" is critical");
  const std::string rendered = pellux::renderCommand(command);
  const Pair again = split(rendered);
  const pellux::ParseResult reparsed = pellux::parseCommandText(again.keyword, again.value);
  const Command* back = std::get_if<Command>(&reparsed);
  if (back == nullptr) {
    std::fprintf(stderr, "rendered as \"%s\"\n", rendered.c_str());
  }
  check(back != nullptr, "the rendering of an accepted command is accepted");
  if (!(*back == command)) std::fprintf(stderr, "rendered as \"%s\"\n", rendered.c_str());
  check(*back == command, "the rendering parses back to the same command");
  check(pellux::renderCommand(*back) == rendered, "the rendering is stable");
}

/// Writes the commands (after a cwd line made from `directory`) as a failure file is written,
/// loads the file as a command file and compares.
void checkFailureFile(const std::vector<Command>& commands, std::string_view directory) {
  static const std::string path = "/tmp/pellux_fuzz_failure_file_" + std::to_string(::getpid());
  std::vector<Command> written;
  {
    pellux::platform::File file =
        pellux::platform::File::openWrite(path, pellux::platform::OpenMode::Truncate);
    check(static_cast<bool>(file), "the scratch file opens");
    pellux::CommandFileWriter writer(file);
    std::vector<Command> all{pellux::returnToDirectory(directory)};
    all.insert(all.end(), commands.begin(), commands.end());
    for (const Command& command : all) {
      check(writer.write(command), "the scratch file takes the line");
      if (!writer.lastLeftOut()) written.push_back(command);
      check(writer.lastLeftOut() == !pellux::commandFileLine(command),
            "a command is left out exactly when it has no command-file line");
    }
    check(file.close(), "the scratch file closes");
  }
  const pellux::RunSettings settings;
  pellux::SessionLog log;
  pellux::CommandQueue queue(settings, log);
  std::uint32_t rejected = 0;
  check(queue.appendFromFile(path, rejected), "the failure file loads without a rejection");
  check(queue.count() == written.size(), "the failure file holds the commands written");
  for (std::uint32_t i = 0; i < queue.count(); ++i) {
    check(*queue.at(i) == written[i], "each command loads back unchanged");
  }
  ::unlink(path.c_str());
  if (directory.find('\0') == std::string_view::npos) {
    check(pellux::percentDecode(pellux::returnToDirectory(directory).operand1) == directory,
          "the cwd value decodes back to the directory");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Rejections are printed; the fuzzer has no use for them.
  std::cout.setstate(std::ios::badbit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const pellux::RunSettings settings;
  pellux::SessionLog log;
  pellux::CommandQueue queue(settings, log);
  std::vector<Command> expected;
  const std::string_view directory = text.substr(0, text.find('\n'));
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const Pair pair = split(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));

    const pellux::ParseResult result = pellux::parseCommandText(pair.keyword, pair.value);
    const Command* command = std::get_if<Command>(&result);
    if (command != nullptr) checkRoundTrip(pair, *command);
    if (command == nullptr) {
      check(!std::get<pellux::ParseRejection>(result).text.empty(), "a rejection says why");
    }

    const std::uint32_t capacity = queue.capacity();
    const bool accepted = queue.parseCommand(pair.keyword, pair.value);
    check(accepted == (command != nullptr), "the queue accepts what the parser accepts");
    if (accepted) expected.push_back(*command);
    check(queue.count() == expected.size(), "the queue holds the accepted commands");
    // A full queue grows before the command is parsed, so a rejection may leave 64 more slots.
    if (!accepted) {
      check(queue.capacity() == capacity ||
                (capacity == queue.count() &&
                 queue.capacity() == capacity + pellux::CommandQueue::kGrowStep),
            "a rejection changes no more than the growth of a full queue");
    }
    if (!expected.empty()) {
      check(*queue.at(queue.count() - 1) == expected.back(), "the last command is unchanged");
    }
  }
  for (std::uint32_t i = 0; i < queue.count(); ++i) {
    check(*queue.at(i) == expected[i], "the queue holds the commands in order");
  }
  checkFailureFile(expected, directory);
  return 0;
}
