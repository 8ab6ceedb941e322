// Text, time and process services under the same contract in every build.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/civil_time.h"
#include "platform/emergency.h"
#include "platform/platform.h"
#include "scratch_dir.h"

namespace pellux::platform {
namespace {

TEST(ContractText, EqualsIgnoreCase) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"PASV", "pasv", true},
      {"", "", true},
      {"YeS", "yEs", true},
      {"pas", "pasv", false},
      {"pasv", "pas", false},
      {"yes", "yet", false},
      {"a", "", false},
      {std::string_view("a\0b", 3), std::string_view("A\0c", 3), false},
      // Only ASCII letters fold: not their neighbours one case bit away, nor Latin-1 letters.
      {"AZ", "az", true},
      {"@[\\]^", "`{|}~", false},
      {"\xC9", "\xE9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(equalsIgnoreCase(c.a, c.b), c.equal);
  }
}

TEST(ContractSleep, MillisecondsAndOneSecondAreHonoured) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  sleepMilliseconds(0);
  sleepMilliseconds(-5);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
  start = Clock::now();
  sleepMilliseconds(120);
  auto slept = Clock::now() - start;
  EXPECT_GE(slept, std::chrono::milliseconds(110));
  EXPECT_LT(slept, std::chrono::seconds(2));
  start = Clock::now();
  sleepOneSecond();
  slept = Clock::now() - start;
  EXPECT_GE(slept, std::chrono::milliseconds(990));
  EXPECT_LT(slept, std::chrono::seconds(3));
}

TEST(ContractShell, AvailableAndZeroForSuccess) {
  ASSERT_TRUE(shellAvailable());
  EXPECT_EQ(runShellCommand("exit 0"), 0);
  EXPECT_NE(runShellCommand("exit 1"), 0);
}

TEST(ContractEnvironment, PresentAndMissing) {
  ::setenv("PELLUX_CONTRACT_VALUE", "42", 1);
  EXPECT_EQ(environment("PELLUX_CONTRACT_VALUE"), std::string("42"));
  ::unsetenv("PELLUX_CONTRACT_VALUE");
  EXPECT_EQ(environment("PELLUX_CONTRACT_VALUE"), std::nullopt);
}

TEST(ContractClock, NowSecondsIsWallClockWithMilliseconds) {
  const double now = nowSeconds();
  EXPECT_NEAR(now, static_cast<double>(std::time(nullptr)), 2.0);
  const double millis = now * 1000.0;
  EXPECT_NEAR(millis, std::round(millis), 0.01);
}

TEST(ContractClock, SecondsUntilRoundsUpAndIsZeroOncePassed) {
  struct Case {
    double fromNow;
    std::uint32_t seconds;
  };
  // The clock moves by milliseconds at most between the two readings, so whole offsets stay put.
  const Case cases[] = {{-5.0, 0}, {0.0, 0},     {0.3, 1},           {1.0, 1},
                        {2.5, 3},  {59.999, 60}, {1e12, 4294967295u}};
  for (const Case& c : cases) {
    EXPECT_EQ(secondsUntil(nowSeconds() + c.fromNow), c.seconds) << c.fromNow;
  }
  EXPECT_EQ(secondsUntil(std::nan("")), 0u);
}

class ContractZoneTest : public ::testing::Test {
 protected:
  // US Eastern with its summer time; every build's runtime reads this form of TZ.
  void SetUp() override { ::setenv("TZ", "EST5EDT", 1); }
  void TearDown() override {
    ::unsetenv("TZ");
    standardZoneOffsetSeconds();
  }
};

TEST_F(ContractZoneTest, OffsetsWithAndWithoutSummerTime) {
  EXPECT_EQ(standardZoneOffsetSeconds(), -5 * 3600);
  EXPECT_EQ(localZoneOffsetSeconds(978350400), -5 * 3600);  // January 2001
  // July 2001: an hour more wherever the runtime applies the zone's summer rule (wine's
  // Windows runtime does not); the builds' own tests pin the value down.
  const std::time_t july = 994000000;
  const bool summer = std::localtime(&july)->tm_isdst > 0;
  EXPECT_EQ(localZoneOffsetSeconds(july), (summer ? -4 : -5) * 3600);
}

TEST_F(ContractZoneTest, MakeLocalStandardTimeIgnoresSummerTime) {
  standardZoneOffsetSeconds();
  EXPECT_EQ(makeLocalStandardTime(2001, 1, 1, 12, 0, 0), 978368400);
  EXPECT_EQ(makeLocalStandardTime(2001, 7, 1, 12, 0, 0), 994006800);
  EXPECT_EQ(makeLocalStandardTime(2000, 13, 1, 12, 0, 0), 978368400);
}

TEST(ContractEmergencyLog, EntriesEndInTheBuildsTextLineEnd) {
  test::ScratchDir dir;
  File file = File::openWrite(dir.file("log"), OpenMode::Append);
  emergency::setLog(file.get(), 0);
  const std::time_t before = std::time(nullptr);
  emergency::writeLogEntry("User abort.");
  emergency::setLog(-1, 0);
  ASSERT_TRUE(file.close());

  char stamp[24];
  platform::civil::formatCalendarTime(before, 0, stamp);
  const std::string content = dir.read("log");
  ASSERT_EQ(content.size(), 1 + 24 + 4 + 11 + textNewline().size());
  EXPECT_EQ(content.substr(0, 11), "[" + std::string(stamp, 10));
  EXPECT_EQ(content.substr(25), "] - User abort." + std::string(textNewline()));
}

}  // namespace
}  // namespace pellux::platform
