#pragma once
// Captures what the process writes to standard output while alive. The console writes through
// C stdio, so the capture swaps file descriptor 1 itself and sees exactly the bytes a user would.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

namespace pellux::test {

class StdoutCapture {
 public:
  StdoutCapture() : file_(std::tmpfile()) {
    std::fflush(stdout);
    saved_ = duplicate(1);
    if (file_ != nullptr) duplicateOnto(fileNumber(file_), 1);
  }
  ~StdoutCapture() {
    std::fflush(stdout);
    duplicateOnto(saved_, 1);
    closeNumber(saved_);
    if (file_ != nullptr) std::fclose(file_);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  /// Everything written so far, including what stdio still buffered.
  std::string text() const {
    std::fflush(stdout);
    std::string bytes;
    if (file_ == nullptr) return bytes;
    // Both descriptors share one file offset: read from the start, then leave it at the end
    // so that later writes append.
    std::fseek(file_, 0, SEEK_SET);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      bytes.append(buffer, n);
    }
    std::fseek(file_, 0, SEEK_END);
    return bytes;
  }

 private:
#ifdef _WIN32
  static int duplicate(int fd) { return ::_dup(fd); }
  static void duplicateOnto(int from, int to) { ::_dup2(from, to); }
  static void closeNumber(int fd) { ::_close(fd); }
  static int fileNumber(std::FILE* file) { return ::_fileno(file); }
#else
  static int duplicate(int fd) { return ::dup(fd); }
  static void duplicateOnto(int from, int to) { ::dup2(from, to); }
  static void closeNumber(int fd) { ::close(fd); }
  static int fileNumber(std::FILE* file) { return ::fileno(file); }
#endif

  std::FILE* file_;
  int saved_ = -1;
};

}  // namespace pellux::test
