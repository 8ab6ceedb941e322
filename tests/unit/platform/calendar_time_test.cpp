// The signal-safe calendar text must equal what the C library prints for the same instant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/civil_time.h"
#include "platform/platform.h"

namespace pellux {
namespace {

// The formatter fills exactly 24 characters, and the array has no room for a terminator, so the
// string is built with an explicit length.
std::string formatted(std::time_t time, long offset) {
  char out[24];
  platform::civil::formatCalendarTime(time, offset, out);
  return std::string(out, sizeof out);
}

// %e pads a one-digit day with a blank, where %d would give a zero.
std::string libraryUtc(std::time_t time) {
  std::tm broken{};
  gmtime_r(&time, &broken);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &broken);
  return text;
}

struct Instant {
  const char* name;
  std::time_t time;
};

// The instants sit on the edges of the calendar rules: 1900 and 2100 are no leap years but 2000
// is, and 2147483648 is one more than a signed 32-bit time can hold. The single-digit day works
// out as 9 January 2001, 01:02:03.
constexpr Instant kInstants[] = {
    {"epoch", 0},
    {"second before epoch", -1},
    {"a day before epoch", -86400},
    {"1900-03-01", -2203891200},
    {"end of 1999", 946684799},
    {"start of 2000", 946684800},
    {"leap day 2000", 951782400},
    {"last second of leap day 2000", 951868799},
    {"leap day 2004 noon", 1078056000},
    {"no leap day 2100: Mar 1", 4107542400},
    {"single-digit day", 978307200 + 8 * 86400 + 3723},
    {"2038 rollover", 2147483648LL},
    {"end of 9999", 253402300799LL},
    {"a Sunday", 1700352000},
};

TEST(CalendarTime, MatchesTheLibraryInUtc) {
  for (const auto& instant : kInstants) {
    SCOPED_TRACE(instant.name);
    EXPECT_EQ(formatted(instant.time, 0), libraryUtc(instant.time));
  }
}

TEST(CalendarTime, AppliesTheZoneOffsetAcrossDayAndYearBoundaries) {
  struct Case {
    std::time_t time;
    long offset;
  };
  const Case cases[] = {{946684799, 3600}, {946684800, -3600}, {951868799, 1},
                        {0, -5 * 3600},    {0, 14 * 3600},     {1700000000, 19800}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.time) + " at " + std::to_string(c.offset));
    // Local text is the UTC text of the shifted instant. The last second of 1999 with offset 3600
    // reads 00:59:59 on 1 January 2000.
    EXPECT_EQ(formatted(c.time, c.offset), libraryUtc(c.time + c.offset));
  }
}

TEST(CalendarTime, LocalStampEqualsAsctimeInASummerTimeZone) {
  ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  ::tzset();
  // A winter time, a summer time, the second at which the clocks go forward on 10 March 2024
  // (07:00 UTC), and two hours later.
  for (const std::time_t time : {std::time_t{978352496}, std::time_t{994000000},
                                 std::time_t{1710054000}, std::time_t{1710054000 + 7200}}) {
    SCOPED_TRACE(time);
    std::tm broken{};
    localtime_r(&time, &broken);
    char text[64];
    asctime_r(&broken, text);
    // asctime_r ends its text with a newline as the 25th character, so only 24 are compared.
    EXPECT_EQ(formatted(time, platform::localZoneOffsetSeconds(time)), std::string(text, 24));
  }
  ::unsetenv("TZ");
  ::tzset();
}

TEST(CalendarTime, PadsTheDayWithABlank) {
  EXPECT_EQ(formatted(978350400, 0), "Mon Jan  1 12:00:00 2001");
}

}  // namespace
}  // namespace pellux
