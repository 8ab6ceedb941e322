// The Windows and OS/2 builds' shared definitions: only standard C++ here, so one file serves
// both runtimes. The Linux build has its own; what all three share is in portable.cpp.
#include "platform/shared/runtime_common.h"

#include <chrono>

#include "platform/platform.h"

namespace pellux::platform {

namespace shared {

bool equalsIgnoreCaseWith(int (*compare)(const char*, const char*), std::string_view a,
                          std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::string left(a);
  const std::string right(b);
  if (compare(left.c_str(), right.c_str()) != 0) return false;
  const std::size_t zero = left.find('\0');
  return zero == std::string::npos || left.substr(zero) == right.substr(zero);
}

}  // namespace shared

// ---- Socket to file: neither build has it, every download copies --------------------------------

SocketToFile::SocketToFile(SocketToFile&&) noexcept {}
SocketToFile& SocketToFile::operator=(SocketToFile&&) noexcept { return *this; }
SocketToFile::~SocketToFile() = default;
void SocketToFile::close() noexcept {}
SocketToFile SocketToFile::open(int) { return SocketToFile(); }
long SocketToFile::move(int, std::size_t) { return -1; }

double nowSeconds() {
  using namespace std::chrono;
  const auto millis = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<double>(millis) / 1000.0;
}

std::string dottedAddress(std::uint32_t address) {
  // The address is in network byte order: its first byte in memory is the first number.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

}  // namespace pellux::platform
