// Loopback sockets under the same contract in every build. Every wait is bounded and every
// socket is closed by its owner.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/emergency.h"
#include "platform/platform.h"
#include "platform/socket.h"

namespace pellux::platform {
namespace {

// The first part of the address sits in the lowest byte: 0x7f is 127 and the top byte 0x01 is the
// final 1.
constexpr std::uint32_t kLoopback = 0x0100007f;  // 127.0.0.1 in network byte order

class ContractSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { socketStartup(); }
};

// Port 0 lets the system choose a free port, so the endpoint can be read only after the bind. The
// checks are EXPECT because gtest's ASSERT macros return from the function and can't be used in a
// constructor.
struct Listener {
  Socket socket = createStreamSocket();
  Endpoint endpoint;

  Listener() {
    EXPECT_TRUE(socket) << lastSocketError();
    EXPECT_TRUE(bindSocket(socket.get(), {kLoopback, 0})) << lastSocketError();
    EXPECT_TRUE(listenSocket(socket.get(), 4)) << lastSocketError();
    endpoint = localEndpoint(socket.get()).value_or(Endpoint{});
  }
};

/// Connects the way the client does: non-blocking start, bounded wait, blocking again.
Socket connectTo(Endpoint to) {
  Socket client = createStreamSocket();
  EXPECT_TRUE(setBlocking(client.get(), false));
  const ConnectStart start = startConnect(client.get(), to);
  EXPECT_NE(start, ConnectStart::Failed) << lastSocketError();
  if (start == ConnectStart::InProgress) {
    // Writable means only that the attempt has ended; a refused connection ends the wait in the
    // same way, so the refusal is checked separately below.
    EXPECT_EQ(waitWritable(client.get(), 5), WaitResult::Ready);
  }
  EXPECT_FALSE(connectionWasRefused(client.get()));
  EXPECT_TRUE(setBlocking(client.get(), true));
  return client;
}

// Member order matters: listener is declared before client because the client's initialiser
// connects to listener.endpoint. One thread is enough, since the system completes the connection
// from the listen queue before it is accepted.
struct Pair {
  Listener listener;
  Socket client;
  Socket server;
  Endpoint peer;

  Pair() : client(connectTo(listener.endpoint)) {
    EXPECT_EQ(waitReadable(listener.socket.get(), 5), WaitResult::Ready);
    server = acceptConnection(listener.socket.get(), &peer);
    EXPECT_TRUE(server) << lastSocketError();
  }
};

TEST_F(ContractSocketTest, LoopbackRoundTripAndEndpoints) {
  Pair pair;
  ASSERT_NE(pair.listener.endpoint.port, 0);
  // Both ends must agree: the address that accept reports is the client's own local one.
  EXPECT_EQ(pair.peer, localEndpoint(pair.client.get()));
  EXPECT_EQ(peerEndpoint(pair.client.get()), pair.listener.endpoint);

  const std::string line = "USER anonymous\r\n";
  ASSERT_TRUE(sendAll(pair.client.get(), line.data(), line.size()));
  ASSERT_EQ(waitReadable(pair.server.get(), 5), WaitResult::Ready);
  char buffer[64];
  const long got = receive(pair.server.get(), buffer, sizeof buffer);
  ASSERT_EQ(got, static_cast<long>(line.size()));
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), line);

  pair.client.close();
  // The end of the stream also counts as readable, and receive then gives 0 rather than -1.
  ASSERT_EQ(waitReadable(pair.server.get(), 5), WaitResult::Ready);
  EXPECT_EQ(receive(pair.server.get(), buffer, sizeof buffer), 0);
}

TEST_F(ContractSocketTest, WaitsTimeOutAfterTheWholeSecondsAndFailOnNoSocket) {
  Pair pair;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waitReadable(pair.client.get(), 1), WaitResult::TimedOut);
  // The lower bound leaves 50 ms for coarse timers, the upper one allows for a busy machine.
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(950));
  EXPECT_LT(waited, std::chrono::seconds(3));
  // A wait of 0 seconds is a plain poll that returns at once.
  EXPECT_EQ(waitReadable(pair.client.get(), 0), WaitResult::TimedOut);
  EXPECT_EQ(waitWritable(pair.client.get(), 1), WaitResult::Ready);

  EXPECT_EQ(waitReadable(-1, 1), WaitResult::Failed);
  Socket closed = createStreamSocket();
  // The number is saved before the close, and no descriptor is opened between the close and the
  // wait, so it still names no socket.
  const int fd = closed.get();
  closed.close();
  EXPECT_EQ(waitWritable(fd, 1), WaitResult::Failed);
}

TEST_F(ContractSocketTest, ARefusedConnectionIsRecognisedWithTheRefusalsNumber) {
  // A bound socket that does not listen refuses connections.
  Socket bound = createStreamSocket();
  // Keeping the port bound stops another program from listening on it while the test runs.
  ASSERT_TRUE(bindSocket(bound.get(), {kLoopback, 0}));
  const auto endpoint = localEndpoint(bound.get());
  ASSERT_TRUE(endpoint);

  Socket client = createStreamSocket();
  ASSERT_TRUE(setBlocking(client.get(), false));
  // A refusal may show in the start call itself or only after the wait; both paths must leave its
  // number for the last check.
  const ConnectStart start = startConnect(client.get(), *endpoint);
  if (start == ConnectStart::InProgress) {
    // The refusal must end the wait, not run into the time-out.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(waitWritable(client.get(), 5), WaitResult::Ready);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    // This call must come before the final check on this path, as it makes the refusal's number
    // available through lastSocketError.
    ASSERT_TRUE(connectionWasRefused(client.get()));
  } else {
    ASSERT_EQ(start, ConnectStart::Failed);
  }
  EXPECT_TRUE(isConnectionRefused(lastSocketError())) << lastSocketError();
}

TEST_F(ContractSocketTest, NonBlockingFailsAtOnceAndBlockingWaitsForData) {
  Pair pair;
  char buffer[16];
  ASSERT_TRUE(setBlocking(pair.server.get(), false));
  EXPECT_EQ(receive(pair.server.get(), buffer, sizeof buffer), -1);
  // A read that would block counts as "in progress" too, so the one predicate covers a pending
  // connect and an empty non-blocking socket.
  EXPECT_TRUE(isConnectInProgress(lastSocketError())) << lastSocketError();

  ASSERT_TRUE(setBlocking(pair.server.get(), true));
  // The thread gets the bare number while pair keeps ownership, so it must be joined before pair
  // goes out of scope.
  const int client = pair.client.get();
  std::thread late([client] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(sendAll(client, "late", 4));
  });
  const auto before = std::chrono::steady_clock::now();
  const long got = receive(pair.server.get(), buffer, sizeof buffer);
  const auto waited = std::chrono::steady_clock::now() - before;
  late.join();
  EXPECT_EQ(got, 4);
  // Less than the 300 ms of the sleep, because the clock is read after the thread has started.
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_FALSE(setBlocking(-1, true));
}

TEST_F(ContractSocketTest, PendingBytesCountWhatArrivedAndWasNotRead) {
  Pair pair;
  // Room for 8 KiB, so the 3000 bytes can all arrive before any of them is read.
  setReceiveBuffer(pair.server.get(), 8 * 1024);
  EXPECT_EQ(pendingBytes(pair.server.get()), 0u);
  const std::string data(3000, 'x');
  ASSERT_TRUE(sendAll(pair.client.get(), data.data(), data.size()));
  // Loopback delivers at once, but not within the send call everywhere.
  for (int i = 0; i < 100 && pendingBytes(pair.server.get()) < data.size(); ++i) {
    // At most 100 rounds of 10 ms, so about one second before the check below fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(pendingBytes(pair.server.get()), data.size());
  char buffer[1000];
  ASSERT_EQ(receive(pair.server.get(), buffer, sizeof buffer), 1000);
  // The count covers only what is still unread: 3000 - 1000 = 2000.
  EXPECT_EQ(pendingBytes(pair.server.get()), 2000u);
  EXPECT_EQ(pendingBytes(-1), 0u);
}

TEST_F(ContractSocketTest, SendToAVanishedPeerFails) {
  Pair pair;
  pair.server.close();
  const std::string block(65536, 'x');
  bool sent = true;
  // The first sends may still be buffered; the reset makes a later one fail.
  for (int i = 0; i < 64 && sent; ++i) {
    // Up to 64 blocks of 64 KiB, 4 MiB in all. The failure must come back as a result, not as a
    // signal that ends the process.
    sent = sendAll(pair.client.get(), block.data(), block.size());
    if (sent) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(sent);
  EXPECT_NE(lastSocketError(), 0);
}

// The sweep ends the connections but keeps the descriptors, which the exit after it closes: a
// number closed in the handler could go to another thread's new socket at once.
TEST_F(ContractSocketTest, TheEmergencySweepEndsTrackedConnectionsOnly) {
  Pair pair;
  // A released number has left its Socket and the tracking with it, so the sweep passes it over.
  // pair.client stays owned and is the end that gets swept.
  const int peer = pair.server.release();
  Pair other;
  const int untrackedClient = other.client.release();
  const int untrackedServer = other.server.release();
  emergency::endTrackedConnections();
  // The tracked end has ended its stream and sends no more.
  char byte = 0;
  EXPECT_EQ(waitReadable(peer, 5), WaitResult::Ready);
  EXPECT_EQ(receive(peer, &byte, 1), 0);
  EXPECT_FALSE(sendAll(pair.client.get(), "x", 1));
  // Still a descriptor of this process: it takes a mode switch.
  EXPECT_TRUE(setBlocking(pair.client.get(), true));
  // The second pair still carries data both sides can see, which shows that the sweep left
  // released descriptors alone.
  EXPECT_TRUE(sendAll(untrackedClient, "y", 1));
  EXPECT_EQ(waitReadable(untrackedServer, 5), WaitResult::Ready);
  EXPECT_EQ(receive(untrackedServer, &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  // Nothing owns the released numbers any more, so they are closed by hand.
  for (const int fd : {peer, untrackedClient, untrackedServer}) closeSocket(fd);
}

TEST_F(ContractSocketTest, DottedAddresses) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> address;
  };
  const Case cases[] = {
      {"127.0.0.1", kLoopback},    {"10.1.2.3", 0x0302010a},      {"192.168.10.1", 0x010aa8c0},
      {"256.1.1.1", std::nullopt}, {"ftp.example", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDottedAddress(c.text), c.address);
  }
  EXPECT_EQ(dottedAddress(kLoopback), "127.0.0.1");
  EXPECT_EQ(dottedAddress(0x010aa8c0), "192.168.10.1");
  // All bits set is still written as a normal address here, so the text alone does not mark a
  // failure.
  EXPECT_EQ(dottedAddress(0xffffffff), "255.255.255.255");
}

TEST_F(ContractSocketTest, HostNamesAndThisHostsAddress) {
  EXPECT_EQ(resolveHostName("localhost"), kLoopback);
  EXPECT_EQ(resolveHostName("127.0.0.1"), kLoopback);
  // The top-level name "invalid" is reserved and does not exist in the public DNS.
  EXPECT_EQ(resolveHostName("no-such-host.invalid"), std::nullopt);
  const std::uint32_t address = localHostAddress();
  ASSERT_NE(address, 0u);
  // Really one of this host's addresses: it can be bound.
  Socket socket = createStreamSocket();
  EXPECT_TRUE(bindSocket(socket.get(), {address, 0})) << dottedAddress(address);
}

}  // namespace
}  // namespace pellux::platform
