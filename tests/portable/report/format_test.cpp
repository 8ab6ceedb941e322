#include "report/format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "report/messages.h"

namespace pellux {
namespace {

using test::CoutCapture;

const std::string kBack(12, '\b');

/// What one redraw writes: twelve backspaces and the count right-aligned in 12 columns.
std::string field(const std::string& digits) {
  return kBack + std::string(digits.size() < 12 ? 12 - digits.size() : 0, ' ') + digits;
}

TEST(FormatCount, GroupsInThreesFromTheRight) {
  struct Case {
    std::uint64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {1, "1"},
      {12, "12"},
      {999, "999"},
      {1000, "1,000"},
      {10000, "10,000"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {1234567, "1,234,567"},
      {4294967295u, "4,294,967,295"},
      {4294967296u, "4,294,967,296"},
      {std::uint64_t{1} << 40, "1,099,511,627,776"},
      {18446744073709551615u, "18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(formatCount(c.value), c.text);
  }
}

TEST(StatusDisplay, StartWritesLabelBlankFieldAndZero) {
  CoutCapture out;
  StatusDisplay display(true, report_text::kBytesReceivedLabel, 10240);
  EXPECT_EQ(out.text(), "Bytes received:             " + std::string(12, ' ') + kBack +
                            std::string(11, ' ') + "0");
}

TEST(StatusDisplay, RedrawsAtEachThresholdAndFinishesWithTheTotal) {
  CoutCapture out;
  StatusDisplay display(true, report_text::kBytesSentLabel, 10240);
  const std::string start = out.text();
  for (const std::uint64_t count : {10240u, 20480u, 25000u}) display.update(count);
  display.finish(25000);
  EXPECT_EQ(out.text().substr(start.size()),
            field("10,240") + field("20,480") + field("25,000") + "\n");
}

TEST(StatusDisplay, ResumedCountRedrawsOncePerBlockUntilTheThresholdCatchesUp) {
  CoutCapture out;
  StatusDisplay display(true, report_text::kBytesReceivedLabel, 1000);
  const std::string start = out.text();
  std::string expected;
  // Resumed at 5000, blocks of 100: thresholds 1000 ... 5000 are passed one per block.
  for (std::uint64_t count = 5100; count <= 5700; count += 100) {
    display.update(count);
    if (count <= 5500) expected += field(formatCount(count));
  }
  EXPECT_EQ(out.text().substr(start.size()), expected);
}

TEST(StatusDisplay, ZeroBytesShowsZeroTwice) {
  CoutCapture out;
  StatusDisplay display(true, report_text::kUserBytesSentLabel, 10240);
  display.finish(0);
  EXPECT_EQ(out.text(),
            "Bytes sent:             " + std::string(12, ' ') + field("0") + field("0") + "\n");
}

TEST(StatusDisplay, WideCountsAreWrittenInFull) {
  CoutCapture out;
  StatusDisplay display(true, report_text::kBytesSentLabel, 1);
  const std::string start = out.text();
  display.update(1000000000);
  display.update(std::uint64_t{5} << 32);
  EXPECT_EQ(out.text().substr(start.size()), kBack + "1,000,000,000" + kBack + "21,474,836,480");
}

TEST(StatusDisplay, DisabledWritesNothing) {
  CoutCapture out;
  StatusDisplay display(false, report_text::kBytesSentLabel, 1);
  display.update(100);
  display.finish(100);
  EXPECT_EQ(out.text(), "");
}

std::string printfTwoDecimals(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

TEST(TwoDecimals, Texts) {
  struct Case {
    double value;
    std::string text;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, "0.00"},
      {-0.0, "-0.00"},
      {0.004, "0.00"},
      {-0.001, "-0.00"},
      {0.125, "0.12"},  // exact ties go to the even hundredth
      {0.375, "0.38"},
      {2.625, "2.62"},
      {0.005, "0.01"},  // just above the tie in binary
      {1.005, "1.00"},  // just below it
      {0.995, "0.99"},
      {9.999, "10.00"},
      {99.995, "100.00"},
      {1234.5, "1234.50"},
      {-1.0, "-1.00"},
      {5e-324, "0.00"},
      {9007199254740991.0, "9007199254740991.00"},
      {1e300, printfTwoDecimals(1e300)},
      {infinity, "inf"},
      {-infinity, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(twoDecimals(c.value), c.text) << c.text;
}

TEST(TwoDecimals, AgreesWithPrintf) {
  std::vector<double> values;
  // Elapsed times as the clock gives them: differences of millisecond readings of the epoch.
  const double start = 1766400000.0;
  for (int millis = 0; millis < 100000; millis += 7)
    values.push_back((start + millis / 1000.0) - start);
  // Eighths hold every exact tie; 1024ths lie near them.
  for (int n = -4000; n < 4000; ++n) {
    values.push_back(n / 8.0);
    values.push_back(n / 1024.0);
  }
  // Any mantissa, either sign, magnitudes from 2^-30 up to the whole numbers near 2^60.
  std::mt19937_64 random(15);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t bits = random();
    const std::uint64_t exponent = 1023 - 30 + (bits >> 52) % 90;
    values.push_back(std::bit_cast<double>((bits & 0x800FFFFFFFFFFFFFu) | exponent << 52));
  }
  for (const double value : values) {
    ASSERT_EQ(twoDecimals(value), printfTwoDecimals(value)) << std::bit_cast<std::uint64_t>(value);
  }
}

TEST(CompletionLine, Texts) {
  struct Case {
    std::uint64_t bytes;
    double seconds;
    const char* line;
  };
  const Case cases[] = {
      {0, 0.0, "Transfer complete - 0 bytes in 0.01 seconds (0 bytes/sec)."},
      {12345, 0.0, "Transfer complete - 12,345 bytes in 0.01 seconds (1,234,500 bytes/sec)."},
      {1000, 2.5, "Transfer complete - 1,000 bytes in 2.50 seconds (400 bytes/sec)."},
      {1, 3.0, "Transfer complete - 1 bytes in 3.00 seconds (0 bytes/sec)."},
      {25000, 0.125, "Transfer complete - 25,000 bytes in 0.12 seconds (200,000 bytes/sec)."},
      // The rate is the whole 64-bit value, not its low 32 bits.
      {10000000000u, 1.0,
       "Transfer complete - 10,000,000,000 bytes in 1.00 seconds (10,000,000,000 bytes/sec)."},
      {5, -1.0, "Transfer complete - 5 bytes in -1.00 seconds (0 bytes/sec)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(completionLine(c.bytes, c.seconds), c.line);
  }
}

TEST(CompletionLine, UnderTheClockResolutionTheRateIsExactlyAHundredTimesTheBytes) {
  for (std::uint64_t bytes = 1; bytes < 5000; ++bytes) {
    const std::string line = completionLine(bytes, 0.0);
    const std::string rate = " (" + formatCount(bytes * 100) + " bytes/sec).";
    ASSERT_EQ(line.substr(line.size() - rate.size()), rate) << bytes;
  }
}

}  // namespace
}  // namespace pellux
