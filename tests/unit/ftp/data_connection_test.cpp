// Passive and active set-up against the scripted server, and the active-mode accept.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "unit/ftp/transfer_fixture.h"

namespace pellux {
namespace {

using Dialogue = std::vector<std::string>;
using test::binaryContent;
using test::changeSettings;

// The number is written for a little-endian host, where its bytes lie in memory as 7F 00 00 01.
// The PASV and PORT texts below spell the same address as 127,0,0,1.
constexpr std::uint32_t kLoopback = 0x0100007Fu;  // 127.0.0.1 in network byte order

/// A listening socket of the test's own on 127.0.0.1.
struct OwnListener {
  // Uses EXPECT rather than ASSERT because a constructor cannot hold the return that ASSERT makes.
  // A failed step is reported and the constructor runs on.
  OwnListener() {
    socket = platform::createStreamSocket();
    EXPECT_TRUE(platform::bindSocket(socket.get(), {kLoopback, 0}));
    EXPECT_TRUE(platform::listenSocket(socket.get(), 4));
    // Binding to port 0 lets the system choose a free port, so the number has to be asked for
    // afterwards. If the question fails, port is 0.
    port = platform::localEndpoint(socket.get()).value_or(platform::Endpoint{}).port;
  }
  platform::Socket socket;
  std::uint16_t port = 0;
};

/// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" naming the given host and port.
std::string pasvReply(const std::string& commaHost, std::uint16_t port) {
  // FTP sends the port as its high and low byte in decimal: 5001 goes out as 19,137, since 19 *
  // 256 + 137 = 5001.
  return "227 Entering Passive Mode (" + commaHost + "," + std::to_string(port >> 8) + "," +
         std::to_string(port & 0xFF) + ")\r\n";
}

class DataConnectionTest : public test::TransferTest {};

TEST_F(DataConnectionTest, PassiveConnectsToTheControlPeerWhateverHostTheReplyNames) {
  OwnListener listener;
  // 10.9.8.7 is nobody here: a client that went there would time out.
  server.on("PASV").reply(pasvReply("10,9,8,7", listener.port));
  // Bounds the wait, so that a client which did follow the host in the reply fails soon instead of
  // holding up the run.
  changeSettings(client, [&](ClientSettings& s) { s.connectTimeout = 2; });
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_EQ(out.text(), "Connecting data socket in passive mode... Done\n");
  EXPECT_TRUE(client.passiveConnected());
  // The two halves come from different places: the host is the control connection's peer, and only
  // the port is taken from the reply.
  EXPECT_EQ(client.dataAddress(), (platform::Endpoint{kLoopback, listener.port}));
  // A listening socket turns readable when a connection is queued on it. Waiting first gives a
  // clear failure if the client went elsewhere, and the accept then proves that the connection
  // arrived here.
  ASSERT_EQ(platform::waitReadable(listener.socket.get(), 2), platform::WaitResult::Ready);
  EXPECT_TRUE(platform::acceptConnection(listener.socket.get(), nullptr));
}

TEST_F(DataConnectionTest, PasvPortWithLowByteZeroIsUsedInEveryForm) {
  // A listener on a port that is a multiple of 256, the one port in 256 a parser may miss.
  platform::Socket socket;
  std::uint16_t port = 0;
  // Tries ports 51200 to 63744 in steps of 256 and stops at the first that can be both bound and
  // listened on. Until then port stays 0, which also serves as the sign that none was free.
  for (std::uint16_t high = 200; high < 250 && port == 0; ++high) {
    socket = platform::createStreamSocket();
    if (platform::bindSocket(socket.get(), {kLoopback, static_cast<std::uint16_t>(high * 256)}) &&
        platform::listenSocket(socket.get(), 4)) {
      port = static_cast<std::uint16_t>(high * 256);
    }
  }
  ASSERT_NE(port, 0) << "no free port that is a multiple of 256";
  const std::string high = std::to_string(port >> 8);
  // The forms differ in what surrounds the numbers: a full stop after the bracket, the bracket
  // alone, and no brackets at all. In each the last number is the single digit 0, giving high *
  // 256 + 0.
  for (const std::string& reply : {"227 Entering Passive Mode (127,0,0,1," + high + ",0).\r\n",
                                   "227 Entering Passive Mode (127,0,0,1," + high + ",0)\r\n",
                                   "227 =127,0,0,1," + high + ",0\r\n"}) {
    SCOPED_TRACE(reply);
    server.on("PASV").reply(reply).times(1);
    test::CoutCapture out;
    ASSERT_TRUE(client.openPassive());
    EXPECT_EQ(out.text(), "Connecting data socket in passive mode... Done\n");
    EXPECT_EQ(client.dataAddress().port, port);
    // The same listening socket serves all three rounds, so each one takes its connection off the
    // queue. One left there would satisfy the next round's wait even if the client had not
    // connected.
    ASSERT_EQ(platform::waitReadable(socket.get(), 2), platform::WaitResult::Ready);
    EXPECT_TRUE(platform::acceptConnection(socket.get(), nullptr));
  }
}

TEST_F(DataConnectionTest, RefusedPassiveConnectionFailsSoTheCallerCanFallBack) {
  std::uint16_t closedPort = 0;
  {
    // The listener lives only in this inner block. Its port number outlives it, which leaves a
    // port that was just valid but has nobody listening on it, and the connection attempt is
    // refused.
    OwnListener gone;
    closedPort = gone.port;
  }
  server.on("PASV").reply(pasvReply("127,0,0,1", closedPort));
  test::CoutCapture out;
  EXPECT_FALSE(client.openPassive());
  EXPECT_EQ(client.failure().cause, FailureCause::HostConnectFailure);
  EXPECT_EQ(out.text(),
            "Connecting data socket in passive mode... Failed\n"
            "Connection refused.\n");
  // A refused connection is logged as well as printed: first the general cause, then the system's
  // reason as a line of its own.
  EXPECT_EQ(logLines(),
            (Dialogue{"Execution failed: host connection failed", "Connection refused."}));
  // The fallback: active mode replaces what the failed attempt left open.
  EXPECT_TRUE(client.openActive());
  // After active set-up there is only a listening socket. The data socket comes into being when
  // the server's connection is accepted during the transfer.
  EXPECT_FALSE(client.dataSocket());
}

TEST_F(DataConnectionTest, UnusablePasvRepliesFailSilentlyAndKeepTheCause) {
  struct Case {
    std::string name;
    std::string reply;
  };
  // The first two rows are damaged in their numbers. The third has a well-formed address and port,
  // so only its code makes it unusable, and the last carries no address at all.
  const std::vector<Case> cases = {
      {"fewer than five commas", "227 Entering Passive Mode (127,0,0,1,19)\r\n"},
      {"not a number", "227 Entering Passive Mode (127,0,zero,1,19,137)\r\n"},
      {"code other than 227", "200 Entering Passive Mode (127,0,0,1,19,137)\r\n"},
      {"refused", "500 PASV not understood.\r\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    server.on("PASV").reply(row.reply).times(1);
    // Planted before the call, so that an unusable reply which set a cause of its own would show
    // as a change.
    client.adoptFailure(Failure{FailureCause::ReturnCode});
    test::CoutCapture out;
    EXPECT_FALSE(client.openPassive());
    EXPECT_EQ(client.failure().cause, FailureCause::ReturnCode);
    EXPECT_EQ(out.text(), "");
  }
  EXPECT_EQ(logLines(), Dialogue{});
}

// Differs from an unusable reply, which leaves the earlier cause standing: when the control
// connection closes instead of answering, the cause becomes SocketFailure. Neither case prints or
// logs anything.
TEST_F(DataConnectionTest, PasvWithoutAnAnswerIsCause2WithoutAnEntry) {
  server.on("PASV").closeControl();
  test::CoutCapture out;
  EXPECT_FALSE(client.openPassive());
  EXPECT_EQ(client.failure().cause, FailureCause::SocketFailure);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(logLines(), Dialogue{});
}

TEST_F(DataConnectionTest, ActiveAnnouncesTheListeningPortOnTheControlConnectionsAddress) {
  test::CoutCapture out;
  ASSERT_TRUE(client.openActive());
  EXPECT_EQ(out.text(), "Sending data connection information... Done\n");
  EXPECT_FALSE(client.passiveConnected());
  EXPECT_TRUE(client.listenSocket());
  const std::uint16_t port = client.dataAddress().port;
  EXPECT_NE(port, 0);
  const auto sent = server.transcript();
  // Comparing the last command sent with dataAddress ties the announced port to the one the client
  // listens on. The port changes from run to run, so it is split into its two bytes here.
  EXPECT_EQ(sent.back(),
            "PORT 127,0,0,1," + std::to_string(port >> 8) + "," + std::to_string(port & 0xFF));
}

TEST_F(DataConnectionTest, RefusedPortPrintsFailedAndIsCause3WithoutAnEntry) {
  server.on("PORT *").reply("500 Illegal PORT command.\r\n");
  test::CoutCapture out;
  EXPECT_FALSE(client.openActive());
  EXPECT_EQ(client.failure().cause, FailureCause::ServerReplyFailure);
  EXPECT_EQ(out.text(), "Sending data connection information... Failed\n");
  // The refusal reaches the console and the failure cause but not the log, whereas a refused
  // passive connection is logged too.
  EXPECT_EQ(logLines(), Dialogue{});
}

TEST_F(DataConnectionTest, EachSetUpClosesWhatThePreviousOneLeftOpen) {
  test::CoutCapture out;
  // The calls go through passive to active, active to active, and active to passive. The last pair
  // is the exception to the closing: the new data socket exists beside the listening socket of the
  // earlier active set-up.
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.dataSocket());
  ASSERT_TRUE(client.openActive());
  EXPECT_FALSE(client.dataSocket());
  ASSERT_TRUE(client.openActive());
  EXPECT_TRUE(client.listenSocket());
  ASSERT_TRUE(client.openPassive());
  EXPECT_TRUE(client.dataSocket());
  EXPECT_TRUE(client.listenSocket()) << "openPassive leaves the listening socket alone";
}

TEST_F(DataConnectionTest, ActiveRetrieveAndStoreAcceptTheServersConnection) {
  const std::string content = binaryContent(40000);
  server.setFile("down.bin", content);
  const std::string local = localFile("up.bin", content);
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openActive());
  ASSERT_TRUE(client.retrieveFile("down.bin", dir.file("down.bin"), 0, false));
  // A second set-up is needed because accepting the first connection closed the listening socket.
  // One openActive serves one transfer.
  ASSERT_TRUE(client.openActive());
  ASSERT_TRUE(client.storeFile(local, "up.bin", 0, false));
  // The stars stand where the two port numbers would be, since the system picks a port for each
  // set-up. The store is followed by a SIZE for the uploaded name.
  EXPECT_EQ(dialogue(), (Dialogue{"PORT 127,0,0,1,*,*", "RETR down.bin", "PORT 127,0,0,1,*,*",
                                  "STOR up.bin", "SIZE up.bin"}));
  EXPECT_EQ(dir.read("down.bin"), content);
  EXPECT_EQ(server.file("up.bin"), content);
  EXPECT_EQ(test::maskTimes(out.text()),
            "Sending data connection information... Done\n"
            "Waiting for data connection... Done\n"
            "Transfer complete - 40,000 bytes in S seconds (R bytes/sec).\n"
            "Sending data connection information... Done\n"
            "Waiting for data connection... Done\n"
            "Transfer complete - 40,000 bytes in S seconds (R bytes/sec).\n");
  EXPECT_FALSE(client.listenSocket()) << "the accept closes the listening socket";
  EXPECT_FALSE(client.dataSocket());
}

TEST_F(DataConnectionTest, NoConnectionWithinTheConnectTimeOutIsCause8) {
  struct Case {
    std::string name;
    std::string command;
    // Holds the row's call so that set-up and checks can be shared. The lambdas capture by
    // reference and run inside the loop, while the client and the local names still exist.
    std::function<bool()> transfer;
    Dialogue entry;
  };
  const std::string local = localFile("up.txt", "up");
  const std::string failed = "Execution failed: host connection failed";
  const std::string timedOut = "Timed out waiting for data connection.";
  const std::vector<Case> cases = {
      {"retrieveFile",
       "RETR down.txt",
       [&] { return client.retrieveFile("down.txt", dir.file("down.txt"), 0, false); },
       {failed, timedOut, "down.txt"}},
      {"storeFile",
       "STOR up.txt",
       [&] { return client.storeFile(local, "up.txt", 0, false); },
       {failed, timedOut, "up.txt"}},
      {"retrieveListing",
       "LIST",
       [&] { return client.retrieveListing(std::nullopt, dir.file("list.txt"), false); },
       {failed, timedOut}},
  };
  // Every row has to sit out this time-out in full, so it is kept short.
  changeSettings(client, [&](ClientSettings& s) { s.connectTimeout = 1; });
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    server.on(row.command).noDataConnection();
    // The log grows over the rows, so only the lines added after this point are compared. The file
    // transfers add the name as a third line; the listing adds none.
    const std::size_t entriesBefore = logLines().size();
    test::CoutCapture out;
    ASSERT_TRUE(client.openActive());
    EXPECT_FALSE(row.transfer());
    EXPECT_EQ(client.failure().cause, FailureCause::HostConnectFailure);
    EXPECT_EQ(out.text(),
              "Sending data connection information... Done\n"
              "Waiting for data connection... Failed\n");
    const auto lines = logLines();
    EXPECT_EQ(Dialogue(lines.begin() + static_cast<std::ptrdiff_t>(entriesBefore), lines.end()),
              row.entry);
  }
}

TEST_F(DataConnectionTest, ActiveAcceptDropsAConnectionFromAnotherHost) {
  server.on("RETR x.bin").connectDataFrom("127.0.0.2").sendData("not from the server");
  // Dropping the stranger does not end the wait. The client goes on listening for the server until
  // this time-out runs out, and the failure is the same as if nobody had connected.
  changeSettings(client, [&](ClientSettings& s) { s.connectTimeout = 1; });
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openActive());
  EXPECT_FALSE(client.retrieveFile("x.bin", dir.file("x.bin"), 0, false));
  EXPECT_EQ(client.failure().cause, FailureCause::HostConnectFailure);
  EXPECT_NE(out.text().find("Waiting for data connection... Failed\n"), std::string::npos);
  // Checks only that the stranger's bytes were not stored; whether an empty file is left behind is
  // not decided here.
  EXPECT_NE(dir.read("x.bin"), "not from the server");
}

TEST_F(DataConnectionTest, ActiveAcceptWaitsOnPastAStrangerForTheServer) {
  const std::string content = binaryContent(3000);
  server.setFile("y.bin", content);
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openActive());
  // Another local address knocks first; the server's connection comes after it.
  platform::Socket stranger = platform::createStreamSocket();
  // Binding before connecting fixes the source address that the client sees. Port 0 leaves the
  // source port to the system.
  ASSERT_TRUE(platform::bindSocket(stranger.get(), {0x0200007Fu, 0}));  // 127.0.0.2
  ASSERT_TRUE(platform::setBlocking(stranger.get(), true));
  // The system completes the connection and queues it before the client accepts anything. The
  // stranger is therefore certain to be ahead of the server, which connects only once RETR is
  // sent.
  ASSERT_EQ(platform::startConnect(stranger.get(), {kLoopback, client.dataAddress().port}),
            platform::ConnectStart::Connected);
  ASSERT_TRUE(client.retrieveFile("y.bin", dir.file("y.bin"), 0, false));
  EXPECT_EQ(dir.read("y.bin"), content);
  // The stranger was closed unread.
  ASSERT_EQ(platform::waitReadable(stranger.get(), 2), platform::WaitResult::Ready);
  char byte = 0;
  // A result of 0 is the orderly end of the stream: the client closed the connection and sent
  // nothing on it.
  EXPECT_EQ(platform::receive(stranger.get(), &byte, 1), 0);
}

}  // namespace
}  // namespace pellux
