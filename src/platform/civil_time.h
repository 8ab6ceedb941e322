#pragma once
// Calendar arithmetic without the C library's time functions: none of them may run inside a
// signal handler, and the Windows and OS/2 runtimes have no offset field in struct tm (the
// difference of a time's local and UTC fields is the zone offset).
#include <cstdint>
#include <ctime>

namespace pellux::platform::civil {

/// Days from 1970-01-01 to a proleptic Gregorian date (month 1..12).
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;  ///< 1..12
  unsigned day;    ///< 1..31
};
/// The proleptic Gregorian date of a count of days from 1970-01-01. Async-signal-safe.
CivilDate civilFromDays(std::int64_t days) noexcept;

/// Seconds since the epoch of broken-down time fields read as UTC.
inline std::int64_t secondsOf(const std::tm& fields) {
  const std::int64_t days =
      daysFromCivil(std::int64_t{fields.tm_year} + 1900, static_cast<unsigned>(fields.tm_mon + 1),
                    static_cast<unsigned>(fields.tm_mday));
  return days * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

/// Formats the 24-character calendar text ("Mon Jan  1 12:00:00 2001") of a time shifted by
/// the zone offset. Async-signal-safe. Writes 24 characters to out.
void formatCalendarTime(std::time_t time, long zoneOffsetSeconds, char out[24]) noexcept;

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(daysFromCivil(2000, 3, 1) == 11017);
static_assert(daysFromCivil(1969, 12, 31) == -1);

}  // namespace pellux::platform::civil
