/*
 * Holds the run's commands in an array of owning slots and steps through them in order. Text
 * becomes a command through parseCommandText and is stored at count_, the array growing by 64
 * slots when full; after a command has run, advance frees it and moves position_ on. Compaction
 * renumbers the slots that are left, so an index kept across advance can go stale.
 */
#include "batch/command_queue.h"

#include <limits>
#include <utility>
#include <variant>

#include "batch/command_parser.h"
#include "report/console.h"

namespace pellux {
namespace {

std::uint32_t roundUpToGrowStep(std::uint32_t slots) {
  // The 64-bit step keeps the sum from wrapping; 65 slots give 128, and 0 stays 0.
  const std::uint64_t step = CommandQueue::kGrowStep;
  return static_cast<std::uint32_t>((slots + step - 1) / step * step);
}

}  // namespace

CommandQueue::CommandQueue(const RunSettings& settings, SessionLog& log)
    : settings_(settings), log_(log), items_(kGrowStep) {}

bool CommandQueue::parseCommand(std::string_view keyword, std::string_view value) {
  if (count_ + 1 > capacity() && !grow(kGrowStep)) return false;
  ParseResult result = parseCommandText(keyword, value);
  if (auto* rejection = std::get_if<ParseRejection>(&result)) {
    if (rejection->form == ParseRejection::Form::Block) {
      console::block(rejection->text);
    } else {
      console::line(rejection->text);
    }
    if (settings_.logging) log_.plainLine(rejection->text);
    return false;
  }
  return append(std::make_unique<Command>(std::move(std::get<Command>(result))));
}

bool CommandQueue::grow(std::uint32_t slots) {
  // The slot count is 32-bit; a queue that would pass it cannot grow.
  if (slots > std::numeric_limits<std::uint32_t>::max() - capacity()) return false;
  items_.resize(std::size_t{capacity()} + slots);
  return true;
}

void CommandQueue::compact() {
  const std::uint32_t remaining = position_ < count_ ? count_ - position_ : 0;
  std::vector<std::unique_ptr<Command>> items(roundUpToGrowStep(remaining));
  // Only the pointers move, so a Command keeps its address while its index drops by position_.
  for (std::uint32_t i = 0; i < remaining; ++i) items[i] = std::move(items_[position_ + i]);
  items_ = std::move(items);
  position_ = 0;
  count_ = remaining;
}

bool CommandQueue::advance() {
  release(position_);
  // cmd and appcmd may have changed count and capacity while the command ran.
  if (position_ + 1 >= count_) return false;
  ++position_;
  const std::uint32_t after = count_ - position_ - 1;
  // With 2048 slots all filled, this first holds at position 1024, where 1023 commands follow; the
  // array then shrinks to 1024 slots.
  if (capacity() > kCompactAbove && after < capacity() / 2 && after != 0) compact();
  return true;
}

bool CommandQueue::append(std::unique_ptr<Command> command) {
  if (count_ + 1 > capacity() && !grow(kGrowStep)) return false;
  items_[count_++] = std::move(command);
  return true;
}

}  // namespace pellux
