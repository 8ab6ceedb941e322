/*
 * Both writers go through one open, fill and close sequence, and the line writer just supplies the
 * loop that runs as the fill step.
 */
#include "platform/text_file.h"

namespace pellux::platform {

TextFileWrite fillTextFile(const std::string& path, const std::function<bool(File&)>& fill) {
  File file = File::openWrite(path, OpenMode::Truncate);
  if (!file) return {TextFileWrite::Failure::Open, lastError()};
  if (!fill(file)) {
    // Taken before close(), which could overwrite the error number of the failed write.
    const int error = lastError();
    file.close();
    return {TextFileWrite::Failure::Write, error};
  }
  if (!file.close()) return {TextFileWrite::Failure::Write, lastError()};
  return {};
}

TextFileWrite writeTextFile(const std::string& path, std::span<const std::string> lines) {
  return fillTextFile(path, [lines](File& file) {
    std::string line;
    for (const std::string& text : lines) {
      // Joins text and line end in one reused buffer, so each line takes a single writeAll call.
      if (!file.writeAll(line.assign(text).append(textNewline()))) return false;
    }
    return true;
  });
}

}  // namespace pellux::platform
