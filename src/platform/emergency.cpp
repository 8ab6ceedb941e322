#include "platform/emergency.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace pellux::emergency {
namespace {

// Enough for the client's three sockets plus whatever a test's in-process server opens.
constexpr std::size_t kSlotCount = 256;

static_assert(std::atomic<int>::is_always_lock_free, "the registry must be usable in a handler");
static_assert(std::atomic<long>::is_always_lock_free, "the registry must be usable in a handler");

// Each slot holds descriptor + 1, so the zero-initialised table is all free slots.
constinit std::array<std::atomic<int>, kSlotCount> slots{};

constinit std::atomic<int> logFd{-1};
constinit std::atomic<long> logOffset{0};

}  // namespace

void trackSocket(int fd) noexcept {
  if (fd < 0) return;
  for (auto& slot : slots) {
    int expected = 0;
    if (slot.compare_exchange_strong(expected, fd + 1)) return;
  }
  // A full table leaves the socket untracked: the handler then misses only this one.
}

void untrackSocket(int fd) noexcept {
  if (fd < 0) return;
  for (auto& slot : slots) {
    int expected = fd + 1;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void closeTrackedSockets() noexcept {
  for (auto& slot : slots) {
    const int stored = slot.exchange(0);
    if (stored > 0) platform::closeSocket(stored - 1);
  }
}

void setLog(int fd, long zoneOffsetSeconds) noexcept {
  logOffset.store(zoneOffsetSeconds);
  logFd.store(fd < 0 ? -1 : fd);
}

int logDescriptor() noexcept { return logFd.load(); }

long logZoneOffset() noexcept { return logOffset.load(); }

namespace {
std::atomic<int> pendingFd{-1};
std::atomic<const char*> pendingData{nullptr};
std::atomic<std::size_t> pendingLength{0};
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
}  // namespace

void setPendingData(int fd, const char* data) noexcept {
  pendingLength.store(0);
  pendingData.store(data);
  pendingFd.store(fd);
}

void setPendingLength(std::size_t length) noexcept { pendingLength.store(length); }

void clearPendingData() noexcept {
  pendingFd.store(-1);
  pendingLength.store(0);
  pendingData.store(nullptr);
}

void writePendingData() noexcept {
  const int fd = pendingFd.load();
  const char* data = pendingData.load();
  const std::size_t length = pendingLength.load();
  if (fd != -1 && data != nullptr && length > 0) writeRaw(fd, std::string_view(data, length));
}

void writeRaw(int fd, std::string_view text) noexcept {
  if (fd < 0) return;
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// Days since 1970-01-01 to the proleptic Gregorian date (Howard Hinnant's civil_from_days).
CivilDate civilFromDays(std::int64_t days) noexcept {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
  return {year, month, day};
}

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) noexcept {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

void putTwo(char* out, unsigned value, char leadingZero) noexcept {
  out[0] = value >= 10 ? static_cast<char>('0' + value / 10) : leadingZero;
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void formatCalendarTime(std::time_t time, long zoneOffsetSeconds, char out[24]) noexcept {
  static constexpr char kWeekdays[] = "SunMonTueWedThuFriSat";
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

  const std::int64_t local = static_cast<std::int64_t>(time) + zoneOffsetSeconds;
  const std::int64_t days = floorDiv(local, 86400);
  const auto secondOfDay = static_cast<unsigned>(local - days * 86400);
  const CivilDate date = civilFromDays(days);
  // 1970-01-01 was a Thursday.
  const auto weekday = static_cast<unsigned>(((days % 7) + 11) % 7);

  for (int i = 0; i < 3; ++i) {
    out[i] = kWeekdays[weekday * 3 + i];
    out[4 + i] = kMonths[(date.month - 1) * 3 + i];
  }
  out[3] = ' ';
  out[7] = ' ';
  putTwo(out + 8, date.day, ' ');
  out[10] = ' ';
  putTwo(out + 11, secondOfDay / 3600, '0');
  out[13] = ':';
  putTwo(out + 14, secondOfDay / 60 % 60, '0');
  out[16] = ':';
  putTwo(out + 17, secondOfDay % 60, '0');
  out[19] = ' ';
  // The field has room for four digits; years outside 0..9999 keep their last four.
  std::int64_t year = date.year % 10000;
  if (year < 0) year += 10000;
  for (int i = 23; i >= 20; --i) {
    out[i] = static_cast<char>('0' + year % 10);
    year /= 10;
  }
}

void writeLogEntry(std::string_view message) noexcept {
  const int fd = logDescriptor();
  if (fd < 0) return;
  constexpr std::string_view kOpen = "[";
  constexpr std::string_view kClose = "] - ";
  const std::string_view newline = platform::textNewline();
  char line[512];
  char* end = line;
  auto put = [&end](std::string_view piece) {
    std::memcpy(end, piece.data(), piece.size());
    end += piece.size();
  };
  put(kOpen);
  formatCalendarTime(std::time(nullptr), logZoneOffset(), end);
  end += 24;
  put(kClose);
  if (static_cast<std::size_t>(line + sizeof line - end) >= message.size() + newline.size()) {
    put(message);
    put(newline);
    writeRaw(fd, std::string_view(line, static_cast<std::size_t>(end - line)));
    return;
  }
  // Too long for the stack buffer: the same bytes in three writes.
  writeRaw(fd, std::string_view(line, static_cast<std::size_t>(end - line)));
  writeRaw(fd, message);
  writeRaw(fd, newline);
}

}  // namespace pellux::emergency
