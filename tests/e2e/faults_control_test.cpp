// The control connection closed by the server: in the middle of a reply, during a transfer and
// between two commands. The run must neither hang nor crash; each later command fails with a
// socket error named as the closed connection it is, a critical one stops the run and the
// failure file keeps what was left.
#include <string>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

class ControlClosed : public FaultRun {
 protected:
  std::string log() const { return maskSocketErrors(maskedLog()); }
};

TEST_F(ControlClosed, InTheMiddleOfAReply) {
  server.setFile("a.txt", "alpha\n");
  // Half of a multi-line reply, then the close.
  server.on("CWD sub").reply("250-Directory changed,\r\n250-and the rest of th").closeControl();
  const RunResult result = runPellux({url(), "/ilog:session.log", "/cwd:sub", "/get:a.txt"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"cwd:sub\"\n"
                                "Changing to remote directory \"sub\"... Failed\n"
                                "[2] \"get:a.txt\"\n"
                                "Setting binary transfer mode... Failed\n"
                                "Logging out... Failed\n\n");
  EXPECT_EQ(log(), kLogOpening + logCommand("cwd:sub", closedFailure()) +
                       logCommand("get:a.txt",
                                  closedFailure("Failed while setting binary transfer mode.\n")) +
                       kLogClosing);
  EXPECT_EQ(lastSession(), (Lines{"CWD sub"}));
  EXPECT_FALSE(fs::exists(path("a.txt")));
}

TEST_F(ControlClosed, InTheMiddleOfTheLoginReply) {
  server.on("PASS p").reply("230-Welcome,\r\n230-the ru").closeControl();
  const RunResult result = runPellux({url(), "/ilog:session.log", "/get:a.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(masked(result), kBanner + "Logging to session.log successfully initiated.\n" +
                                "Connecting to host 127.0.0.1 on port PORT... Done\n"
                                "Logging in as u... Failed\n"
                                "Password not accepted.\n");
  EXPECT_EQ(log(), "[*] - Log begginning for URL:\nftp://u:[password]@127.0.0.1:PORT/\n" +
                       kLogSeparator + "\n[*] - Logging in to server.\n" +
                       closedFailure("Password not accepted.\n") + kLogSeparator + "\n" +
                       kLogClosing);
  EXPECT_EQ(dialogue(), (Lines{"USER u", "PASS p"}));
}

TEST_F(ControlClosed, DuringATransfer) {
  const std::string content = randomBytes(40000, 11);
  server.setFile("big.bin", content);
  server.on("RETR big.bin")
      .sendDataSlowly(content, 10000, std::chrono::milliseconds(50))
      .closeControl();
  const RunResult result = runPellux(
      {url(), "/ilog:session.log", "/cmdfail:rest.cmd", "/!get:big.bin", "/get:next.bin"});
  EXPECT_EQ(result.exitCode, 3);
  // Every byte arrived, but without the closing reply the transfer cannot count as done; the
  // reply read last is the empty, invalid one.
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"!get:big.bin\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Retrieving file size... Done (40,000 bytes)\n"
                                "Connecting data socket in passive mode... Done\n"
                                "Downloading binary file \"big.bin\" from server.\n"
                                "RETR command failed; connection closed by the server.\n"
                                "\nAborting further commands.\n"
                                "\nWriting remaining commands to \"rest.cmd\"... Done\n"
                                "Logging out... Failed\n\n");
  EXPECT_EQ(log(), kLogOpening + logCommand("!get:big.bin", closedFailure("big.bin\n")) +
                       "[*] - Abort due to critical command failure.\n" + kLogSeparator + "\n" +
                       kLogClosing);
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "SIZE big.bin", "PASV", "RETR big.bin"}));
  EXPECT_EQ(readFile(path("rest.cmd")),
            "cwd:/\n" + failureFileState(localDirectory()) + "!get:big.bin\nget:next.bin\n");
  EXPECT_TRUE(sha256(readFile(path("big.bin"))) == sha256(content));
}

TEST_F(ControlClosed, DuringAnUpload) {
  writeFile(path("up.bin"), randomBytes(50000, 12));
  server.on("STOR up.bin").receiveData().closeControl();
  const RunResult result =
      runPellux({url(), "/ilog:session.log", "/restart:no", "/put:up.bin", "/rcmd:NOOP=200"});
  EXPECT_EQ(result.exitCode, 0);
  // The data went through, but without the closing reply the upload cannot count as done.
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"restart:no\"\n"
                                "Transfer restart attempts disabled.\n"
                                "[2] \"put:up.bin\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Connecting data socket in passive mode... Done\n"
                                "Uploading binary file \"up.bin\" to server.\n"
                                "STOR command failed; connection closed by the server.\n"
                                "[3] \"rcmd:NOOP=200\"\n"
                                "Executing remote command: \"NOOP\"... Failed\n"
                                "No server response: connection closed by the server.\n"
                                "Logging out... Failed\n\n");
  EXPECT_EQ(log(), kLogOpening + logCommand("restart:no", kSuccessful) +
                       logCommand("put:up.bin", closedFailure("up.bin\n")) +
                       logCommand("rcmd:NOOP=200", closedFailure() + closedFailure()) +
                       kLogClosing);
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "PASV", "STOR up.bin"}));
  EXPECT_EQ(server.file("up.bin").value_or("").size(), 50000u);
}

TEST_F(ControlClosed, BetweenCommands) {
  server.setFile("a.txt", "alpha\n");
  server.on("NOOP").reply("200 NOOP ok.\r\n").closeControl();
  const RunResult result =
      runPellux({url(), "/ilog:session.log", "/rcmd:NOOP=200", "/get:a.txt", "/pwd:where.txt"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"rcmd:NOOP=200\"\n"
                                "Executing remote command: \"NOOP\"... Done\n"
                                "[2] \"get:a.txt\"\n"
                                "Setting binary transfer mode... Failed\n"
                                "[3] \"pwd:where.txt\"\n"
                                "Retrieving present working directory... Failed\n"
                                "Logging out... Failed\n\n");
  // pwd's failure is logged by the client and again by the executor's closing entry.
  EXPECT_EQ(
      log(),
      kLogOpening + logCommand("rcmd:NOOP=200", kSuccessful) +
          logCommand("get:a.txt", closedFailure("Failed while setting binary transfer mode.\n")) +
          logCommand("pwd:where.txt", closedFailure() + closedFailure()) + kLogClosing);
  EXPECT_EQ(lastSession(), (Lines{"NOOP"}));
  EXPECT_FALSE(fs::exists(path("where.txt")));
}

}  // namespace
}  // namespace pellux::test
