// The line reader of command files, list files and command lists, and the command-file load
// on top of it. The input is written to a file and read with each option set the program
// uses (and a tiny limit); the lines and the end must be those of a plain reading of the
// bytes. A first byte 0xFF puts 64 KiB of filler lines in front, so lines straddle the
// reader's block boundary.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <variant>
#include <vector>

#include "batch/command_parser.h"
#include "batch/command_queue.h"
#include "batch/list_file_reader.h"
#include "fuzz_support.h"

namespace {

using pellux::Command;
using pellux::ListFileReader;
using pellux::fuzz::check;

std::string filePath;

struct Reading {
  std::vector<std::string> lines;
  ListFileReader::Next end = ListFileReader::Next::End;
};

/// Lines end at LF, one CR before it is dropped, a last line needs no LF; a line over the
/// limit ends the reading with an error. Trimming strips leading blanks and tabs and skips
/// empty and "#" lines.
Reading readPlainly(std::string_view content, ListFileReader::Options options) {
  Reading reading;
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t end = std::min(content.find('\n', at), content.size());
    std::string_view line = content.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > options.maxLength) {
      reading.end = ListFileReader::Next::Error;
      return reading;
    }
    if (options.trimAndSkipComments) {
      line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
      if (line.empty() || line.front() == '#') continue;
    }
    reading.lines.emplace_back(line);
  }
  return reading;
}

void checkReader(std::string_view content, ListFileReader::Options options) {
  const Reading expected = readPlainly(content, options);
  ListFileReader reader(options);
  check(reader.open(filePath), "the file opens");
  std::string line;
  std::size_t count = 0;
  ListFileReader::Next next;
  while ((next = reader.next(line)) == ListFileReader::Next::Line) {
    check(line.size() <= options.maxLength, "no line is over the limit");
    check(line.find('\n') == std::string::npos, "no line holds a LF");
    check(count < expected.lines.size() && line == expected.lines[count], "the same lines");
    ++count;
  }
  check(count == expected.lines.size() && next == expected.end, "the same end");
  check(next != ListFileReader::Next::Error || reader.error() == 0,
        "an over-long line is no input error");
  check(reader.next(line) == next, "the end repeats");
}

/// The commands a file gives, line by line, and how many lines are rejected.
struct Load {
  std::vector<Command> commands;
  std::uint32_t rejected = 0;
  bool complete = true;
};

Load loadPlainly(std::string_view content) {
  const Reading reading = readPlainly(content, ListFileReader::Options{});
  Load load;
  load.complete = reading.end == ListFileReader::Next::End;
  for (const std::string& line : reading.lines) {
    const std::size_t colon = line.find(':');
    const std::string_view text = line;
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    pellux::ParseResult result = pellux::parseCommandText(text.substr(0, colon), value);
    if (Command* command = std::get_if<Command>(&result)) {
      load.commands.push_back(std::move(*command));
    } else {
      ++load.rejected;
    }
  }
  return load;
}

Command marker(const char* name) {
  Command command;
  command.kind = pellux::CommandKind::Cwd;
  command.operand1 = name;
  return command;
}

void checkCommandFile(std::string_view content) {
  const Load expected = loadPlainly(content);
  const pellux::RunSettings settings;
  pellux::SessionLog log;

  pellux::CommandQueue appended(settings, log);
  std::uint32_t rejected = 0;
  const bool whole = appended.appendFromFile(filePath, rejected);
  check(whole == (expected.complete && expected.rejected == 0), "appcmd tells a clean load");
  check(rejected == expected.rejected, "appcmd counts the rejected lines");
  check(appended.count() == expected.commands.size() &&
            appended.added() == static_cast<std::int32_t>(expected.commands.size()),
        "appcmd queues the accepted lines");
  for (std::uint32_t i = 0; i < appended.count(); ++i) {
    check(*appended.at(i) == expected.commands[i], "appcmd queues them in order");
  }

  // cmd while the first of three commands runs: the file's commands go between.
  pellux::CommandQueue inserted(settings, log);
  for (const char* name : {"a", "b", "c"}) {
    check(inserted.parseCommand("cwd", name), "the markers are queued");
  }
  rejected = 0;
  inserted.insertFromFile(filePath, rejected);
  check(rejected == expected.rejected, "cmd counts the rejected lines");
  check(inserted.count() == expected.commands.size() + 3, "cmd queues the accepted lines");
  check(*inserted.at(0) == marker("a"), "cmd keeps the running command");
  for (std::uint32_t i = 0; i < expected.commands.size(); ++i) {
    check(*inserted.at(i + 1) == expected.commands[i], "cmd inserts behind the running one");
  }
  check(*inserted.at(inserted.count() - 2) == marker("b") &&
            *inserted.at(inserted.count() - 1) == marker("c"),
        "cmd keeps the later commands behind the file's");
}

std::string filler() {
  std::string text;
  while (text.size() < 64 * 1024 - 1500) text += std::string(99, 'f') + "\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::cout.setstate(std::ios::badbit);
  std::random_device random;
  filePath = (std::filesystem::temp_directory_path() /
              ("pellux-fuzz-list-" + std::to_string(random()) + ".txt"))
                 .string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  if (size > 0 && data[0] == 0xFF) content = filler() + content;
  std::ofstream(filePath, std::ios::binary | std::ios::trunc) << content;

  for (const ListFileReader::Options options :
       {ListFileReader::Options{1022, true}, ListFileReader::Options{1023, false},
        ListFileReader::Options{7, true}, ListFileReader::Options{7, false}}) {
    checkReader(content, options);
  }
  checkCommandFile(content);
  std::filesystem::remove(filePath);
  return 0;
}
