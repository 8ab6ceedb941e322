#pragma once
// Retrying calls that a signal interrupted, for the builds whose calls can be interrupted.
// Each caller says how it recognises an interruption: errno for files, the build's socket
// error number for sockets.
#include <cstddef>

namespace pellux::platform::shared {

/// Repeats a write-like call until everything is out; false on the first error that is not
/// an interruption.
template <typename WriteCall, typename Interrupted>
bool writeFully(const char* data, std::size_t length, WriteCall call, Interrupted interrupted) {
  while (length > 0) {
    const auto written = call(data, length);
    if (written < 0) {
      if (interrupted()) continue;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

/// Repeats a call while it fails with an interruption; its first other result.
template <typename Call, typename Interrupted>
auto retryInterrupted(Call call, Interrupted interrupted) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || !interrupted()) return result;
  }
}

}  // namespace pellux::platform::shared
