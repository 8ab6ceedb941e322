#include "report/session_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../platform/temp_dir.h"
#include "platform/civil_time.h"
#include "platform/emergency.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/output_capture.h"
#include "support/stdout_capture.h"

namespace pellux {
namespace {

const std::string kSeparator(60, '-');

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SessionLogTest : public ::testing::Test {
 protected:
  std::string read() const { return dir_.read("session.log"); }
  std::vector<std::string> lines() const { return linesOf(read()); }

  /// A time-stamped line: "[", a local calendar time taken during the test, "] - ", message.
  void expectStamped(const std::string& line, const std::string& message) const {
    ASSERT_EQ(line.size(), 1 + 24 + 4 + message.size()) << line;
    EXPECT_EQ(line.substr(0, 1), "[");
    EXPECT_EQ(line.substr(25), "] - " + message);
    const std::string stamp = line.substr(1, 24);
    bool matched = false;
    for (std::time_t t = started_; t <= std::time(nullptr); ++t) {
      char expected[24];
      platform::civil::formatCalendarTime(t, platform::localZoneOffsetSeconds(t), expected);
      matched = matched || stamp == std::string(expected, sizeof expected);
    }
    EXPECT_TRUE(matched) << stamp;
  }

  test::TempDir dir_;
  std::string path_ = dir_.file("session.log");
  SessionLog log_{path_};
  std::time_t started_ = std::time(nullptr);
};

TEST_F(SessionLogTest, ARunWritesTheDocumentedLines) {
  ASSERT_TRUE(log_.open("ftp://user:[password]@host/dir"));
  EXPECT_TRUE(log_.entry("Logging in to server."));
  EXPECT_TRUE(log_.plainLine("Login successful."));
  EXPECT_TRUE(log_.separator());
  EXPECT_TRUE(log_.commandEntry("get:report.txt"));
  EXPECT_TRUE(log_.plainLine("Command execution successful."));
  EXPECT_TRUE(log_.separator());
  EXPECT_TRUE(log_.end());
  EXPECT_FALSE(log_.isOpen());

  const auto got = lines();
  ASSERT_EQ(got.size(), 12u) << read();
  expectStamped(got[0], "Log begginning for URL:");
  EXPECT_EQ(got[1], "ftp://user:[password]@host/dir");
  EXPECT_EQ(got[2], kSeparator);
  expectStamped(got[3], "Logging in to server.");
  EXPECT_EQ(got[4], "Login successful.");
  EXPECT_EQ(got[5], kSeparator);
  expectStamped(got[6], "Executing command:");
  EXPECT_EQ(got[7], "\"get:report.txt\"");
  EXPECT_EQ(got[8], "Command execution successful.");
  EXPECT_EQ(got[9], kSeparator);
  expectStamped(got[10], "End of session.");
  EXPECT_EQ(got[11], kSeparator);
  EXPECT_EQ(read().back(), '\n');
}

// A remote name like "x\r[<date>] - Command execution successful.\e[8m" must not forge a line.
TEST_F(SessionLogTest, ControlCharactersAreShownAndOnlyLineBreaksSeparateLines) {
  ASSERT_TRUE(log_.open("ftp://host/"));
  EXPECT_TRUE(
      log_.plainLine("x\r[Mon Jan  1 12:00:00 2001] - Command execution successful.\x1b[8m"));
  EXPECT_TRUE(log_.failureEntry(FailureCause::ServerReplyFailure, 550, "a\tb", "two\nlines"));
  const auto got = lines();
  ASSERT_EQ(got.size(), 8u) << read();
  EXPECT_EQ(got[3], "x\\x0d[Mon Jan  1 12:00:00 2001] - Command execution successful.\\x1b[8m");
  EXPECT_EQ(got[4], "Execution failed: FTP command failure (server response = 550)");
  EXPECT_EQ(got[5], "a\\x09b");
  EXPECT_EQ(got[6], "two");
  EXPECT_EQ(got[7], "lines");
}

TEST_F(SessionLogTest, OpeningAnExistingLogAppends) {
  dir_.write("session.log", "earlier run\n");
  ASSERT_TRUE(log_.open("ftp://host/"));
  ASSERT_TRUE(log_.end());
  ASSERT_TRUE(log_.open("ftp://second/"));
  ASSERT_TRUE(log_.end());
  const auto got = lines();
  ASSERT_EQ(got.size(), 11u) << read();
  EXPECT_EQ(got[0], "earlier run");
  EXPECT_EQ(got[2], "ftp://host/");
  EXPECT_EQ(got[7], "ftp://second/");
}

TEST_F(SessionLogTest, CreatesTheFileWith0664LessTheUmask) {
  const mode_t previous = ::umask(027);
  const bool opened = log_.open("ftp://host/");
  ::umask(previous);
  ASSERT_TRUE(opened);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(SessionLogTest, SeparatorTwiceWritesOneUntilAnotherLineIntervenes) {
  ASSERT_TRUE(log_.open("u"));
  EXPECT_TRUE(log_.plainLine("a"));
  EXPECT_TRUE(log_.separator());
  EXPECT_TRUE(log_.separator());
  EXPECT_TRUE(log_.entry("b"));
  EXPECT_TRUE(log_.separator());
  EXPECT_TRUE(log_.plainLine("c"));
  EXPECT_TRUE(log_.separator());
  EXPECT_TRUE(log_.separator());
  const auto got = lines();
  ASSERT_EQ(got.size(), 9u) << read();
  EXPECT_EQ(got[3], "a");
  EXPECT_EQ(got[4], kSeparator);
  expectStamped(got[5], "b");
  EXPECT_EQ(got[6], kSeparator);
  EXPECT_EQ(got[7], "c");
  EXPECT_EQ(got[8], kSeparator);
}

TEST_F(SessionLogTest, FailureEntries) {
  ASSERT_TRUE(log_.open("u"));
  EXPECT_TRUE(log_.failureEntry(FailureCause::LocalOpenFailure, 2));
  EXPECT_TRUE(log_.failureEntry(FailureCause::SocketFailure, -1, "Connection refused."));
  EXPECT_TRUE(log_.failureEntry(FailureCause::ServerReplyFailure, 550,
                                "Server response:", "550 No such file."));
  EXPECT_TRUE(log_.failureEntry(static_cast<FailureCause>(13), 0));
  EXPECT_TRUE(
      log_.failureEntryText(incompleteTransferText(5000, 1200), std::nullopt, std::nullopt));
  const auto got = lines();
  const std::vector<std::string> expected = {
      "Execution failed: local file open failure (errno = 2)",
      "No such file or directory",
      "Execution failed: socket error encountered; error code = 4294967295",
      "Connection refused.",
      "Execution failed: FTP command failure (server response = 550)",
      "Server response:",
      "550 No such file.",
      "Execution failed: unspecified error",
      "Execution failed: incomplete transfer (bytes expected = 5000, received = 1200)",
  };
  ASSERT_EQ(got.size(), 3 + expected.size()) << read();
  EXPECT_EQ(std::vector<std::string>(got.begin() + 3, got.end()), expected);
}

TEST_F(SessionLogTest, FailureEntryClearsTheSeparatorFlag) {
  ASSERT_TRUE(log_.open("u"));
  EXPECT_TRUE(log_.separator());
  EXPECT_TRUE(log_.failureEntry(FailureCause::HostTimeout, 0));
  EXPECT_TRUE(log_.separator());
  const auto got = lines();
  ASSERT_EQ(got.size(), 6u) << read();
  EXPECT_EQ(got[4], "Execution failed: host timed out");
  EXPECT_EQ(got[5], kSeparator);
}

TEST_F(SessionLogTest, ANeverOpenedLogWritesNothing) {
  EXPECT_FALSE(log_.isOpen());
  EXPECT_FALSE(log_.entry("x"));
  EXPECT_FALSE(log_.plainLine("x"));
  EXPECT_FALSE(log_.separator());
  EXPECT_FALSE(log_.failureEntry(FailureCause::HostTimeout, 0));
  EXPECT_FALSE(log_.end());
  EXPECT_FALSE(platform::fileExists(path_));
}

TEST_F(SessionLogTest, WritesAfterEndDoNothing) {
  ASSERT_TRUE(log_.open("u"));
  ASSERT_TRUE(log_.end());
  const std::string before = read();
  EXPECT_FALSE(log_.entry("late"));
  EXPECT_FALSE(log_.end());
  EXPECT_EQ(read(), before);
}

TEST_F(SessionLogTest, AFailedOpenWritesNothingAndLeavesTheLogClosed) {
  log_.setPath(dir_.file("missing-dir/session.log"));
  EXPECT_FALSE(log_.open("u"));
  EXPECT_FALSE(log_.isOpen());
  EXPECT_FALSE(log_.entry("x"));
  EXPECT_EQ(emergency::logDescriptor(), -1);
}

TEST_F(SessionLogTest, AFailedWriteStaysFailedUntilTheNextOpen) {
  log_.setPath("/dev/full");
  EXPECT_FALSE(log_.open("u"));
  EXPECT_FALSE(log_.plainLine("x"));
  EXPECT_FALSE(log_.end());
  log_.setPath(path_);
  ASSERT_TRUE(log_.open("u"));
  EXPECT_TRUE(log_.plainLine("after"));
  EXPECT_EQ(lines().back(), "after");
}

TEST_F(SessionLogTest, EmbeddedLineBreaksStartNewLines) {
  ASSERT_TRUE(log_.open("u"));
  EXPECT_TRUE(log_.entry("Directory change failed:\n/pub"));
  const auto got = lines();
  ASSERT_EQ(got.size(), 5u);
  expectStamped(got[3], "Directory change failed:");
  EXPECT_EQ(got[4], "/pub");
}

TEST_F(SessionLogTest, TheAbortHandlerCanWriteToTheOpenLog) {
  ASSERT_TRUE(log_.open("u"));
  EXPECT_GE(emergency::logDescriptor(), 0);
  EXPECT_EQ(emergency::logZoneOffset(), platform::localZoneOffsetSeconds(std::time(nullptr)));
  EXPECT_TRUE(log_.plainLine("before"));
  emergency::writeLogEntry("User abort.");
  auto got = lines();
  ASSERT_EQ(got.size(), 5u) << read();
  EXPECT_EQ(got[3], "before");
  expectStamped(got[4], "User abort.");

  ASSERT_TRUE(log_.end());
  EXPECT_EQ(emergency::logDescriptor(), -1);
  emergency::writeLogEntry("User abort.");
  EXPECT_EQ(lines().size(), 7u);
}

TEST_F(SessionLogTest, DestroyingAnOpenLogWithdrawsItFromTheAbortHandler) {
  {
    SessionLog other(dir_.file("other.log"));
    ASSERT_TRUE(other.open("u"));
    EXPECT_GE(emergency::logDescriptor(), 0);
  }
  EXPECT_EQ(emergency::logDescriptor(), -1);
}

// The lines of a parallel list entry: kept per thread while it runs, written later as they were
// kept. Another thread's lines meanwhile go straight to the file and the console.
TEST_F(SessionLogTest, ACaptureKeepsOnlyTheCallingThreadsLinesUntilTheyAreWritten) {
  ASSERT_TRUE(log_.open("ftp://host/"));
  CapturedOutput kept;
  std::string console;
  {
    test::StdoutCapture out;
    {
      const OutputCapture capture(kept);
      EXPECT_TRUE(log_.plainLine("kept \x1b[8m"));
      EXPECT_TRUE(log_.failureEntry(FailureCause::ServerReplyFailure, 550, "missing.bin"));
      console::progress("Retrieving file size... ");
      console::line("Done");
      std::thread other([&] {
        log_.plainLine("not kept");
        console::line("shown now");
      });
      other.join();
    }
    console::line("after");
    console = out.text();
  }
  EXPECT_EQ(console, "shown now\nafter\n");
  EXPECT_EQ(kept.console, "Retrieving file size... Done\n");
  EXPECT_EQ(kept.log,
            "kept \\x1b[8m\nExecution failed: FTP command failure (server response = 550)\n"
            "missing.bin\n");
  auto got = lines();
  ASSERT_EQ(got.size(), 4u) << read();
  EXPECT_EQ(got[3], "not kept");

  // Written in its turn, the kept lines count as lines: the separator after them is written.
  EXPECT_TRUE(log_.separator());
  EXPECT_TRUE(log_.writeCaptured(kept.log));
  EXPECT_TRUE(log_.separator());
  got = lines();
  ASSERT_EQ(got.size(), 9u) << read();
  EXPECT_EQ(got[4], kSeparator);
  EXPECT_EQ(got[5], "kept \\x1b[8m");
  EXPECT_EQ(got[7], "missing.bin");
  EXPECT_EQ(got[8], kSeparator);
}

}  // namespace
}  // namespace pellux
