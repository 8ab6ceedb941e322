/*
 * Loads a command file into the queue, either at its end or directly behind the running command.
 * Both ways reset the counts, open the file and let readCommands() pass each line to
 * parseCommand(). Insertion moves the waiting commands aside first, so that parsing can append as
 * usual, and then puts them back.
 */
#include <cstdint>
#include <utility>

#include "batch/command_queue.h"
#include "batch/messages.h"
#include "report/console.h"

namespace pellux {

bool CommandQueue::openCommandFile(ListFileReader& reader, const std::string& name) {
  if (reader.open(name)) return true;
  if (settings_.logging) {
    log_.failureEntry(FailureCause::LocalOpenFailure, reader.error(),
                      batch_text::kUnableToOpenCommandFile);
  }
  console::line(batch_text::kUnableToOpenCommandFile);
  return false;
}

bool CommandQueue::readCommands(ListFileReader& reader, std::uint32_t& rejected) {
  bool result = true;
  std::string line;
  while (true) {
    const ListFileReader::Next next = reader.next(line);
    if (next == ListFileReader::Next::End) return result;
    if (next == ListFileReader::Next::Error) {
      if (settings_.logging) {
        log_.failureEntry(FailureCause::LocalReadFailure, reader.error(),
                          batch_text::kErrorReadingFile);
      }
      console::line(batch_text::kErrorReadingFile);
      return false;
    }
    const std::size_t colon = line.find(':');
    const std::string_view text = line;
    const std::string_view keyword = text.substr(0, colon);
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    if (parseCommand(keyword, value)) {
      ++added_;
    } else {
      // A rejected line makes the final result false but does not stop the reading; commands from
      // the other lines stay queued.
      ++rejected;
      result = false;
    }
  }
}

bool CommandQueue::appendFromFile(const std::string& name, std::uint32_t& rejected) {
  rejected = 0;
  added_ = 0;
  ListFileReader reader;
  if (!openCommandFile(reader, name)) return false;
  return readCommands(reader, rejected);
}

bool CommandQueue::insertFromFile(const std::string& name, std::uint32_t& rejected) {
  // With nothing behind the running command, inserting equals appending: count_ 3 and position_ 2,
  // for example. Past this test, the subtraction below cannot go under zero.
  if (count_ <= position_ + 1) return appendFromFile(name, rejected);
  rejected = 0;
  added_ = 0;
  ListFileReader reader;
  if (!openCommandFile(reader, name)) return false;

  // Take the commands behind the running one out, let the parser append the new ones, then
  // put the old ones back behind them.
  std::vector<std::unique_ptr<Command>> behind;
  behind.reserve(count_ - position_ - 1);
  for (std::uint32_t i = position_ + 1; i < count_; ++i) behind.push_back(std::move(items_[i]));
  // Lowering count_ makes the next append land right behind the running command. With count_ 5 and
  // position_ 1, three commands are set aside and count_ becomes 2.
  count_ = position_ + 1;

  // The result is only kept here, because the old commands must go back even when a line was
  // rejected or the read failed.
  const bool result = readCommands(reader, rejected);

  // Added in 64 bits so that the sum cannot wrap before it is compared with the capacity.
  const std::uint64_t needed = std::uint64_t{count_} + behind.size();
  if (needed > capacity()) {
    const std::uint64_t shortfall = needed - capacity();
    const std::uint64_t step = kGrowStep;
    // Rounds the shortfall up to whole steps: with a step of 10, a shortfall of 11 asks for 20
    // slots.
    const std::uint64_t slots = (shortfall + step - 1) / step * step;
    // The remembered commands must find a place again; a queue that cannot hold them has
    // lost commands, and the run cannot go on.
    if (slots > UINT32_MAX || !grow(static_cast<std::uint32_t>(slots))) {
      outOfMemory_ = true;
      return false;
    }
  }
  for (std::unique_ptr<Command>& command : behind) items_[count_++] = std::move(command);
  return result;
}

}  // namespace pellux
