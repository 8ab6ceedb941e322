// Data connections that cannot be made: a refused passive connection (active mode takes over),
// PASV replies malformed in each way the parser rejects (the fallback to active is silent), a
// PORT the server refuses, and an active connection from a host that is not the server.
#include <string>
#include <vector>

#include "faults_e2e.h"
#include "support/test_socket.h"

namespace pellux::test {
namespace {

/// The get of a.txt (6 bytes) up to its data connection, and from the announcement on.
const std::string kGetStart =
    "[1] \"get:a.txt\"\n"
    "Setting binary transfer mode... Done\n"
    "Retrieving file size... Done (6 bytes)\n";
// These lines follow once PORT has been accepted. The passive path has no "Sending data connection
// information" or "Waiting for data connection" step, so this block in the output proves that
// active mode was used. The asterisks stand where time and speed differ from run to run.
const std::string kActiveGet =
    "Sending data connection information... Done\n"
    "Downloading binary file \"a.txt\" from server.\n"
    "Waiting for data connection... Done\n"
    "Transfer complete - 6 bytes in * seconds (* bytes/sec).\n"
    "Getting last modification date & time... Done\n";

// Gives the tests a server that holds a.txt. Its six bytes appear in the expected texts above as
// "6 bytes", so a change of the content means a change of those texts too.
class DataRefused : public FaultRun {
 protected:
  void SetUp() override {
    // GoogleTest does not chain an overridden SetUp, so the base has to be called here, before the
    // server is given its file.
    FaultRun::SetUp();
    server.setFile("a.txt", "alpha\n");
  }
};

TEST_F(DataRefused, ARefusedPassiveConnectionFallsBackToActive) {
  // Nothing may be listening on this port: the test needs the connection to be refused outright,
  // not accepted or left to time out.
  const int port = freeLocalPort();
  // PASV carries the port as a high and a low byte. Port 50000, for instance, goes out as 195,80,
  // because 195 * 256 + 80 = 50000.
  server.on("PASV").reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) +
                          "," + std::to_string(port % 256) + ").\r\n");
  const RunResult result = runPellux({url(), "/ilog:session.log", "/get:a.txt"});
  EXPECT_EQ(result.exitCode, 0);
  // The failure is shown between the two halves of the get, yet the command goes on and the exit
  // code stays 0.
  EXPECT_EQ(masked(result), kLoggedOpening + kGetStart +
                                "Connecting data socket in passive mode... Failed\n"
                                "Connection refused.\n" +
                                kActiveGet + kLogout);
  // One command block holds both the failed connection and the success that followed it, in that
  // order.
  EXPECT_EQ(maskedLog(), kLogOpening +
                             logCommand("get:a.txt",
                                        "Execution failed: host connection failed\n"
                                        "Connection refused.\n" +
                                            kSuccessful) +
                             kLogClosing);
  // TYPE and SIZE are not repeated for the second attempt; PORT simply follows PASV. The last two
  // fields are masked because the client picks its own port.
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "SIZE a.txt", "PASV", "PORT 127,0,0,1,*,*",
                                  "RETR a.txt", "MDTM a.txt"}));
  EXPECT_EQ(readFile(path("a.txt")), "alpha\n");
}

TEST_F(DataRefused, MalformedPasvRepliesFallBackToActiveSilently) {
  // The name only labels a failing row; the reply is the complete line sent in answer to PASV.
  struct Case {
    const char* name;
    std::string reply;
  };
  // A usable reply has five commas between six numbers. The first row has four, while the rows
  // with an empty number, blanks or garbage keep five and spoil a field instead. The forms that
  // connect in the next test use the same {p1} and {p2} marks, so these rows fail on their shape
  // and not on the port.
  const std::vector<Case> cases = {
      {"four commas", "227 Entering Passive Mode (127,0,0,1,{p1}).\r\n"},
      {"no comma at all", "227 Entering Passive Mode.\r\n"},
      {"a letter for a number", "227 Entering Passive Mode (127,0,x,1,{p1},{p2}).\r\n"},
      {"an empty number", "227 Entering Passive Mode (127,0,,1,{p1},{p2}).\r\n"},
      {"a sign before a number", "227 Entering Passive Mode (127,0,0,1,+{p1},{p2}).\r\n"},
      {"blanks for a number", "227 Entering Passive Mode (127,0,0,1,{p1}, ).\r\n"},
      {"a port byte that is not a number", "227 Entering Passive Mode (127,0,0,1,{p1},p2)\r\n"},
      {"garbage", "227 \x01\x7f\xfe,,,,,\r\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A run sends a single PASV, so one use is enough, and the reply is spent before the next row
    // sets its own.
    server.on("PASV").reply(row.reply).times(1);
    const RunResult result = runPellux({url(), "/ilog:session.log", "/get:a.txt"});
    EXPECT_EQ(result.exitCode, 0);
    // No "Connecting data socket" line appears here, unlike after a refused connection: the reply
    // is rejected before an attempt is announced.
    EXPECT_EQ(masked(result), kLoggedOpening + kGetStart + kActiveGet + kLogout);
    // Nothing about the rejected reply reaches the log either.
    EXPECT_EQ(maskedLog(), kLogOpening + logCommand("get:a.txt", kSuccessful) + kLogClosing);
    // PASV has to be in the dialogue, or the run would only show active mode chosen from the
    // start.
    EXPECT_EQ(lastSession(), (Lines{"TYPE I", "SIZE a.txt", "PASV", "PORT 127,0,0,1,*,*",
                                    "RETR a.txt", "MDTM a.txt"}));
    EXPECT_EQ(readFile(path("a.txt")), "alpha\n");
    // The download and the log are removed so that the next row cannot pass on files left by this
    // one.
    fs::remove(path("a.txt"));
    fs::remove(path("session.log"));
  }
}

TEST_F(DataRefused, UsablePasvRepliesInOtherFormsConnectPassively) {
  // The control rows of the table above: the numbers found from the first comma, with or
  // without parentheses.
  for (const std::string reply :
       {"227 Entering Passive Mode (127,0,0,1,{p1},{p2})\r\n",
        "227 Entering Passive Mode 127,0,0,1,{p1},{p2}\r\n", "227 =127,0,0,1,{p1},{p2}\r\n"}) {
    SCOPED_TRACE(reply);
    server.on("PASV").reply(reply).times(1);
    const RunResult result = runPellux({url(), "/get:a.txt"});
    // These runs keep no log, hence kOpening instead of kLoggedOpening.
    EXPECT_EQ(masked(result), kOpening + kGetStart +
                                  "Connecting data socket in passive mode... Done\n"
                                  "Downloading binary file \"a.txt\" from server.\n"
                                  "Transfer complete - 6 bytes in * seconds (* bytes/sec).\n"
                                  "Getting last modification date & time... Done\n" +
                                  kLogout);
    // The absence of PORT is the real check. The file would arrive through the fallback as well,
    // so its content alone would not show that the reply was understood.
    EXPECT_EQ(lastSession(), (Lines{"TYPE I", "SIZE a.txt", "PASV", "RETR a.txt", "MDTM a.txt"}));
    fs::remove(path("a.txt"));
  }
}

TEST_F(DataRefused, ARefusedPortFailsTheTransferAndTheRunGoesOn) {
  // The pattern ends in a star because the port bytes are not known beforehand. Limited to one
  // use, it hits the first get and lets the second through.
  server.on("PORT*").reply("500 Illegal PORT command.\r\n").times(1);
  // With passive mode off, PORT is the first and only way tried. The two gets write to different
  // local names, so the files tell which of them worked.
  const RunResult result =
      runPellux({url(), "/ilog:session.log", "/passive:no", "/get:a.txt", "/get:a.txt=b.txt"});
  EXPECT_EQ(result.exitCode, 0);
  // The second get shows no transfer mode step, since binary mode is still set from the first, but
  // it asks for the size again.
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"passive:no\"\n"
                                "Passive mode transfers disabled.\n"
                                "[2] \"get:a.txt\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Retrieving file size... Done (6 bytes)\n"
                                "Sending data connection information... Failed\n"
                                "[3] \"get:a.txt=b.txt\"\n"
                                "Retrieving file size... Done (6 bytes)\n"
                                "Sending data connection information... Done\n"
                                "Downloading binary file \"a.txt\" (as \"b.txt\") from server.\n"
                                "Waiting for data connection... Done\n"
                                "Transfer complete - 6 bytes in * seconds (* bytes/sec).\n"
                                "Getting last modification date & time... Done\n" +
                                kLogout);
  // A refused PORT writes no failure entry, so the failed command's block holds no outcome.
  EXPECT_EQ(maskedLog(), kLogOpening + logCommand("passive:no", kSuccessful) +
                             logCommand("get:a.txt", "") +
                             logCommand("get:a.txt=b.txt", kSuccessful) + kLogClosing);
  EXPECT_FALSE(fs::exists(path("a.txt")));
  EXPECT_EQ(readFile(path("b.txt")), "alpha\n");
}

TEST_F(DataRefused, AnActiveConnectionFromAnotherHostIsRefused) {
  server.on("RETR a.txt").connectDataFrom("127.0.0.2").sendData("not from the server").times(1);
  // The foreign connection does not end the wait, which runs until the time-out; the small
  // /ctimeout keeps the test short.
  const RunResult result =
      runPellux({url(), "/ilog:session.log", "/ctimeout:1", "/passive:no", "/get:a.txt"});
  EXPECT_EQ(result.exitCode, 0);
  // The 150 shows that the server had already accepted RETR when the wait for its data failed.
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"passive:no\"\n"
                                "Passive mode transfers disabled.\n"
                                "[2] \"get:a.txt\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Retrieving file size... Done (6 bytes)\n"
                                "Sending data connection information... Done\n"
                                "Downloading binary file \"a.txt\" from server.\n"
                                "Waiting for data connection... Failed\n"
                                "RETR command failed; response = 150\n" +
                                kLogout);
  EXPECT_EQ(maskedLog(), kLogOpening + logCommand("passive:no", kSuccessful) +
                             logCommand("get:a.txt",
                                        "Execution failed: host connection failed\n"
                                        "Timed out waiting for data connection.\na.txt\n") +
                             kLogClosing);
  // The foreign connection delivered nothing into the file.
  EXPECT_FALSE(fs::exists(path("a.txt")));
}

}  // namespace
}  // namespace pellux::test
