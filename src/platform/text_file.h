#pragma once
// Small local files written whole: a result file, a response file, the failure file.
#include <functional>
#include <span>
#include <string>

#include "platform/platform.h"

namespace pellux::platform {

/// How writing a small text file ended.
struct TextFileWrite {
  enum class Failure { None, Open, Write };
  Failure failure = Failure::None;
  int error = 0;  ///< the system error number of the step that failed

  explicit operator bool() const { return failure == Failure::None; }
};

/// Creates or truncates the file and writes each line followed by the text-mode line end. A
/// close that reports an error counts as a failed write: the last lines may be lost with it.
TextFileWrite writeTextFile(const std::string& path, std::span<const std::string> lines);
/// The same for content that `fill` writes once the file is open; `fill` returns false when a
/// write failed (errno kept).
TextFileWrite fillTextFile(const std::string& path, const std::function<bool(File&)>& fill);

}  // namespace pellux::platform
