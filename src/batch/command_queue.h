#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/command.h"
#include "batch/list_file_reader.h"
#include "core/settings.h"
#include "report/session_log.h"

namespace pellux {

/// The commands of the run in execution order. Slots before `position` are released (null)
/// once executed; capacity grows in steps of 64 and shrinks only by compaction.
class CommandQueue {
 public:
  static constexpr std::uint32_t kGrowStep = 64;
  /// Compaction pays only for large arrays: up to this many slots they are kept as they are.
  static constexpr std::uint32_t kCompactAbove = 1024;

  /// Rejections are written to the log as plain lines while settings.logging is on.
  CommandQueue(const RunSettings& settings, SessionLog& log);

  std::uint32_t count() const { return count_; }
  std::uint32_t capacity() const { return static_cast<std::uint32_t>(items_.size()); }
  std::uint32_t position() const { return position_; }
  void setPosition(std::uint32_t position) { position_ = position; }
  /// Commands accepted by the latest command-file load.
  std::int32_t added() const { return added_; }
  bool empty() const { return count_ == 0; }

  /// The command in a slot, or nullptr for a released slot.
  Command* at(std::uint32_t index) const { return items_[index].get(); }
  /// Destroys the command in a slot after it ran.
  void release(std::uint32_t index) { items_[index].reset(); }

  /// Parses keyword ("!" prefix allowed) and value and appends the command. On rejection it
  /// prints its own message (and logs it) and returns false; the queue is unchanged.
  bool parseCommand(std::string_view keyword, std::string_view value);
  bool grow(std::uint32_t slots);
  /// Moves the commands from `position` on to the front of an array rounded up to 64.
  void compact();
  /// After the command at `position` ran: releases it and moves to the next, compacting when
  /// a large array holds less than half of it still to run. False when none is left.
  bool advance();

  /// Loads a command file at the end (appcmd). True when the file was read to its end and
  /// every line was accepted; `rejected` receives the number of rejected lines.
  bool appendFromFile(const std::string& name, std::uint32_t& rejected);
  /// Loads a command file directly behind `position` (cmd). False with outOfMemory() set when
  /// the commands behind could not be put back.
  bool insertFromFile(const std::string& name, std::uint32_t& rejected);
  /// True once a load has lost commands for want of slots: the run must end as out of memory,
  /// writing nothing more.
  bool outOfMemory() const { return outOfMemory_; }

 private:
  bool append(std::unique_ptr<Command> command);
  /// Opens a command file; on failure prints and logs why.
  bool openCommandFile(ListFileReader& reader, const std::string& name);
  /// Parses the file's lines onto the end of the queue; false after a read error or any
  /// rejected line.
  bool readCommands(ListFileReader& reader, std::uint32_t& rejected);

  const RunSettings& settings_;
  SessionLog& log_;
  std::vector<std::unique_ptr<Command>> items_;
  std::uint32_t count_ = 0;
  std::uint32_t position_ = 0;
  std::int32_t added_ = 0;
  bool outOfMemory_ = false;
};

}  // namespace pellux
