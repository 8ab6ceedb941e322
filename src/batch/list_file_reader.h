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
    std::size_t maxLength = 1022;  ///< a longer line is a read error
    bool trimAndSkipComments = true;  ///< strip leading blanks/tabs; skip empty and "#" lines
  };
  enum class Next { Line, End, Error };

  explicit ListFileReader(Options options) : options_(options) {}
  ListFileReader() : ListFileReader(Options{}) {}

  /// False when the file cannot be opened; error() then holds the error number.
  bool open(const std::string& path);
  /// The next line without its LF and one CR before it. Error for an over-long line
  /// (error() 0 unless the system reported one) or an input error.
  Next next(std::string& line);
  int error() const { return error_; }

 private:
  Options options_;
  platform::File file_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

}  // namespace pellux
