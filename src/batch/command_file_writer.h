#pragma once
// The inverse of the command-file reader: the failure file is written with it, so a resumed
// batch runs exactly the commands that were left, and nothing a server sent can add one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/command.h"
#include "platform/platform.h"

namespace pellux {

/// The command's line in a command file, or std::nullopt when the command-file reader would
/// not read that line back as the same command (a line break inside, a line too long, a value
/// the parser would cut or refuse).
std::optional<std::string> commandFileLine(const Command& command);

/// The cwd command that returns to a remote directory: the directory percent-encoded, since
/// the executor decodes the value before it sends it.
Command returnToDirectory(std::string_view directory);

/// Writes commands one a line. A command that would not read back is left out and
/// remembered (rendered), so the caller can name it: a batch is never silently unresumable.
class CommandFileWriter {
 public:
  explicit CommandFileWriter(platform::File& file) : file_(file) {}

  /// False when the write failed (errno kept); true when written or left out.
  [[nodiscard]] bool write(const Command& command);
  /// A comment line as it stands ("#" first, no line break).
  [[nodiscard]] bool writeComment(std::string_view line);
  /// True when the last write() left its command out.
  bool lastLeftOut() const { return lastLeftOut_; }
  /// The renderings of the commands left out, in order.
  const std::vector<std::string>& leftOut() const { return leftOut_; }

 private:
  bool writeLine(std::string_view line);

  platform::File& file_;
  std::vector<std::string> leftOut_;
  bool lastLeftOut_ = false;
};

}  // namespace pellux
