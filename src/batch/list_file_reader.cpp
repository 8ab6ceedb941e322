#include "batch/list_file_reader.h"

namespace pellux {
namespace {

// Large enough that a read call fetches many lines at once; a line is never read whole
// beyond its limit, so an endless line costs no more memory than this.
constexpr std::size_t kBlockSize = 64 * 1024;

std::string_view trimLeadingBlanks(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view{} : line.substr(first);
}

}  // namespace

bool ListFileReader::open(const std::string& path) {
  file_ = platform::File::openRead(path);
  buffer_.clear();
  start_ = 0;
  scanFrom_ = 0;
  eof_ = false;
  failed_ = false;
  error_ = 0;
  if (!file_) {
    error_ = platform::lastError();
    return false;
  }
  return true;
}

ListFileReader::Next ListFileReader::next(std::string& line) {
  while (true) {
    const Next next = nextRaw(line);
    if (next != Next::Line || !options_.trimAndSkipComments) return next;
    const std::string_view trimmed = trimLeadingBlanks(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    line.assign(trimmed);
    return Next::Line;
  }
}

ListFileReader::Next ListFileReader::nextRaw(std::string& line) {
  if (failed_ || !file_) return Next::Error;
  while (true) {
    const std::size_t end = buffer_.find('\n', scanFrom_);
    if (end != std::string::npos) return takeLine(line, end, end + 1);
    scanFrom_ = buffer_.size();
    // One CR may still be followed by the LF, so a pending line may hold one byte more.
    if (buffer_.size() - start_ > options_.maxLength + 1) return fail(0);
    if (eof_) {
      if (start_ == buffer_.size()) return Next::End;
      return takeLine(line, buffer_.size(), buffer_.size());
    }
    if (!readBlock()) return fail(platform::lastError());
  }
}

ListFileReader::Next ListFileReader::takeLine(std::string& line, std::size_t end,
                                              std::size_t next) {
  std::string_view text(buffer_.data() + start_, end - start_);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.size() > options_.maxLength) return fail(0);
  line.assign(text);
  start_ = next;
  scanFrom_ = next;
  return Next::Line;
}

bool ListFileReader::readBlock() {
  buffer_.erase(0, start_);
  scanFrom_ -= start_;
  start_ = 0;
  const std::size_t used = buffer_.size();
  buffer_.resize(used + kBlockSize);
  const long got = file_.read(buffer_.data() + used, kBlockSize);
  buffer_.resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
  if (got < 0) return false;
  if (got == 0) eof_ = true;
  return true;
}

ListFileReader::Next ListFileReader::fail(int error) {
  failed_ = true;
  error_ = error;
  file_.close();
  return Next::Error;
}

}  // namespace pellux
