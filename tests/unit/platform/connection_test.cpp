// The connection type over both families on loopback, and the address texts it is fed.
#include "platform/connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "unit/platform/temp_dir.h"

namespace pellux::platform {
namespace {

// Port 0 makes the system choose a free port when a listener is bound, so tests do not compete for
// fixed numbers.
const Endpoint kIpv6Loopback = Endpoint::ipv6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0);
// The address is held in network byte order: on a little-endian machine 0x0100007F lies in memory
// as 7F 00 00 01, which is 127.0.0.1.
const Endpoint kIpv4Loopback(0x0100007Fu, 0);

/// A secure channel stand-in that turns every byte sent into its upper-case form and hands
/// out a text it holds already, so the test sees the I/O go through it.
class ShoutingChannel : public SecureChannel {
 public:
  explicit ShoutingChannel(bool handshakeWorks) : handshakeWorks_(handshakeWorks) {}
  bool handshake(int socketHandle, double) override { return handshakeWorks_ && socketHandle >= 0; }
  // Sends through the raw handle instead of the connection's own sendAll, which would lead back
  // into this channel. The cast to unsigned char is needed because toupper is undefined for
  // negative values. CR and LF pass unchanged.
  bool sendAll(const char* data, std::size_t length) override {
    std::string loud(data, length);
    for (char& c : loud) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return socket_ != nullptr && platform::sendAll(socket_->nativeHandle(), loud.data(), length);
  }
  // Each call hands out and removes up to capacity bytes. Once the text is used up it returns 0
  // and pending() drops to 0 as well.
  long receive(char* buffer, std::size_t capacity) override {
    const std::size_t count = std::min(capacity, held_.size());
    held_.copy(buffer, count);
    held_.erase(0, count);
    return static_cast<long>(count);
  }
  std::size_t pending() const override { return held_.size(); }
  // Counts through a pointer because the connection owns the channel and may destroy it on
  // closing, while the test's counter lives on. The pointer has to be set before a shutdown can
  // happen.
  void shutdown(double) override { *shutdowns_ += 1; }
  std::string lastError() const override { return {}; }

  // Not owned. While it is null, sendAll fails.
  const Connection* socket_ = nullptr;
  std::string held_ = "held";
  int* shutdowns_ = nullptr;

 private:
  bool handshakeWorks_;
};

/// A listener on the loopback address of the family, and a connection to it, accepted.
struct Pair {
  // All of this runs on one thread: the kernel completes the connect from the listener's backlog
  // before accept is called. ASSERT macros cannot be used in a constructor, so a failed step shows
  // up as an empty server, which a test can check.
  explicit Pair(const Endpoint& loopback) {
    listener = Connection::listenAt(loopback, 4);
    EXPECT_TRUE(listener);
    // The listener was bound to port 0, so the port to connect to is known only from its local
    // address.
    const auto at = listener.local();
    EXPECT_TRUE(at);
    if (!at) return;
    client = Connection::open(loopback.family);
    EXPECT_EQ(client.connect(*at, 5), ConnectResult::Connected);
    EXPECT_EQ(listener.waitReadable(5), WaitResult::Ready);
    server = listener.accept(&acceptedPeer);
  }
  Connection listener;
  Connection client;
  Connection server;
  Endpoint acceptedPeer;
};

/// Reads a whole file back.
std::string contentOf(const std::string& path) {
  File file = File::openRead(path);
  std::string content;
  char buffer[65536];
  for (long got; (got = file.read(buffer, sizeof buffer)) > 0;) content.append(buffer, got);
  return content;
}

TEST(Connection, ReceiveIntoMovesTheWholeStreamIntoTheFileInOrder) {
  test::TempDir dir;
  Pair pair(kIpv4Loopback);
  ASSERT_TRUE(pair.server);
  File file = File::openWrite(dir.file("moved.bin"), OpenMode::Truncate);
  SocketToFile mover = SocketToFile::open(file.get());
  ASSERT_TRUE(mover);
  // Without this, receiveInto on an empty socket would wait instead of reporting kNoData.
  ASSERT_TRUE(pair.server.setBlocking(false));
  EXPECT_EQ(pair.server.receiveInto(mover, 1 << 20), Connection::kNoData);

  std::string sent;
  // A running counter makes each stretch of the stream distinct, so lost, repeated or swapped
  // pieces change the text. At 300,000 bytes and at most 65,536 per call, at least five calls are
  // needed.
  for (int i = 0; sent.size() < 300000; ++i) sent += std::to_string(i) + ",";
  ASSERT_TRUE(pair.client.sendAll(sent.data(), sent.size()));
  // Closing the sender is what lets the loop below see 0, the end of the stream.
  pair.client.close();
  std::size_t moved = 0;
  // The bound turns a mover that makes no progress into a failed size check instead of an endless
  // loop.
  for (int rounds = 0; rounds < 1000; ++rounds) {
    const long got = pair.server.receiveInto(mover, 1 << 16);
    // This has to be handled before the range check: "no data yet" is neither a byte count nor the
    // end, and waiting here avoids spinning.
    if (got == Connection::kNoData) {
      ASSERT_EQ(pair.server.waitReadable(5), WaitResult::Ready);
      continue;
    }
    ASSERT_GE(got, 0);
    ASSERT_LE(got, 1 << 16);
    if (got == 0) break;
    moved += static_cast<std::size_t>(got);
  }
  EXPECT_EQ(moved, sent.size());
  ASSERT_TRUE(file.close());
  EXPECT_EQ(contentOf(dir.file("moved.bin")), sent);
}

TEST(Connection, ReceiveIntoWritesAPieceAFileSystemRefusesToSpliceAndThenLetsGo) {
  // procfs takes no splice: the thread's name file stands in for such a file system.
  const std::string name = "/proc/thread-self/comm";
  // The name belongs to the running thread, so it is kept and written back at the end.
  const std::string before = contentOf(name);
  Pair pair(kIpv4Loopback);
  ASSERT_TRUE(pair.server);
  File file = File::openWrite(name, OpenMode::Truncate);
  ASSERT_TRUE(file);
  SocketToFile mover = SocketToFile::open(file.get());
  ASSERT_TRUE(mover);
  // Linux keeps at most 15 characters of a thread name. These 13 fit, so they can be read back
  // whole, followed by the newline procfs adds.
  const std::string sent = "moved-by-copy";
  ASSERT_TRUE(pair.client.sendAll(sent.data(), sent.size()));
  ASSERT_EQ(pair.server.waitReadable(5), WaitResult::Ready);
  EXPECT_EQ(pair.server.receiveInto(mover, 1 << 16), static_cast<long>(sent.size()));
  // The bytes already taken from the socket still reached the file, but the mover is now empty.
  // That tells the caller to use ordinary reads and writes from here on.
  EXPECT_FALSE(mover);
  EXPECT_EQ(contentOf(name), sent + "\n");
  File restore = File::openWrite(name, OpenMode::Truncate);
  EXPECT_TRUE(restore.writeAll(before));
}

TEST(Connection, ReceiveIntoIsOnlyForRegularFilesNotInAppendMode) {
  test::TempDir dir;
  // splice cannot write a file in append mode: resumed downloads take the copying way.
  File appended = File::openWrite(dir.file("appended.bin"), OpenMode::Append);
  ASSERT_TRUE(appended);
  EXPECT_FALSE(SocketToFile::open(appended.get()));
  // Opens and takes writes, but is a character device and not a regular file.
  File device = File::openWrite("/dev/null", OpenMode::Truncate);
  ASSERT_TRUE(device);
  EXPECT_FALSE(SocketToFile::open(device.get()));
  EXPECT_FALSE(SocketToFile::open(-1));
}

TEST(Connection, RoundTripOnBothFamilies) {
  for (const Endpoint& loopback : {kIpv4Loopback, kIpv6Loopback}) {
    SCOPED_TRACE(addressText(loopback));
    Pair pair(loopback);
    ASSERT_TRUE(pair.server);
    EXPECT_EQ(pair.acceptedPeer, pair.client.local());
    // The accepted peer has a port chosen by the system while the loopback constant has port 0, so
    // sameHost must disregard the port.
    EXPECT_TRUE(pair.acceptedPeer.sameHost(loopback));
    EXPECT_EQ(pair.client.peer(), pair.listener.local());
    EXPECT_EQ(pair.client.peer()->isIpv6(), loopback.isIpv6());

    const std::string line = "EPSV\r\n";
    ASSERT_TRUE(pair.client.sendAll(line.data(), line.size()));
    ASSERT_EQ(pair.server.waitReadable(5), WaitResult::Ready);
    char buffer[16];
    ASSERT_EQ(pair.server.receive(buffer, sizeof buffer), static_cast<long>(line.size()));
    EXPECT_EQ(std::string(buffer, line.size()), line);

    // Not blocking and nothing there: "no data", not an error and not an end.
    ASSERT_TRUE(pair.server.setBlocking(false));
    EXPECT_EQ(pair.server.receive(buffer, sizeof buffer), Connection::kNoData);
    pair.client.close();
    ASSERT_EQ(pair.server.waitReadable(5), WaitResult::Ready);
    EXPECT_EQ(pair.server.receive(buffer, sizeof buffer), 0);
  }
}

TEST(Connection, RefusedOnBothFamilies) {
  for (const Endpoint& loopback : {kIpv4Loopback, kIpv6Loopback}) {
    SCOPED_TRACE(addressText(loopback));
    Endpoint closed;
    {
      // The listener is closed at the end of this block, which leaves a port that was valid a
      // moment ago but has nobody listening.
      const Connection gone = Connection::listenAt(loopback, 1);
      ASSERT_TRUE(gone);
      closed = *gone.local();
    }
    Connection client = Connection::open(loopback.family);
    EXPECT_EQ(client.connect(closed, 5), ConnectResult::Refused);
    // The error is read straight after the connect, before another socket call can replace it.
    EXPECT_TRUE(isConnectionRefused(lastSocketError())) << lastSocketError();
  }
}

TEST(Connection, AnIpv6ListenerTakesNoIpv4Connection) {
  // Listens on the unspecified address. A dual-stack socket there would also take IPv4 peers.
  // Below, the port is the same and only the family differs, so a refusal shows that the listener
  // is limited to IPv6.
  const Connection listener = Connection::listenAt(Endpoint::ipv6({}, 0), 4);
  ASSERT_TRUE(listener);
  Endpoint ipv4 = kIpv4Loopback;
  ipv4.port = listener.local()->port;
  Connection client = Connection::open(AddressFamily::Ipv4);
  EXPECT_EQ(client.connect(ipv4, 5), ConnectResult::Refused)
      << "an IPv4 peer would reach an IPv6 listener as a mapped address";
}

TEST(Connection, AnInstalledChannelCarriesTheIoAndEndsWithItsShutdown) {
  Pair pair(kIpv4Loopback);
  ASSERT_TRUE(pair.server);
  EXPECT_FALSE(pair.client.secure(std::make_unique<ShoutingChannel>(false), 0));
  EXPECT_EQ(pair.client.channel(), nullptr) << "a failed handshake leaves the connection plain";

  int shutdowns = 0;
  auto channel = std::make_unique<ShoutingChannel>(true);
  // Both pointers are set before the move, since the connection owns the channel afterwards.
  channel->socket_ = &pair.client;
  channel->shutdowns_ = &shutdowns;
  ASSERT_TRUE(pair.client.secure(std::move(channel), 0));
  ASSERT_NE(pair.client.channel(), nullptr);

  // Held data count as readable although the socket has nothing.
  EXPECT_EQ(pair.client.waitReadable(0), WaitResult::Ready);
  char buffer[16];
  ASSERT_EQ(pair.client.receive(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "held");
  // With the four held bytes gone the same call times out, which shows that the earlier Ready came
  // from the channel's pending data.
  EXPECT_EQ(pair.client.waitReadable(0), WaitResult::TimedOut);

  ASSERT_TRUE(pair.client.sendAll("quit\r\n", 6));
  ASSERT_EQ(pair.server.waitReadable(5), WaitResult::Ready);
  // The server end is plain, so it sees the raw bytes on the socket: the upper-case text proves
  // that sending went through the channel.
  ASSERT_EQ(pair.server.receive(buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "QUIT\r\n");

  pair.client.close();
  EXPECT_EQ(shutdowns, 1);
  EXPECT_FALSE(pair.client);
}

TEST(Connection, AbandonSkipsTheShutdown) {
  Pair pair(kIpv4Loopback);
  int shutdowns = 0;
  auto channel = std::make_unique<ShoutingChannel>(true);
  channel->shutdowns_ = &shutdowns;
  ASSERT_TRUE(pair.client.secure(std::move(channel), 0));
  // Unlike close(), this drops the connection without calling the channel's shutdown, so the
  // counter stays 0.
  pair.client.abandon();
  EXPECT_EQ(shutdowns, 0);
  EXPECT_FALSE(pair.client);
}

TEST(PlatformAddresses, Ipv6LiteralsAndTheirText) {
  struct Case {
    std::string text;
    std::optional<std::string> shown;  ///< std::nullopt: not an IPv6 literal
    bool zoned = false;
  };
  // In the third row :: stands for two zero groups, equal in length to the later 0:0, and the text
  // shortens the first of two equal runs, in lower case. A zone such as %1 goes into scope and
  // does not appear in the text. Brackets, trailing characters and a triple colon make a literal
  // invalid.
  const std::vector<Case> cases = {
      {"::1", "::1"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"2001:DB8::a:0:0:1", "2001:db8::a:0:0:1"},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1"},
      {"fe80::1%1", "fe80::1", true},
      {"127.0.0.1", std::nullopt},
      {"localhost", std::nullopt},
      {"[::1]", std::nullopt},
      {"::1x", std::nullopt},
      {":::1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    const auto literal = parseIpv6Literal(row.text);
    ASSERT_EQ(literal.has_value(), row.shown.has_value());
    if (!literal) continue;
    EXPECT_TRUE(literal->isIpv6());
    EXPECT_EQ(literal->scope != 0, row.zoned);
    EXPECT_EQ(addressText(*literal), *row.shown);
  }
  EXPECT_EQ(addressText(kIpv4Loopback), "127.0.0.1");
}

TEST(PlatformAddresses, ResolveHostKeepsLiteralsAndFiltersLookUps) {
  EXPECT_EQ(resolveHost("127.0.0.1", FamilyChoice::Any), std::vector<Endpoint>{kIpv4Loopback});
  EXPECT_EQ(resolveHost("::1", FamilyChoice::Any), std::vector<Endpoint>{kIpv6Loopback});
  // The .invalid domain is reserved and never resolves, so a failed look-up gives an empty list.
  EXPECT_TRUE(resolveHost("no-such-host.invalid", FamilyChoice::Any).empty());
  const auto any = resolveHost("localhost", FamilyChoice::Any);
  ASSERT_FALSE(any.empty());
  // A machine may have localhost in one family only, so an empty result is accepted here. What
  // counts is that no address of the other family slips through.
  for (const auto& endpoint : resolveHost("localhost", FamilyChoice::Ipv4Only)) {
    EXPECT_FALSE(endpoint.isIpv6());
  }
  for (const auto& endpoint : resolveHost("localhost", FamilyChoice::Ipv6Only)) {
    EXPECT_TRUE(endpoint.isIpv6());
  }
}

}  // namespace
}  // namespace pellux::platform
