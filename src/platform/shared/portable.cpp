// The definitions every build shares: standard C++ only, on top of the build's own calls.
#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/platform.h"

namespace pellux::platform {

std::uint64_t localFileSize(const std::string& path) {
  const auto status = fileStatus(path);
  return status ? status->size : 0;
}

// Rounds up, so a wait of this length does not end before the deadline: 2.1 seconds left give 3,
// exactly 2.0 give 2.
std::uint32_t secondsUntil(double deadline) {
  const double left = deadline - nowSeconds();
  // Written as a negation so that NaN, too, gives 0 instead of reaching the cast.
  if (!(left > 0)) return 0;
  if (left >= 4294967295.0) return 4294967295u;
  const auto whole = static_cast<std::uint32_t>(left);
  return whole < left ? whole + 1 : whole;
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Frees the descriptor held so far, which the assignment below would otherwise leak.
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() { close(); }

std::time_t makeLocalStandardTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm broken{};
  broken.tm_year = year - 1900;
  broken.tm_mon = month - 1;
  broken.tm_mday = day;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
  // Zero says the fields are standard time, so a summer date is not read as daylight-saving time.
  broken.tm_isdst = 0;
  return std::mktime(&broken);
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace pellux::platform
