// The Windows and OS/2 builds' shared definitions: only standard C++ here, so one file serves
// both runtimes. The Linux build has its own.
#include "platform/shared/runtime_common.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <utility>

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

std::string reverseTextWith(char* (*reverse)(char*), std::string_view text) {
  std::string reversed(text);
  reverse(reversed.data());
  return reversed;
}

}  // namespace shared

std::uint64_t localFileSize(const std::string& path) {
  const auto status = fileStatus(path);
  return status ? status->size : 0;
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() { close(); }

double nowSeconds() {
  using namespace std::chrono;
  const auto millis = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<double>(millis) / 1000.0;
}

std::time_t makeLocalStandardTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm broken{};
  broken.tm_year = year - 1900;
  broken.tm_mon = month - 1;
  broken.tm_mday = day;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
  broken.tm_isdst = 0;
  return std::mktime(&broken);
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string dottedAddress(std::uint32_t address) {
  // The address is in network byte order: its first byte in memory is the first number.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

}  // namespace pellux::platform
