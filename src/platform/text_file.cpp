#include "platform/text_file.h"

#include "platform/platform.h"

namespace pellux::platform {

TextFileWrite writeTextFile(const std::string& path, std::span<const std::string> lines) {
  File file = File::openWrite(path, OpenMode::Truncate);
  if (!file) return {TextFileWrite::Failure::Open, lastError()};
  std::string line;
  for (const std::string& text : lines) {
    line.assign(text).append(textNewline());
    if (!file.writeAll(line)) {
      const int error = lastError();
      file.close();
      return {TextFileWrite::Failure::Write, error};
    }
  }
  if (!file.close()) return {TextFileWrite::Failure::Write, lastError()};
  return {};
}

}  // namespace pellux::platform
