#pragma once
// The one reader for every line-oriented input file: command files, list files and the
// command lists of rcmd, dpcmd and dgcmd.
#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace pellux {

class ListFileReader {
 public:
  struct Options {
    std::size_t maxLength = 1022;     ///< a longer line is a read error
    bool trimAndSkipComments = true;  ///< strip leading blanks/tabs; skip empty and "#" lines
  };
  enum class Next { Line, End, Error };

  explicit ListFileReader(Options options) : options_(options) {}
  ListFileReader() : ListFileReader(Options{}) {}

  /// False when the file cannot be opened; error() then holds the error number.
  bool open(const std::string& path);
  /// The next line without its LF and one CR before it (also at the end of a last line
  /// without LF). Error for an over-long line (error() 0) or an input error (error() the
  /// error number); after an Error every call gives Error again.
  Next next(std::string& line);
  int error() const { return error_; }

 private:
  Next nextRaw(std::string& line);
  Next takeLine(std::string& line, std::size_t end, std::size_t next);
  bool readBlock();
  Next fail(int error);

  Options options_;
  platform::File file_;
  std::string buffer_;
  std::size_t start_ = 0;     ///< first byte of the pending line
  std::size_t scanFrom_ = 0;  ///< where the search for the next LF goes on
  bool eof_ = false;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace pellux
