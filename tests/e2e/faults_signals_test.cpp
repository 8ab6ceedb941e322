// SIGINT and SIGTERM while a download runs and while the batch sleeps: "User abort.", exit
// code 2, the log's entry (and no end of session), no logout, the partial file kept, and a
// later run with restart on that completes the file.
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

using namespace std::chrono_literals;

struct SignalCase {
  const char* name;
  int signal;
};
const SignalCase kSignals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}};
/// The abort handler also answers the quit signal; a sleep is quick to test it with.
const SignalCase kSleepSignals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGQUIT", SIGQUIT}};

class Signals : public FaultRun {
 protected:
  /// Starts the program, waits for `text`, lets `settle` pass, sends the signal and awaits the end.
  RunResult interrupt(const std::vector<std::string>& arguments, const std::string& text,
                      std::chrono::milliseconds settle, int signal) {
    std::unique_ptr<ChildProcess> child = startPellux(arguments);
    EXPECT_TRUE(child->waitForOutput(text, 20s)) << child->output();
    std::this_thread::sleep_for(settle);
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
    // About 3 s of data in 16 KiB pieces; the signal comes after a second of it.
    server.on("RETR big.bin").sendDataSlowly(content, 16384, 25ms).times(1);
    const RunResult first =
        interrupt({url(), "/ilog:session.log", "/get:big.bin", "/get:never.bin"},
                  "Connecting data socket in passive mode... ", 1000ms, row.signal);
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
    const RunResult result = interrupt({url(), "/ilog:session.log", "/sleep:30", "/rcmd:NOOP=200"},
                                       "Sleeping:", 300ms, row.signal);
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

}  // namespace
}  // namespace pellux::test
