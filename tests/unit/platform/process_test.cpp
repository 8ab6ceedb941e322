/*
 * Checks the platform layer's small system services as the Linux build provides them: text
 * comparison, build limits, shell, environment, sleep, clock, zone offsets and abort signals. The
 * tests call the free functions directly and compare the results with fixed values or with the C
 * library's own answer. The zone tests share a fixture that fixes TZ and removes it again. The
 * signal test forks for each signal, so that the child dies and the parent reads the outcome from
 * its exit status.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

namespace pellux::platform {
namespace {

TEST(PlatformText, EqualsIgnoreCase) {
  EXPECT_TRUE(equalsIgnoreCase("PASV", "pasv"));
  EXPECT_TRUE(equalsIgnoreCase("", ""));
  EXPECT_FALSE(equalsIgnoreCase("pas", "pasv"));
  EXPECT_FALSE(equalsIgnoreCase("yes", "yet"));
}

TEST(BuildFacts, LinuxValues) {
  EXPECT_EQ(pathLimit(), 4095u);
  EXPECT_EQ(failureFileLimit(), 4095u);
  EXPECT_EQ(textNewline(), "\n");
  EXPECT_EQ(abortTrailer(), "\n\n");
}

TEST(PlatformShell, ReturnsTheRawWaitStatus) {
  ASSERT_TRUE(shellAvailable());
  EXPECT_EQ(runShellCommand("true"), 0);
  // The wait status holds the exit code in its second byte, so 3 arrives as 768; callers have to
  // decode it.
  EXPECT_EQ(runShellCommand("exit 3"), 3 * 256);
  EXPECT_EQ(runShellCommand("exit 255"), 255 * 256);
}

TEST(PlatformEnvironment, PresentEmptyAndMissing) {
  ::setenv("PELLUX_TEST_VALUE", "", 1);
  // A variable set to nothing is present and yields an empty string. Only an unset one yields
  // nullopt.
  EXPECT_EQ(environment("PELLUX_TEST_VALUE"), std::string());
  ::setenv("PELLUX_TEST_VALUE", "42", 1);
  EXPECT_EQ(environment("PELLUX_TEST_VALUE"), std::string("42"));
  ::unsetenv("PELLUX_TEST_VALUE");
  EXPECT_EQ(environment("PELLUX_TEST_VALUE"), std::nullopt);
}

TEST(PlatformSleep, MillisecondsAreHonoured) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  sleepMilliseconds(0);
  sleepMilliseconds(-5);
  // Zero and negative times both return at once; the two calls share this one bound.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(20));
  start = Clock::now();
  sleepMilliseconds(120);
  const auto slept = Clock::now() - start;
  EXPECT_GE(slept, std::chrono::milliseconds(120));
  EXPECT_LT(slept, std::chrono::seconds(2));
}

TEST(PlatformClock, NowSecondsIsWallClockWithMilliseconds) {
  const double now = nowSeconds();
  EXPECT_NEAR(now, static_cast<double>(std::time(nullptr)), 2.0);
  // Truncated to whole milliseconds.
  const double millis = now * 1000.0;
  // Near 1.7 billion seconds a double moves in steps of about 0.0000002, so a tolerance of 0.01 ms
  // forgives the rounding but not a real fraction.
  EXPECT_NEAR(millis, std::round(millis), 0.01);
}

class PlatformZoneTest : public ::testing::Test {
 protected:
  // A POSIX rule: five hours west of UTC, with summer time from the second Sunday in March to the
  // first in November. It makes the results independent of the host's zone.
  void SetUp() override { ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1); }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
};

TEST_F(PlatformZoneTest, StandardOffsetLeavesSummerTimeOut) {
  // Offsets are seconds east of UTC, hence negative here: -18000 in standard time and -14400 in
  // summer.
  EXPECT_EQ(standardZoneOffsetSeconds(), -5 * 3600);
  EXPECT_EQ(localZoneOffsetSeconds(994000000), -4 * 3600);  // July 2001
  EXPECT_EQ(localZoneOffsetSeconds(978350400), -5 * 3600);  // January 2001
}

TEST_F(PlatformZoneTest, MakeLocalStandardTimeIgnoresSummerTime) {
  standardZoneOffsetSeconds();
  // 2001-01-01 12:00 EST is 17:00 UTC; 2001-07-01 12:00 EST is 17:00 UTC, not 16:00.
  EXPECT_EQ(makeLocalStandardTime(2001, 1, 1, 12, 0, 0), 978368400);
  // With the summer offset this would come out an hour earlier, as 994003200.
  EXPECT_EQ(makeLocalStandardTime(2001, 7, 1, 12, 0, 0), 994006800);
  // Fields out of range are normalised: month 13 is January of the next year.
  EXPECT_EQ(makeLocalStandardTime(2000, 13, 1, 12, 0, 0), 978368400);
}

}  // namespace
}  // namespace pellux::platform

namespace pellux::platform {
namespace {

// _exit may be called in a signal handler and skips the exit handlers inherited from the test
// runner. The status names the signal: SIGINT, 2, gives 102.
extern "C" void exitWithSignalNumber(int signal) { ::_exit(100 + signal); }

TEST(AbortHandler, RegisteredForInterruptTerminationAndQuit) {
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(signal);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      installAbortHandler(exitWithSignalNumber);
      ::raise(signal);
      ::_exit(1);  // the handler did not run
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A signal that was not registered kills the child by its default action and is caught here.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 100 + signal);
  }
}

}  // namespace
}  // namespace pellux::platform
