#include "core/text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellux {
namespace {

constexpr long long kMax = std::numeric_limits<long long>::max();
constexpr long long kMin = std::numeric_limits<long long>::min();

struct DecimalCase {
  std::string text;
  long long value;
};

TEST(ReadDecimal, Cases) {
  const std::vector<DecimalCase> cases = {
      {"", 0},
      {"0", 0},
      {"00", 0},
      {"42", 42},
      {"007", 7},
      {"  42", 42},
      {"\t\n\v\f\r 7", 7},
      {"+5", 5},
      {"-5", -5},
      {"12abc", 12},
      {"5 6", 5},
      {"abc", 0},
      {"- 5", 0},
      {"--5", 0},
      {"+-5", 0},
      {" +", 0},
      {"x12", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"-99999999999999999999999", kMin},
  };
  for (const DecimalCase& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(readDecimal(c.text), c.value);
  }
}

TEST(ParseByteRate, DigitsAndOneSuffix) {
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"0", 0},
      {"1", 1},
      {"1000", 1000},
      {"0010", 10},
      {"1k", 1024},
      {"512K", 512 * 1024},
      {"2m", 2 * 1024 * 1024},
      {"3M", 3 * 1024 * 1024},
      {"1g", 1024 * 1024 * 1024},
      {"5G", 5ull * 1024 * 1024 * 1024},
      {"0k", 0},
      {"18446744073709551615", kMax64},
      {"18446744073709551616", std::nullopt},
      {"17179869184g", std::nullopt},  // 2^34 GiB: past 64 bits
      {"17179869183g", 17179869183ull << 30},
      {"", std::nullopt},
      {"k", std::nullopt},
      {"1kb", std::nullopt},
      {"1kk", std::nullopt},
      {"1t", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {"1.5m", std::nullopt},
      {"1,000", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, rate] : cases) {
    SCOPED_TRACE("\"" + text + "\"");
    EXPECT_EQ(parseByteRate(text), rate);
  }
}

TEST(ReadDecimal, StopsAtAnEmbeddedNul) {
  EXPECT_EQ(readDecimal(std::string("12\0"
                                    "34",
                                    5)),
            12);
}

TEST(EqualsIgnoreCase, ComparesAsciiLettersOnly) {
  EXPECT_TRUE(equalsIgnoreCase("ILog", "ilog"));
  EXPECT_TRUE(equalsIgnoreCase("", ""));
  EXPECT_FALSE(equalsIgnoreCase("ilog", "ilo"));
  EXPECT_FALSE(equalsIgnoreCase("ilog", "ilogx"));
  // These differ only in the bit that tells upper from lower case letters.
  EXPECT_FALSE(equalsIgnoreCase("[", "{"));
  EXPECT_FALSE(equalsIgnoreCase("\xc9", "\xe9"));
}

TEST(StartsWithIgnoreCase, Cases) {
  EXPECT_TRUE(startsWithIgnoreCase("FTP://host", "ftp://"));
  EXPECT_TRUE(startsWithIgnoreCase("Ftp://", "ftp://"));
  EXPECT_FALSE(startsWithIgnoreCase("ftp:/host", "ftp://"));
  EXPECT_FALSE(startsWithIgnoreCase("ftp", "ftp://"));
}

TEST(CutTo, AtAndBeyondTheLimit) {
  EXPECT_EQ(cutTo(std::string(255, 'a'), 255), std::string(255, 'a'));
  EXPECT_EQ(cutTo(std::string(256, 'a'), 255), std::string(255, 'a'));
  EXPECT_EQ(cutTo("", 255), "");
  EXPECT_TRUE(fitsIn(std::string(255, 'a'), 255));
  EXPECT_FALSE(fitsIn(std::string(256, 'a'), 255));
}

TEST(Decimal, WholeRange) {
  EXPECT_EQ(decimal(0), "0");
  EXPECT_EQ(decimal(4294967296ULL), "4294967296");
  EXPECT_EQ(decimal(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(signedDecimal(-1), "-1");
  EXPECT_EQ(signedDecimal(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

}  // namespace
}  // namespace pellux
