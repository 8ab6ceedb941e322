#include "app/exits.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/civil_time.h"
#include "platform/emergency.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A fresh file in the test's temporary directory; the death-test child writes into it.
std::string freshFile(const std::string& name) {
  const std::string path = ::testing::TempDir() + "pellux_exits_" + name;
  std::ofstream(path, std::ios::trunc).close();
  return path;
}

/// In the death-test child: standard output goes to the file from here on.
void redirectStandardOutput(const std::string& path) {
  std::fflush(stdout);
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0 || ::dup2(fd, 1) < 0) std::_Exit(99);
  ::close(fd);
}

TEST(Exits, ExitProcessEndsWithTheCodeAndFlushesStandardOutput) {
  const std::vector<std::pair<ExitCode, int>> codes = {{ExitCode::Completed, 0},
                                                       {ExitCode::Failure, 1},
                                                       {ExitCode::Interrupted, 2},
                                                       {ExitCode::Aborted, 3}};
  const std::string out = freshFile("exit_out");
  for (const auto& [code, number] : codes) {
    SCOPED_TRACE(number);
    EXPECT_EXIT(
        {
          redirectStandardOutput(out);
          console::write("pending " + std::to_string(number));
          exitProcess(code);
        },
        ::testing::ExitedWithCode(number), "");
    EXPECT_EQ(readFile(out), "pending " + std::to_string(number));
  }
}

TEST(Exits, OutOfMemoryWritesTheBlockAfterWhatWasPendingAndExitsWithOne) {
  const std::string out = freshFile("oom_out");
  EXPECT_EXIT(
      {
        redirectStandardOutput(out);
        console::write("Connecting... ");
        outOfMemory();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(readFile(out), "Connecting... \n\nOut of memory.\n");
}

TEST(Exits, InstallMakesOutOfMemoryTheNewHandler) {
  const std::new_handler before = std::get_new_handler();
  installEmergencyExits();
  EXPECT_EQ(std::get_new_handler(), &outOfMemory);
  std::set_new_handler(before);
  platform::installAbortHandler(SIG_DFL);
}

/// Raises the signal in a child with the handlers installed and a log registered (or not).
void raiseInChild(int signalNumber, const std::string& out, int logFd, long zoneOffset) {
  redirectStandardOutput(out);
  installEmergencyExits();
  emergency::setLog(logFd, zoneOffset);
  std::raise(signalNumber);
  std::_Exit(98);  // not reached when the handler ran
}

TEST(Exits, AbortHandlerWritesUserAbortAndTheLogEntryAndExitsWithTwo) {
  constexpr long kZoneOffset = 5 * 3600 + 1800;
  for (const int signalNumber : {SIGINT, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(signalNumber);
    const std::string out = freshFile("abort_out");
    const std::string log = freshFile("abort_log");
    std::ofstream(log) << "earlier line\n";
    const std::time_t before = std::time(nullptr);
    EXPECT_EXIT(
        {
          const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
          raiseInChild(signalNumber, out, fd, kZoneOffset);
        },
        ::testing::ExitedWithCode(2), "");
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(readFile(out), "\n\nUser abort.\n\n");

    // The stamp is local time at the offset registered with the log, for some second of the run.
    const std::string text = readFile(log);
    std::vector<std::string> accepted;
    for (std::time_t t = before; t <= after; ++t) {
      char stamp[24];
      platform::civil::formatCalendarTime(t, kZoneOffset, stamp);
      accepted.push_back("earlier line\n[" + std::string(stamp, 24) + "] - User abort.\n");
    }
    EXPECT_NE(std::find(accepted.begin(), accepted.end(), text), accepted.end()) << text;
  }
}

TEST(Exits, AbortHandlerWithoutOpenLogWritesOnlyTheConsoleText) {
  const std::string out = freshFile("abort_nolog_out");
  EXPECT_EXIT(raiseInChild(SIGINT, out, -1, 0), ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(readFile(out), "\n\nUser abort.\n\n");
}

}  // namespace
}  // namespace pellux
