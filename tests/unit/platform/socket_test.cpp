// Real loopback sockets: every wait is bounded, every socket is closed by its owner.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>

namespace pellux::platform {
namespace {

// On a little-endian host its bytes lie in memory as 7f 00 00 01.
constexpr std::uint32_t kLoopback = 0x0100007f;  // 127.0.0.1 in network byte order

// A listening loopback socket for a test to connect to. Binding to port 0 lets the kernel pick a
// free port, so the endpoint can be read back only after the bind. If that reading fails, the
// endpoint stays at its default value.
struct Listener {
  Socket socket = createStreamSocket();
  Endpoint endpoint;

  Listener() {
    EXPECT_TRUE(socket);
    EXPECT_TRUE(bindSocket(socket.get(), {kLoopback, 0}));
    EXPECT_TRUE(listenSocket(socket.get(), 1));
    endpoint = localEndpoint(socket.get()).value_or(Endpoint{});
  }
};

/// Connects the way the client does: non-blocking start, bounded wait, blocking again.
Socket connectTo(Endpoint to) {
  Socket client = createStreamSocket();
  EXPECT_TRUE(setBlocking(client.get(), false));
  const ConnectStart start = startConnect(client.get(), to);
  EXPECT_NE(start, ConnectStart::Failed) << lastSocketError();
  // A loopback connection may be complete at once or still under way, and only the second case
  // needs the wait. Being writable means that the attempt has ended, not that it succeeded.
  if (start == ConnectStart::InProgress) {
    EXPECT_EQ(waitWritable(client.get(), 5), WaitResult::Ready);
  }
  EXPECT_TRUE(setBlocking(client.get(), true));
  return client;
}

TEST(PlatformSocket, LoopbackRoundTrip) {
  Listener listener;
  ASSERT_NE(listener.endpoint.port, 0);
  Socket client = connectTo(listener.endpoint);
  EXPECT_FALSE(connectionWasRefused(client.get()));

  // The kernel completes the connection before it is accepted, so one thread can play both sides.
  // Waiting first keeps the accept from blocking.
  ASSERT_EQ(waitReadable(listener.socket.get(), 5), WaitResult::Ready);
  Endpoint peer;
  Socket server = acceptConnection(listener.socket.get(), &peer);
  ASSERT_TRUE(server);
  // Both sides must agree: the peer that the accept reports is the client's own local endpoint,
  // and the client's peer is the listener.
  EXPECT_EQ(peer, localEndpoint(client.get()));
  EXPECT_EQ(peerEndpoint(client.get()), listener.endpoint);

  const std::string line = "USER anonymous\r\n";
  ASSERT_TRUE(sendAll(client.get(), line.data(), line.size()));
  ASSERT_EQ(waitReadable(server.get(), 5), WaitResult::Ready);
  char buffer[64];
  const long got = receive(server.get(), buffer, sizeof buffer);
  ASSERT_EQ(got, static_cast<long>(line.size()));
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), line);

  client.close();
  // The end of the stream also counts as readable; the receive then returns 0 instead of data.
  ASSERT_EQ(waitReadable(server.get(), 5), WaitResult::Ready);
  EXPECT_EQ(receive(server.get(), buffer, sizeof buffer), 0);
}

TEST(PlatformSocket, WaitTimesOutAfterTheWholeSeconds) {
  Listener listener;
  Socket client = connectTo(listener.endpoint);
  const auto start = std::chrono::steady_clock::now();
  // Nothing was sent, so the wait has to run its full second.
  EXPECT_EQ(waitReadable(client.get(), 1), WaitResult::TimedOut);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The bound is 950 ms rather than 1000, so a slightly early wake-up does not fail the test.
  EXPECT_GE(waited, std::chrono::milliseconds(950));
  EXPECT_LT(waited, std::chrono::seconds(3));
  // A limit of zero only polls and returns at once.
  EXPECT_EQ(waitReadable(client.get(), 0), WaitResult::TimedOut);
  // An idle connection has room in its send buffer, so this wait ends immediately.
  EXPECT_EQ(waitWritable(client.get(), 1), WaitResult::Ready);
}

TEST(PlatformSocket, WaitOnAClosedDescriptorFails) {
  EXPECT_EQ(waitReadable(-1, 1), WaitResult::Failed);
  Socket socket = createStreamSocket();
  const int fd = socket.get();
  socket.close();
  // A stale number must give Failed and not TimedOut, or a closed socket would look like a slow
  // peer.
  EXPECT_EQ(waitWritable(fd, 1), WaitResult::Failed);
}

TEST(PlatformSocket, WaitOnADescriptorBeyondTheSelectSetFailsSafely) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Only the soft limit is raised, to 4096 at most and never above the hard limit. Where
  // FD_SETSIZE is 1024, the test needs descriptor 1029.
  const rlimit raised{std::min<rlim_t>(limit.rlim_max, 4096), limit.rlim_max};
  if (raised.rlim_cur <= FD_SETSIZE + 10 || ::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    GTEST_SKIP() << "cannot open descriptors beyond FD_SETSIZE here";
  }
  Socket socket = createStreamSocket();
  // dup2 puts a copy at the chosen number directly, with no need to open a thousand descriptors
  // first.
  const int high = ::dup2(socket.get(), FD_SETSIZE + 5);
  ASSERT_EQ(high, FD_SETSIZE + 5);
  // select could not represent it; writing it into an fd_set would corrupt the stack.
  EXPECT_EQ(waitReadable(high, 1), WaitResult::Failed);
  ::close(high);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(PlatformSocket, RefusedConnectionIsRecognised) {
  // A bound socket that does not listen answers a connection with a reset.
  Socket bound = createStreamSocket();
  // Holding the port without listening also keeps another process from taking it and accepting the
  // connection.
  ASSERT_TRUE(bindSocket(bound.get(), {kLoopback, 0}));
  const auto endpoint = localEndpoint(bound.get());
  ASSERT_TRUE(endpoint);

  Socket client = createStreamSocket();
  ASSERT_TRUE(setBlocking(client.get(), false));
  const ConnectStart start = startConnect(client.get(), *endpoint);
  // The refusal can come from the start itself or only after the wait. The first case is judged by
  // the last error, the second by asking the socket.
  if (start == ConnectStart::Failed) {
    EXPECT_TRUE(isConnectionRefused(lastSocketError())) << lastSocketError();
  } else {
    ASSERT_EQ(start, ConnectStart::InProgress);
    ASSERT_EQ(waitWritable(client.get(), 5), WaitResult::Ready);
    EXPECT_TRUE(connectionWasRefused(client.get()));
  }
}

TEST(PlatformSocket, ErrorClassification) {
  EXPECT_TRUE(isConnectionRefused(ECONNREFUSED));
  EXPECT_FALSE(isConnectionRefused(ETIMEDOUT));
  EXPECT_TRUE(isConnectInProgress(EINPROGRESS));
  // EAGAIN belongs to both classes, whereas EINPROGRESS means only a pending connection, as the
  // last check shows.
  EXPECT_TRUE(isConnectInProgress(EAGAIN));
  EXPECT_FALSE(isConnectInProgress(ECONNREFUSED));
  EXPECT_TRUE(isWouldBlock(EAGAIN));
  EXPECT_FALSE(isWouldBlock(EINPROGRESS));
}

TEST(PlatformSocket, SendToAVanishedPeerFailsInsteadOfRaisingSigpipe) {
  Listener listener;
  Socket client = connectTo(listener.endpoint);
  ASSERT_EQ(waitReadable(listener.socket.get(), 5), WaitResult::Ready);
  // The accepted socket is a temporary that is closed at once, which leaves the client connected
  // to nobody.
  acceptConnection(listener.socket.get(), nullptr).close();
  // The loop below sends at most 64 blocks of 64 KiB, 4 MiB in all, so it ends even if no send
  // ever fails.
  const std::string block(65536, 'x');
  bool sent = true;
  // The first sends may still be buffered; the reset makes a later one fail.
  for (int i = 0; i < 64 && sent; ++i) sent = sendAll(client.get(), block.data(), block.size());
  // Getting this far already shows that no SIGPIPE ended the process.
  EXPECT_FALSE(sent);
  const int error = lastSocketError();
  // Which number appears depends on timing: ECONNRESET when the reset is reported first, EPIPE for
  // a write after it.
  EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
}

TEST(PlatformSetBlocking, ZeroThenOneRestoresBlockingAndKeepsOtherFlags) {
  Socket socket = createStreamSocket();
  const int fd = socket.get();
  // O_ASYNC stands for any unrelated flag. The exact comparisons below would fail if setBlocking
  // wrote O_NONBLOCK alone instead of changing that one bit.
  ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_ASYNC), 0);
  const int before = ::fcntl(fd, F_GETFL);
  ASSERT_TRUE(before & O_ASYNC);

  ASSERT_TRUE(setBlocking(fd, false));
  EXPECT_EQ(::fcntl(fd, F_GETFL), before | O_NONBLOCK);
  ASSERT_TRUE(setBlocking(fd, true));
  EXPECT_EQ(::fcntl(fd, F_GETFL), before);
  EXPECT_FALSE(setBlocking(-1, true));
}

TEST(PlatformAddresses, DottedConversionFollowsInetAddr) {
  // One text with its address in network byte order, or nullopt where the text must be rejected.
  struct Case {
    const char* text;
    std::optional<std::uint32_t> address;
  };
  // With fewer than four parts, the last one fills the remaining bytes: 1.2.65535 becomes
  // 0x0102ffff, while 65536 no longer fits in two. A leading 0 means octal, so 08 is no number,
  // and 0x needs at least one digit.
  const Case cases[] = {
      {"127.0.0.1", kLoopback},
      {"10.1.2.3", htonl(0x0a010203)},
      {"1.2.3", htonl(0x01020003)},  // the short forms inet_addr accepts
      {"0x7f.1", htonl(0x7f000001)},
      {"256.1.1.1", std::nullopt},
      {"ftp.example", std::nullopt},
      {"", std::nullopt},
      {"0177.0.0.01", kLoopback},  // octal
      {"0X7F.0x0.0.0x1", kLoopback},
      {"2130706433", kLoopback},
      {"127.0.0.1 trailing", kLoopback},  // anything after a white-space character
      {"127.0.0.1\n", kLoopback},
      {"127.0.0.1x", std::nullopt},
      {" 127.0.0.1", std::nullopt},
      {"127.0.0.1.", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1..2", std::nullopt},
      {"08.1.1.1", std::nullopt},
      {"0x.1.1.1", std::nullopt},
      {"1.+2.3.4", std::nullopt},
      {"1.2.65535", htonl(0x0102ffff)},
      {"1.2.65536", std::nullopt},
      {"1.16777215", htonl(0x01ffffff)},
      {"4294967294", htonl(0xfffffffe)},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"255.255.255.255", std::nullopt},  // inet_addr's failure value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDottedAddress(c.text), c.address);
  }
  EXPECT_EQ(dottedAddress(kLoopback), "127.0.0.1");
  EXPECT_EQ(dottedAddress(htonl(0xc0a80a01)), "192.168.10.1");
}

TEST(PlatformAddresses, DottedConversionAgreesWithTheCLibrary) {
  // Random texts from the characters the rules treat apart; each must parse as inet_addr does.
  const std::string alphabet = "0123456789abcdefxX..... \t\n+-";
  // The fixed seed repeats the same texts in every run, so a failure can be reproduced.
  std::mt19937 random(15);
  for (int i = 0; i < 200000; ++i) {
    // Lengths run from 0 to 17. The dot appears five times in the alphabet, which makes texts of
    // several parts more frequent.
    std::string text(random() % 18, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    const in_addr_t expected = ::inet_addr(text.c_str());
    ASSERT_EQ(parseDottedAddress(text),
              expected == INADDR_NONE ? std::nullopt : std::optional<std::uint32_t>(expected))
        << "\"" << text << "\"";
  }
}

TEST(PlatformAddresses, HostNameLookup) {
  EXPECT_EQ(resolveHostName("localhost"), kLoopback);
  EXPECT_EQ(resolveHostName("127.0.0.1"), kLoopback);
  // The .invalid domain is reserved and never resolves.
  EXPECT_EQ(resolveHostName("no-such-host.invalid"), std::nullopt);
}

TEST(PlatformAddresses, LocalHostAddressIsThisHostsOwn) {
  const std::uint32_t address = localHostAddress();
  EXPECT_NE(address, 0u);
  // The address must be bindable here, i.e. really one of this host's addresses.
  Socket socket = createStreamSocket();
  // Port 0 leaves the address as the only thing that could make the bind fail.
  EXPECT_TRUE(bindSocket(socket.get(), {address, 0})) << dottedAddress(address);
}

}  // namespace
}  // namespace pellux::platform
