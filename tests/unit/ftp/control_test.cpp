/*
 * Checks how the client opens its control connection and decides where a reply ends. A reply may
 * come in pieces, span several lines or be followed by a second one, and sendCommand must return
 * neither too early nor after a needless wait. Many tests therefore measure the time and set the
 * data time-out well away from the limit they check, so that a wrong wait shows. The connection
 * tests at the end cover name lookup, refusal and time-out, each with its own failure cause and
 * log entries.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "platform/socket.h"
#include "support/test_socket.h"

namespace pellux::test {
namespace {

using std::chrono::milliseconds;
using SendCommandTest = ClientTest;

// "211-More" carries the code but has a hyphen after it, so only "211 End" closes the reply. The
// codes count replies, not lines: three lines, one code.
TEST_F(SendCommandTest, MultiLineReplySplitAtEveryByte) {
  server.on("STAT").reply("211-Status\r\n211-More\r\n211 End\r\n").oneBytePerWrite();
  connect();
  const FtpReply& reply = client.sendCommand("STAT\r\n");
  ASSERT_TRUE(reply.valid);
  EXPECT_EQ(reply.lines, (Lines{"211-Status", "211-More", "211 End"}));
  EXPECT_EQ(reply.codes[0], 211);
  EXPECT_EQ(reply.codeCount, 1);
}

// A 150 reply with its closing 226 right behind it is returned by one call, with a code for each.
// Left unread, the 226 would be taken for the answer to the next command.
TEST_F(SendCommandTest, DoubledReplyInOneWrite) {
  server.on("NOOP").reply("150 Opening\r\n226 Done\r\n");
  connect();
  const FtpReply& reply = client.sendCommand("NOOP\r\n");
  ASSERT_TRUE(reply.valid);
  EXPECT_EQ(reply.lines, (Lines{"150 Opening", "226 Done"}));
  EXPECT_EQ(reply.codes[0], 150);
  EXPECT_EQ(reply.codes[1], 226);
  EXPECT_EQ(reply.codeCount, 2);
}

TEST_F(SendCommandTest, SecondReplyWaitedForUntilItsLastLine) {
  // The first piece holds a complete reply and only the opening line of the second, so the client
  // has to go on reading across the 300 ms pause.
  server.on("NOOP").chunks({"150 Opening\r\n226-Transfer\r\n", "226 Done\r\n"}, milliseconds(300));
  connect();
  const FtpReply& reply = client.sendCommand("NOOP\r\n");
  ASSERT_TRUE(reply.valid);
  EXPECT_EQ(reply.lines, (Lines{"150 Opening", "226-Transfer", "226 Done"}));
  EXPECT_EQ(reply.codes[1], 226);
  EXPECT_EQ(reply.codeCount, 2);
}

// The year line starts with three digits, but a fourth digit follows where a last line has a
// space. Taking it for the end, or for a second reply, would spoil the lines or the code count.
TEST_F(SendCommandTest, ContinuationLineWithAYearIsText) {
  // Read in two pieces: the year line is already there when the reply is first judged.
  server.on("STAT").chunks({"211-Status\r\n2001 was a good year\r\n", "211 End\r\n"},
                           milliseconds(200));
  // Three seconds lie above the 2.0 second limit below, so waiting out the time-out for a second
  // reply would fail the test.
  changeSettings(client, [&](ClientSettings& s) { s.dataTimeout = 3; });
  connect();
  const FtpReply* reply = nullptr;
  const double seconds = secondsFor([&] { reply = &client.sendCommand("STAT\r\n"); });
  ASSERT_TRUE(reply->valid);
  EXPECT_EQ(reply->lines, (Lines{"211-Status", "2001 was a good year", "211 End"}));
  EXPECT_EQ(reply->codeCount, 1);
  EXPECT_LT(seconds, 2.0) << "no wait for a second reply";
}

// connectControl leaves the greeting unread; the empty text fetches it. If that step were left
// out, NOOP would get the 220 and each later answer would be one behind.
TEST_F(SendCommandTest, EmptyTextSendsNothingAndReadsTheNextReply) {
  ASSERT_TRUE(client.connectControl());
  const FtpReply& greeting = client.sendCommand({});
  ASSERT_TRUE(greeting.valid);
  EXPECT_EQ(greeting.codes[0], 220);
  EXPECT_EQ(client.sendCommand("NOOP\r\n").codes[0], 200);
  EXPECT_EQ(server.transcript(), Lines{"NOOP"});
}

TEST_F(SendCommandTest, CommandDelayIsTakenAfterSendingAndForTheEmptyText) {
  changeSettings(client, [&](ClientSettings& s) { s.commandDelay = 400; });
  ASSERT_TRUE(client.connectControl());
  EXPECT_GE(secondsFor([&] { EXPECT_TRUE(client.sendCommand({}).valid); }), 0.4);
  EXPECT_GE(secondsFor([&] { EXPECT_TRUE(client.sendCommand("NOOP\r\n").valid); }), 0.4);
  // Settings changed on an open connection count from the next command. With the old delay the 50
  // commands would take at least 20 seconds.
  changeSettings(client, [&](ClientSettings& s) { s.commandDelay = 0; });
  // 50 round trips without a pause: far below one 400 ms delay each.
  const double seconds = secondsFor([&] {
    for (int i = 0; i < 50; ++i) EXPECT_EQ(client.sendCommand("NOOP\r\n").codes[0], 200);
  });
  EXPECT_LT(seconds, 2.0);
}

TEST_F(SendCommandTest, ServerClosingEndsTheCallAtOnce) {
  // Far above the 2.0 second limit, so a client that waits for the time-out instead of noticing
  // the close is caught.
  changeSettings(client, [&](ClientSettings& s) { s.dataTimeout = 30; });
  server.on("STAT").reply("211-Partial\r\n211-Still\r\n").closeControl();
  connect();
  const double seconds = secondsFor([&] {
    const FtpReply& reply = client.sendCommand("STAT\r\n");
    EXPECT_FALSE(reply.valid);
    EXPECT_TRUE(reply.lines.empty()) << "what was received is discarded";
  });
  EXPECT_LT(seconds, 2.0);
}

TEST_F(SendCommandTest, ServerClosingBeforeTheReply) {
  changeSettings(client, [&](ClientSettings& s) { s.dataTimeout = 30; });
  server.on("NOOP").closeControl();
  connect();
  EXPECT_LT(secondsFor([&] { EXPECT_FALSE(client.sendCommand("NOOP\r\n").valid); }), 2.0);
}

TEST_F(SendCommandTest, ConnectionClosedBetweenCommands) {
  changeSettings(client, [&](ClientSettings& s) { s.dataTimeout = 30; });
  server.on("QUIT").reply("221 Bye\r\n").closeControl();
  connect();
  ASSERT_TRUE(client.sendCommand("QUIT\r\n").valid);
  // The close must have happened before the next send; otherwise the calls below would test a
  // connection that is still open.
  ASSERT_TRUE(server.waitForConnectionsEnded(1, milliseconds(2000)));
  // The first send may still be taken by the system; neither call may wait or end the process.
  EXPECT_LT(secondsFor([&] {
              EXPECT_FALSE(client.sendCommand("NOOP\r\n").valid);
              EXPECT_FALSE(client.sendCommand("NOOP\r\n").valid);
            }),
            2.0);
}

TEST_F(SendCommandTest, RepliesThatNeverEndFailAfterTheDataTimeout) {
  struct Row {
    const char* name;
    std::string bytes;
  };
  // A code with nothing after it does not end a reply, and a complete 150 does not count on its
  // own once a second reply has begun: both run into the time-out.
  const std::vector<Row> rows = {
      {"silent server", ""},
      {"bare code", "220\r\n"},
      {"multi-line without its last line", "230-Welcome\r\n230-More\r\n"},
      {"second reply without its last line", "150 Opening\r\n226-Transfer\r\n"},
  };
  changeSettings(client, [&](ClientSettings& s) { s.dataTimeout = 1; });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedFtpServer& own = freshServer();
    if (row.bytes.empty()) {
      own.on("NOOP").silent();
    } else {
      // One write, so the second reply arrives in the same read as the first.
      own.on("NOOP").reply(row.bytes);
    }
    const double seconds = secondsFor([&] { EXPECT_FALSE(client.sendCommand("NOOP\r\n").valid); });
    // The lower bound catches giving up early, the upper one a wait that starts over.
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(seconds, 2.5);
  }
}

TEST_F(SendCommandTest, LongestReplyIsReadAndOneByteMoreFails) {
  // "211-" line, filler lines of 100 bytes, "211 End": exactly the given size.
  auto replyOfSize = [](std::size_t size) {
    const std::string last = "211 End\r\n";
    // The last line takes 9 bytes, and "211-" with its line end takes 6. For a size of 1000 that
    // leaves 985: nine fillers of 100 bytes and 85 letters in the first line, so 91 + 900 + 9 =
    // 1000.
    const std::size_t body = size - last.size() - 6;
    const std::size_t fillers = body / 100;
    std::string text = "211-" + std::string(body - fillers * 100, 'x') + "\r\n";
    for (std::size_t i = 0; i < fillers; ++i) text += std::string(98, 'y') + "\r\n";
    return text + last;
  };
  server.on("STAT").reply(replyOfSize(kReplyTextMax)).times(1);
  // The reply set last is used first, so the first STAT gets the text that is one byte too long
  // and the second gets the longest one allowed.
  server.on("STAT").reply(replyOfSize(kReplyTextMax + 1)).times(1);
  connect();
  const FtpReply& tooLong = client.sendCommand("STAT\r\n");
  EXPECT_FALSE(tooLong.valid);
  EXPECT_TRUE(tooLong.lines.empty());
  // A fresh connection, so that nothing left of the overlong reply can be read as the answer to
  // the next command.
  client.dropConnection();
  connect();
  const FtpReply& longest = client.sendCommand("STAT\r\n");
  ASSERT_TRUE(longest.valid);
  // The first and last lines plus the fillers, with 15 being the 9 and 6 bytes set aside in
  // replyOfSize.
  EXPECT_EQ(longest.lines.size(), 2 + (kReplyTextMax - 15) / 100);
  EXPECT_EQ(longest.lines.back(), "211 End");
}

TEST_F(SendCommandTest, NoControlConnectionGivesAnInvalidReply) {
  EXPECT_FALSE(client.sendCommand("NOOP\r\n").valid);
}

using ConnectControlTest = ClientTest;

/// A port on 127.0.0.1 that nothing listens on.
std::uint16_t closedPort() {
  // Port 0 lets the system choose a free port. Its number is read while the listener is open, and
  // the listener ends with this function.
  Fd listener = listenOn("127.0.0.1", 0);
  return localPort(listener);
}

TEST_F(ConnectControlTest, DottedHostConnectsAndRecordsTheLocalAddress) {
  ASSERT_TRUE(client.connectControl());
  ASSERT_TRUE(client.localAddress());
  EXPECT_EQ(client.localAddress()->ipv4Address(), *platform::parseDottedAddress("127.0.0.1"));
  EXPECT_FALSE(client.localAddress()->isIpv6());
  EXPECT_TRUE(client.controlSocket());
  EXPECT_EQ(client.failure().cause, FailureCause::NoFailure);
  EXPECT_TRUE(logLines().empty());
}

TEST_F(ConnectControlTest, HostNameIsResolved) {
  changeSettings(client, [&](ClientSettings& s) { s.host = "localhost"; });
  if (!platform::resolveHostName("localhost")) GTEST_SKIP() << "localhost does not resolve here";
  ASSERT_TRUE(client.connectControl());
  EXPECT_EQ(client.sendCommand({}).codes[0], 220) << "connected to the test server";
}

TEST_F(ConnectControlTest, RefusedPortIsCause8) {
  changeSettings(client, [&](ClientSettings& s) { s.port = closedPort(); });
  EXPECT_FALSE(client.connectControl());
  EXPECT_EQ(client.failure().cause, FailureCause::HostConnectFailure);
  EXPECT_EQ(logLines(), (Lines{"Execution failed: host connection failed", "Connection refused."}));
}

TEST_F(ConnectControlTest, UnresolvableNameIsCause6WithoutAConnection) {
  // The top-level domain .invalid is reserved and never resolves in the public DNS.
  changeSettings(client, [&](ClientSettings& s) { s.host = "no-such-host.invalid"; });
  EXPECT_FALSE(client.connectControl());
  EXPECT_EQ(client.failure().cause, FailureCause::HostLookupFailure);
  EXPECT_EQ(logLines(), Lines{"Execution failed: host lookup failed"});
  // The settings still hold the test server's port, so this shows that no connection was tried
  // there after the failed lookup.
  EXPECT_EQ(server.connectionsAccepted(), 0);
}

TEST_F(ConnectControlTest, NothingIsLoggedWhileLoggingIsOff) {
  changeSettings(client, [&](ClientSettings& s) { s.port = closedPort(); });
  // The refusal is the one that gives two entries in the test above; without a linked log the call
  // must still fail cleanly and write nothing.
  client.linkLog(nullptr);
  EXPECT_FALSE(client.connectControl());
  EXPECT_TRUE(logLines().empty());
}

TEST_F(ConnectControlTest, UnansweredConnectionTimesOutAsCause7) {
  // A listener whose accept queue is full drops further connection requests, so the last
  // connect stays pending: the only time-out loopback can produce.
  Fd listener = listenOn("127.0.0.1", 0, 0);
  const std::uint16_t port = localPort(listener);
  std::atomic<bool> stop{false};
  std::vector<Fd> queued;
  for (int i = 0; i < 4; ++i) {
    // The sockets are kept in the list because closing them could free their places in the queue.
    queued.push_back(connectWithin({"127.0.0.1", port}, milliseconds(200), stop));
  }
  changeSettings(client, [&](ClientSettings& s) {
    s.port = port;
    s.connectTimeout = 1;
  });
  bool connected = false;
  const double seconds = secondsFor([&] { connected = client.connectControl(); });
  // Whether a full queue leaves a connection pending is up to the system, so a completed one skips
  // the test instead of failing it.
  if (connected) GTEST_SKIP() << "this system completed the connection despite a full backlog";
  EXPECT_EQ(client.failure().cause, FailureCause::HostTimeout);
  EXPECT_GE(seconds, 1.0);
  EXPECT_LE(seconds, 2.5);
  EXPECT_EQ(logLines(),
            (Lines{"Execution failed: host timed out", "Timed out waiting for host to respond."}));
}

}  // namespace
}  // namespace pellux::test
