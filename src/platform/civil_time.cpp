#include "platform/civil_time.h"

namespace pellux::platform::civil {
namespace {

// Rounds down for a positive divisor, so the second before 1970 belongs to day -1 and leaves 86399
// (23:59:59), not a negative second of the day.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) noexcept {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

void putTwo(char* out, unsigned value, char leadingZero) noexcept {
  out[0] = value >= 10 ? static_cast<char>('0' + value / 10) : leadingZero;
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

// Howard Hinnant's civil_from_days.
CivilDate civilFromDays(std::int64_t days) noexcept {
  // Counting from 0000-03-01 puts the leap day at the end of a year. Day 0 becomes 719468: era 4,
  // day of era 135080, year of era 369, day of year 306, month index 10, hence 1 January 1970.
  days += 719468;
  // Division truncates toward zero, so negative values are lowered first: -1 falls in era -1 as
  // day 146096.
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

// Fills exactly out[0] to out[23] and adds no terminating zero.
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
  // The remainder keeps the sign of the year: -1 stays -1 and becomes 9999 here, so the digits
  // below are never negative.
  if (year < 0) year += 10000;
  for (int i = 23; i >= 20; --i) {
    out[i] = static_cast<char>('0' + year % 10);
    year /= 10;
  }
}

}  // namespace pellux::platform::civil
