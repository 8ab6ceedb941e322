// The line reader of command files, list files and command lists, and the command-file load
// on top of it. The input is written to a file and read with each option set the program
// uses (and a tiny limit); the lines and the end must be those of a plain reading of the
// bytes. The command-file loads must queue exactly the accepted lines and log every
// rejection. A first byte 0xFF puts 64 KiB of filler lines in front, so lines straddle the
// reader's block boundary.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <variant>
#include <vector>

#include "batch/command_parser.h"
#include "batch/command_queue.h"
#include "batch/list_file_reader.h"
#include "fuzz_support.h"
#include "report/printable.h"

namespace {

using pellux::Command;
using pellux::ListFileReader;
using pellux::fuzz::check;

std::string filePath;
std::string logPath;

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

/// The commands a file gives, line by line, and the rejection texts.
struct Load {
  std::vector<Command> commands;
  std::vector<std::string> rejections;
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
      load.rejections.push_back(std::get<pellux::ParseRejection>(result).text);
    }
  }
  return load;
}

Command marker(std::size_t number) {
  Command command;
  command.kind = pellux::CommandKind::Cwd;
  command.operand1 = "m" + std::to_string(number);
  return command;
}

void checkAppend(const Load& expected) {
  const pellux::RunSettings settings;
  pellux::SessionLog log;
  pellux::CommandQueue queue(settings, log);
  std::uint32_t rejected = 0;
  const bool whole = queue.appendFromFile(filePath, rejected);
  check(whole == (expected.complete && expected.rejections.empty()), "appcmd tells a clean load");
  check(rejected == expected.rejections.size(), "appcmd counts the rejected lines");
  check(queue.count() == expected.commands.size() &&
            queue.added() == static_cast<std::int32_t>(expected.commands.size()),
        "appcmd queues the accepted lines");
  for (std::uint32_t i = 0; i < queue.count(); ++i) {
    check(*queue.at(i) == expected.commands[i], "appcmd queues them in order");
  }
}

/// cmd while the first of `markers` queued commands runs, the log on: the file's commands go
/// between, and every rejection is logged in order.
void checkInsert(const Load& expected, std::size_t markers) {
  pellux::RunSettings settings;
  settings.logging = true;
  pellux::SessionLog log(logPath);
  check(log.open("ftp://fuzz"), "the log opens");
  pellux::CommandQueue queue(settings, log);
  for (std::size_t i = 0; i < markers; ++i) {
    check(queue.parseCommand("cwd", marker(i).operand1), "the markers are queued");
  }
  std::uint32_t rejected = 0;
  queue.insertFromFile(filePath, rejected);
  check(rejected == expected.rejections.size(), "cmd counts the rejected lines");
  check(queue.count() == expected.commands.size() + markers, "cmd queues the accepted lines");
  check(queue.capacity() % pellux::CommandQueue::kGrowStep == 0, "capacity in steps of 64");
  check(*queue.at(0) == marker(0), "cmd keeps the running command");
  for (std::uint32_t i = 0; i < expected.commands.size(); ++i) {
    check(*queue.at(i + 1) == expected.commands[i], "cmd inserts behind the running one");
  }
  for (std::size_t i = 1; i < markers; ++i) {
    check(*queue.at(static_cast<std::uint32_t>(expected.commands.size() + i)) == marker(i),
          "cmd keeps the later commands behind the file's");
  }

  std::ifstream stream(logPath, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(stream)),
                            std::istreambuf_iterator<char>());
  std::size_t at = 0;
  for (const std::string& rejection : expected.rejections) {
    // The log shows control characters as \xNN; only its own line breaks stay.
    at = written.find(pellux::printableKeeping(rejection, "\n") + "\n", at);
    check(at != std::string::npos, "every rejection is logged, in order");
    at += rejection.size() + 1;
  }
  log.end();
  std::filesystem::remove(logPath);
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
  logPath = filePath + ".log";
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
  const Load expected = loadPlainly(content);
  checkAppend(expected);
  // The number of queued commands varies with the input, so the put-back after the insert
  // meets a full queue now and then.
  checkInsert(expected, 2 + content.size() % 67);
  std::filesystem::remove(filePath);
  return 0;
}
