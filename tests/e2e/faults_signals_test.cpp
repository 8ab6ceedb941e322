// SIGINT and SIGTERM while a download runs and while the batch sleeps: "User abort.", exit
// code 2, the log's entry (and no end of session), no logout, the partial file kept, and a
// later run with restart on that completes the file.
#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

using namespace std::chrono_literals;

struct SignalCase {
  const char* name;
  int signal;
};
// SIGHUP: a closed terminal or ssh session ends the run the same way.
const SignalCase kSignals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
/// The abort handler also answers the quit signal; a sleep is quick to test it with.
const SignalCase kSleepSignals[] = {
    {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGQUIT", SIGQUIT}, {"SIGHUP", SIGHUP}};

class Signals : public FaultRun {
 protected:
  /// Starts the program, waits until `ready` holds, sends the signal and awaits the end.
  RunResult interrupt(const std::vector<std::string>& arguments,
                      const std::function<bool(ChildProcess&)>& ready, int signal) {
    std::unique_ptr<ChildProcess> child = startPellux(arguments);
    EXPECT_TRUE(ready(*child)) << child->output();
    EXPECT_TRUE(child->sendSignal(signal));
    RunResult result = child->finish();
    EXPECT_FALSE(result.timedOut);
    return result;
  }
};

TEST_F(Signals, DuringADownloadTheFileIsKeptAndARestartCompletesIt) {
  const std::string content = randomBytes(2 * 1024 * 1024, 41);
  server.setFile("big.bin", content);
  for (const SignalCase& row : kSignals) {
    SCOPED_TRACE(row.name);
    fs::remove(path("big.bin"));
    fs::remove(path("session.log"));
    // About 3 s of data in 16 KiB pieces; the signal comes once the first of them are on disk.
    server.on("RETR big.bin").sendDataSlowly(content, 16384, 25ms).times(1);
    const auto dataArrived = [&](ChildProcess&) {
      return waitUntil(
          [&] {
            std::error_code error;
            return fs::file_size(path("big.bin"), error) > 0 && !error;
          },
          20s);
    };
    const RunResult first = interrupt(
        {url(), "/ilog:session.log", "/get:big.bin", "/get:never.bin"}, dataArrived, row.signal);
    EXPECT_EQ(first.exitCode, 2);
    EXPECT_EQ(masked(first), kLoggedOpening +
                                 "[1] \"get:big.bin\"\n"
                                 "Setting binary transfer mode... Done\n"
                                 "Retrieving file size... Done (2,097,152 bytes)\n"
                                 "Connecting data socket in passive mode... Done\n"
                                 "Downloading binary file \"big.bin\" from server.\n" +
                                 kUserAbort);
    // The entry ends the log: the session is not ended and no logout was tried.
    EXPECT_EQ(maskedLog(),
              kLogOpening + "[*] - Executing command:\n\"get:big.bin\"\n" + "[*] - User abort.\n");
    EXPECT_TRUE(server.waitForConnectionsEnded(server.connectionsAccepted(), 5s));
    const Lines all = dialogue();
    EXPECT_EQ(all.back(), "RETR big.bin");
    const std::string partial = readFile(path("big.bin"));
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), content.size());
    EXPECT_TRUE(content.compare(0, partial.size(), partial) == 0);

    expectResumedDownload("big.bin", content, partial.size());
  }
}

TEST_F(Signals, DuringASleepTheRunEndsAtOnce) {
  for (const SignalCase& row : kSleepSignals) {
    SCOPED_TRACE(row.name);
    fs::remove(path("session.log"));
    const auto start = std::chrono::steady_clock::now();
    // The countdown is drawn before the sleep begins.
    const auto sleeping = [](ChildProcess& child) {
      return child.waitForOutput("Sleeping:       \b\b\b\b\b\b    30", 20s);
    };
    const RunResult result = interrupt({url(), "/ilog:session.log", "/sleep:30", "/rcmd:NOOP=200"},
                                       sleeping, row.signal);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(masked(result), kLoggedOpening + "[1] \"sleep:30\"\n" +
                                  "Sleeping:       \b\b\b\b\b\b    30" + kUserAbort);
    EXPECT_EQ(maskedLog(),
              kLogOpening + "[*] - Executing command:\n\"sleep:30\"\n" + "[*] - User abort.\n");
  }
  // Neither run got as far as NOOP or QUIT.
  for (const std::string& line : dialogue()) {
    EXPECT_NE(line, "NOOP");
    EXPECT_NE(line, "QUIT");
  }
}

// A Ctrl-C reaches the whole process group, but system() ignores it in pellux while the child
// runs: the child's end by SIGINT or SIGQUIT was meant for the run.
TEST_F(Signals, ALocalCommandEndedByAnInterruptEndsTheRun) {
  for (const SignalCase& row : {SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGQUIT", SIGQUIT}}) {
    SCOPED_TRACE(row.name);
    fs::remove(path("session.log"));
    const std::string command =
        std::string("loccmd:kill -") + (row.signal == SIGINT ? "INT" : "QUIT") + " $$=0";
    const RunResult result =
        runPellux({url(), "/ilog:session.log", "/" + command, "/rcmd:NOOP=200"});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_TRUE(result.output.ends_with(kUserAbort)) << result.output;
    EXPECT_EQ(maskedLog(),
              kLogOpening + "[*] - Executing command:\n\"" + command + "\"\n[*] - User abort.\n");
  }
  for (const std::string& line : dialogue()) EXPECT_NE(line, "NOOP");
}

// The shell of a loccmd lists its own descriptors: none may be the control connection or the log.
TEST_F(Signals, ALocalCommandInheritsNoSocketAndNoLog) {
  const RunResult result =
      runPellux({url(), "/ilog:session.log",
                 "/loccmd:for f in /proc/$$/fd/*; do readlink $f; done > fds.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string fds = readFile(path("fds.txt"));
  EXPECT_NE(fds, "");
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("session.log"), std::string::npos) << fds;
}

// "pellux ... | head -n 2": the pipe closes after the banner; the batch still runs to its end.
TEST_F(Signals, AClosedConsolePipeDoesNotStopTheBatch) {
  RunOptions options;
  options.workingDirectory = directory().string();
  options.environment = {{"PELLUX_NOSTATUS", "1"}, {"PELLUX_CDELAY", "0"}};
  options.timeout = std::chrono::milliseconds(30'000);
  const RunResult result =
      runProcess({"/bin/bash", "-c", "\"$0\" \"$@\" | head -n 2 >/dev/null; exit ${PIPESTATUS[0]}",
                  programPath(), url(), "/sleep:1", "/rcmd:NOOP=200", "/ilog:session.log"},
                 options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(lastSession(), Lines{"NOOP"});
  EXPECT_EQ(dialogue().back(), "QUIT");
}

}  // namespace
}  // namespace pellux::test
