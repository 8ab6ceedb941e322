// A server that stops answering, with 1-second time-outs: the data time-out (a reply that never
// comes, data that stop flowing) and the connection time-out (the control connection, the
// passive data connection, the active accept) each fire within a second of their value, and the
// run goes on or stops as the rules say. Nothing waits longer than the time-outs allow.
#include <chrono>
#include <memory>
#include <string>

#include "faults_e2e.h"
#include "support/test_socket.h"

namespace pellux::test {
namespace {

using Clock = std::chrono::steady_clock;

class TimeOuts : public FaultRun {
 protected:
  /// Starts the program and notes when each text first appears on its output, in seconds
  /// from the first of them; the run is then awaited.
  std::vector<double> gaps(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& texts, RunResult& result) {
    std::unique_ptr<ChildProcess> child = startPellux(arguments);
    std::vector<double> seconds;
    Clock::time_point first{};
    for (const std::string& text : texts) {
      const bool seen = child->waitForOutput(text, std::chrono::seconds(20));
      EXPECT_TRUE(seen) << text << "\n" << child->output();
      const auto now = Clock::now();
      if (seconds.empty()) first = now;
      seconds.push_back(std::chrono::duration<double>(now - first).count());
    }
    result = child->finish();
    EXPECT_FALSE(result.timedOut);
    return seconds;
  }
  /// A file of 3000 bytes whose download sends 1000 of them, then stalls longer than a
  /// time-out of 1 s before the data connection is closed, once.
  std::string stallingFile(const std::string& name, unsigned seed) {
    const std::string content = randomBytes(3000, seed);
    server.setFile(name, content);
    server.on("RETR " + name)
        .sendDataSlowly(content.substr(0, 1000), 1000, std::chrono::milliseconds(1400))
        .times(1);
    return content;
  }
};

/// A gap that a 1-second time-out explains: not shorter, and not much longer.
void expectOneSecond(double seconds) {
  EXPECT_GE(seconds, 0.95);
  EXPECT_LT(seconds, 2.0);
}

TEST_F(TimeOuts, AReplyThatNeverComesFailsTheCommandAndTheRunGoesOn) {
  server.setDirectory("sub");
  server.on("NOOP").silent();
  RunResult result;
  const auto at = gaps({url(), "/ilog:session.log", "/dtimeout:1", "/rcmd:NOOP=200", "/cwd:sub"},
                       {"Executing remote command: \"NOOP\"... ", "Failed\n"}, result);
  expectOneSecond(at[1]);
  EXPECT_EQ(result.exitCode, 0);
  // The silence is a time-out, named as such. The next command is answered again.
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"rcmd:NOOP=200\"\n"
                                "Executing remote command: \"NOOP\"... Failed\n"
                                "Timed out waiting for the server's reply.\n"
                                "[2] \"cwd:sub\"\n"
                                "Changing to remote directory \"sub\"... Done\n" +
                                kLogout);
  // A time-out, logged by the client and again by the executor's closing entry.
  const std::string timedOut = "Execution failed: host timed out\n";
  EXPECT_EQ(maskedLog(), kLogOpening + logCommand("rcmd:NOOP=200", timedOut + timedOut) +
                             logCommand("cwd:sub", kSuccessful) + kLogClosing);
  EXPECT_EQ(lastSession(), (Lines{"NOOP", "CWD sub"}));
}

TEST_F(TimeOuts, DataThatStopFlowingFailTheDownloadAndARestartCompletesIt) {
  const std::string content = stallingFile("slow.bin", 31);
  server.setFile("next.txt", "next\n");
  RunResult result;
  const auto at = gaps(
      {url(), "/ilog:session.log", "/dtimeout:1", "/get:slow.bin", "/get:next.txt"},
      {"Connecting data socket in passive mode... ", "Retrieving file size... Done (5"}, result);
  // The time-out, then at most the wait for the closing reply that the server still owes.
  EXPECT_GE(at[1], 0.95);
  EXPECT_LT(at[1], 3.0);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"get:slow.bin\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Retrieving file size... Done (3,000 bytes)\n"
                                "Connecting data socket in passive mode... Done\n"
                                "Downloading binary file \"slow.bin\" from server.\n"
                                "RETR command failed; timed out waiting for the server.\n"
                                "[2] \"get:next.txt\"\n"
                                "Retrieving file size... Done (5 bytes)\n"
                                "Connecting data socket in passive mode... Done\n"
                                "Downloading binary file \"next.txt\" from server.\n"
                                "Transfer complete - 5 bytes in * seconds (* bytes/sec).\n"
                                "Getting last modification date & time... Done\n" +
                                kLogout);
  EXPECT_EQ(maskedLog(), kLogOpening +
                             logCommand("get:slow.bin",
                                        "Execution failed: host timed out\n"
                                        "Timed out waiting for data.\nslow.bin\n") +
                             logCommand("get:next.txt", kSuccessful) + kLogClosing);
  // What came before the stall is kept, so a restart asks only for the rest.
  const std::string partial = readFile(path("slow.bin"));
  EXPECT_EQ(partial.size(), 1000u);
  EXPECT_TRUE(partial == content.substr(0, partial.size()));
  EXPECT_EQ(readFile(path("next.txt")), "next\n");

  expectResumedDownload("slow.bin", content, partial.size());
}

TEST_F(TimeOuts, UnderABandwidthLimitStalledDataTimeOutAlike) {
  const std::string content = stallingFile("slow.bin", 34);
  RunResult result;
  const auto at =
      gaps({url(), "/dtimeout:1", "/limit:100k", "/get:slow.bin"},
           {"Connecting data socket in passive mode... ", "RETR command failed"}, result);
  EXPECT_GE(at[1], 0.95);
  EXPECT_LT(at[1], 3.0);
  EXPECT_NE(result.output.find("RETR command failed; timed out waiting for the server.\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(readFile(path("slow.bin")), content.substr(0, 1000));
}

TEST_F(TimeOuts, AServerThatStallsForGoodCostsOnlyTheTimeOuts) {
  server.setFile("stuck.bin", randomBytes(3000, 32));
  // The data stop and the server answers nothing more within the run.
  server.on("RETR stuck.bin").sendDataSlowly(randomBytes(1000, 33), 1000, std::chrono::seconds(15));
  const TimedRun run = timedRun({url(), "/ilog:session.log", "/dtimeout:1", "/cmdfail:rest.cmd",
                                 "/!get:stuck.bin", "/get:never.bin"});
  // The data time-out, the wait for the closing reply, and the unanswered QUIT: 1 s each.
  EXPECT_GE(run.seconds, 2.9);
  EXPECT_LT(run.seconds, 5.0);
  EXPECT_EQ(run.result.exitCode, 3);
  EXPECT_EQ(masked(run.result), kLoggedOpening +
                                    "[1] \"!get:stuck.bin\"\n"
                                    "Setting binary transfer mode... Done\n"
                                    "Retrieving file size... Done (3,000 bytes)\n"
                                    "Connecting data socket in passive mode... Done\n"
                                    "Downloading binary file \"stuck.bin\" from server.\n"
                                    "RETR command failed; timed out waiting for the server.\n"
                                    "\nAborting further commands.\n"
                                    "\nWriting remaining commands to \"rest.cmd\"... Done\n"
                                    "Logging out... Failed\n\n");
  EXPECT_EQ(maskedLog(), kLogOpening +
                             logCommand("!get:stuck.bin",
                                        "Execution failed: host timed out\n"
                                        "Timed out waiting for data.\nstuck.bin\n") +
                             "[*] - Abort due to critical command failure.\n" + kLogSeparator +
                             "\n" + kLogClosing);
  EXPECT_EQ(readFile(path("rest.cmd")),
            "cwd:/\n" + failureFileState(localDirectory()) + "!get:stuck.bin\nget:never.bin\n");
  EXPECT_EQ(readFile(path("stuck.bin")).size(), 1000u);
}

TEST_F(TimeOuts, AServerThatStopsTakingUploadDataFailsTheUpload) {
  // More than the socket buffers hold, so the client's sending has to wait for the server.
  writeFile(path("big.bin"), std::string(16 * 1024 * 1024, 'u'));
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    fs::remove(path("session.log"));
    // The server takes the data connection and then reads nothing from it for 15 s.
    server.on("STOR big.bin").sendDataSlowly("x", 1, std::chrono::seconds(15)).times(1);
    const TimedRun run = timedRun({url(), "/ilog:session.log", "/dtimeout:1", "/restart:no",
                                   passive ? "/passive:yes" : "/passive:no", "/put:big.bin"});
    // The send gives up once a data time-out passes without progress (the socket buffers
    // still take a little after the stall begins, so that can be a few time-outs), then the
    // wait for the closing reply and the unanswered QUIT: far less than the 15 s stall.
    EXPECT_GE(run.seconds, 2.9);
    EXPECT_LT(run.seconds, 8.0);
    EXPECT_EQ(run.result.exitCode, 0);
    const std::string mode =
        passive ? "Passive mode transfers enabled.\n" : "Passive mode transfers disabled.\n";
    const std::string connection = passive ? "Connecting data socket in passive mode... Done\n"
                                           : "Sending data connection information... Done\n";
    EXPECT_EQ(masked(run.result),
              kLoggedOpening + "[1] \"restart:no\"\nTransfer restart attempts disabled.\n" +
                  "[2] \"passive:" + (passive ? "yes" : "no") + "\"\n" + mode +
                  "[3] \"put:big.bin\"\n"
                  "Setting binary transfer mode... Done\n" +
                  connection + "Uploading binary file \"big.bin\" to server.\n" +
                  (passive ? "" : "Waiting for data connection... Done\n") +
                  "\nSocket error encountered.\n"
                  "Logging out... Failed\n\n");
    // The send gave up: "would block", the system's word for the time-out.
    EXPECT_EQ(maskedLog(),
              kLogOpening + logCommand("restart:no", kSuccessful) +
                  logCommand(std::string("passive:") + (passive ? "yes" : "no"), kSuccessful) +
                  logCommand("put:big.bin",
                             "Execution failed: socket error encountered; error "
                             "code = 11\nbig.bin\n") +
                  kLogClosing);
    server.stop();
    server.start();
  }
}

TEST_F(TimeOuts, AControlConnectionThatNeverCompletesEndsTheRun) {
  UnresponsivePort nowhere;
  const std::string port = std::to_string(nowhere.port());
  RunResult result;
  const auto at = gaps({"ftp://u:p@127.0.0.1:" + port + "/", "/ctimeout:1", "/get:a.txt"},
                       {"Connecting to host", "Failed\n"}, result);
  expectOneSecond(at[1]);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, kBanner + "Connecting to host 127.0.0.1 on port " + port +
                               "... Failed\nTimed out waiting for host to respond.\n");
}

TEST_F(TimeOuts, APassiveConnectionThatNeverCompletesFallsBackToActive) {
  UnresponsivePort nowhere;
  const int port = nowhere.port();
  server.setFile("a.txt", "alpha\n");
  server.on("PASV").reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) +
                          "," + std::to_string(port % 256) + ").\r\n");
  RunResult result;
  const auto at = gaps({url(), "/ilog:session.log", "/ctimeout:1", "/get:a.txt"},
                       {"Connecting data socket in passive mode... ", "Failed\n"}, result);
  expectOneSecond(at[1]);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"get:a.txt\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Retrieving file size... Done (6 bytes)\n"
                                "Connecting data socket in passive mode... Failed\n"
                                "Timed out waiting for host to respond.\n"
                                "Sending data connection information... Done\n"
                                "Downloading binary file \"a.txt\" from server.\n"
                                "Waiting for data connection... Done\n"
                                "Transfer complete - 6 bytes in * seconds (* bytes/sec).\n"
                                "Getting last modification date & time... Done\n" +
                                kLogout);
  // The passive failure is logged by the client; the command itself succeeded.
  EXPECT_EQ(maskedLog(), kLogOpening +
                             logCommand("get:a.txt",
                                        "Execution failed: host timed out\n"
                                        "Timed out waiting for host to respond.\n" +
                                            kSuccessful) +
                             kLogClosing);
  EXPECT_EQ(readFile(path("a.txt")), "alpha\n");
}

TEST_F(TimeOuts, AnActiveConnectionThatNeverComesFailsTheTransferAndTheRunGoesOn) {
  server.setFile("a.txt", "alpha\n");
  server.setFile("b.txt", "beta\n");
  // As a server that cannot reach the client: the preliminary reply, no connection, then 425.
  server.on("RETR a.txt").noDataConnection().finalReply("425 Can't open data connection.\r\n");
  RunResult result;
  const auto at =
      gaps({url(), "/ilog:session.log", "/ctimeout:1", "/passive:no", "/get:a.txt", "/get:b.txt"},
           {"Waiting for data connection... ", "Failed\n"}, result);
  expectOneSecond(at[1]);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"passive:no\"\n"
                                "Passive mode transfers disabled.\n"
                                "[2] \"get:a.txt\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Retrieving file size... Done (6 bytes)\n"
                                "Sending data connection information... Done\n"
                                "Downloading binary file \"a.txt\" from server.\n"
                                "Waiting for data connection... Failed\n"
                                "RETR command failed; response = 150\n"
                                "[3] \"get:b.txt\"\n"
                                "Retrieving file size... Done (5 bytes)\n"
                                "Sending data connection information... Done\n"
                                "Downloading binary file \"b.txt\" from server.\n"
                                "Waiting for data connection... Done\n"
                                "Transfer complete - 5 bytes in * seconds (* bytes/sec).\n"
                                "Getting last modification date & time... Done\n" +
                                kLogout);
  EXPECT_EQ(maskedLog(), kLogOpening + logCommand("passive:no", kSuccessful) +
                             logCommand("get:a.txt",
                                        "Execution failed: host connection failed\n"
                                        "Timed out waiting for data connection.\na.txt\n") +
                             logCommand("get:b.txt", kSuccessful) + kLogClosing);
  EXPECT_FALSE(fs::exists(path("a.txt")));
  EXPECT_EQ(readFile(path("b.txt")), "beta\n");
}

TEST_F(TimeOuts, AServerSilentToEveryCommandCannotHoldTheRun) {
  server.on("*").silent();
  const TimedRun run =
      timedRun({url(), "/dtimeout:1", "/cwd:sub", "/!rcmd:NOOP=200", "/pwd:p.txt"});
  // Login: the greeting comes, USER gets no answer within the time-out.
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_EQ(masked(run.result), kBanner +
                                    "Connecting to host 127.0.0.1 on port PORT... Done\n"
                                    "Logging in as u... Failed\n"
                                    "Timed out waiting for host to respond.\n");
  expectOneSecond(run.seconds);
}

}  // namespace
}  // namespace pellux::test
