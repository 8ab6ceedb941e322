// The TLS channel and its module against an OpenSSL server on 127.0.0.1: certificate checks
// with their reasons, session reuse, close_notify both ways, a stalled handshake, and pins.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "support/test_certificates.h"
#include "support/tls_test_server.h"

namespace pellux::platform {
namespace {

using test::TestCertificates;
using test::TlsTestServer;

const TestCertificates& certificates() { return TestCertificates::shared(); }

/// A blocking TCP connection to the test server.
Socket connectTo(std::uint16_t port) {
  Socket socket = createStreamSocket();
  const auto loopback = parseDottedAddress("127.0.0.1");
  if (!socket || !loopback ||
      startConnect(socket.get(), {*loopback, port}) == ConnectStart::Failed) {
    return Socket();
  }
  return socket;
}

/// What a receive loop gets before the stream ends (or fails: then `failed` is set).
struct Read {
  std::string bytes;
  bool failed = false;
};
Read readToEnd(TlsChannel& channel, int fd) {
  Read read;
  char buffer[512];
  int idle = 0;
  for (;;) {
    if (channel.pending() == 0 && waitReadable(fd, 5) != WaitResult::Ready) {
      read.failed = true;
      return read;
    }
    const long got = channel.receive(buffer, sizeof buffer);
    // A session ticket makes the socket readable without bringing data: wait on.
    if (got == TlsChannel::kNoData && ++idle < 100) continue;
    if (got == 0) return read;
    if (got < 0) {
      read.failed = true;
      return read;
    }
    read.bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

/// Reads until the greeting's line feed (the server keeps the stream open after it).
std::string readLine(TlsChannel& channel, int fd) {
  std::string line;
  char byte = 0;
  int idle = 0;
  while (line.find('\n') == std::string::npos) {
    if (channel.pending() == 0 && waitReadable(fd, 5) != WaitResult::Ready) break;
    const long got = channel.receive(&byte, 1);
    // A session ticket makes the socket readable without bringing data: wait on.
    if (got == TlsChannel::kNoData && ++idle < 100) continue;
    if (got <= 0) break;
    line += byte;
  }
  return line;
}

class TlsChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(certificates().ok()) << certificates().error; }

  std::unique_ptr<TlsClient> client(const TlsTrust& trust) {
    std::string error;
    auto made = TlsClient::create(trust, 5, error);
    EXPECT_TRUE(made) << error;
    return made;
  }
  static TlsTrust trustingTestCa() {
    TlsTrust trust;
    trust.caFile = certificates().caFile;
    return trust;
  }
};

// ---- Pins ------------------------------------------------------------------------------------

TEST(CertificatePin, AcceptsTheFormsUsersPasteAndRejectsTheRest) {
  const std::string upper =
      "36:78:C0:89:59:38:D9:0A:3B:CC:39:AB:F0:58:3E:51:31:8A:26:5D:80:B3:84:3A:70:0A:B0:43:86:"
      "B4:06:89";
  std::string bare;
  for (char c : upper) {
    if (c != ':') bare += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  struct Case {
    std::string name;
    std::string text;
    bool valid;
  } cases[] = {
      {"colons, upper case", upper, true},
      {"no colons, lower case", bare, true},
      {"as openssl prints it", "sha256 Fingerprint=" + upper, true},
      {"one digit short", bare.substr(1), false},
      {"one digit too many", bare + "0", false},
      {"not hex", "g" + bare.substr(1), false},
      {"a colon out of place", upper.substr(0, 2) + upper.substr(3, 1) + ":" + upper.substr(4),
       false},
      {"colons with one missing", upper.substr(0, 2) + "0" + upper.substr(3), false},
      {"another digest's prefix", "sha1 Fingerprint=" + upper, false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pin = parseCertificatePin(c.text);
    ASSERT_EQ(pin.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(fingerprintText(*pin), upper);
    }
  }
}

// ---- Verification ----------------------------------------------------------------------------

TEST_F(TlsChannelTest, CertificateChecksAcceptOrRefuseWithTheReasonAndTheFingerprint) {
  const TestCertificates& made = certificates();
  const auto pinOf = [&](const std::string& cert) {
    return parseCertificatePin(made.fingerprint(cert));
  };
  struct Case {
    std::string name;
    std::string cert;
    std::string host;
    TlsTrust trust;
    std::optional<TlsAcceptance> accepted;  // nullopt: refused
    std::string reason;
  } cases[] = {
      {"CA file, address", made.serverCert, "127.0.0.1", trustingTestCa(), TlsAcceptance::CaFile,
       ""},
      {"CA file, name", made.serverCert, "localhost", trustingTestCa(), TlsAcceptance::CaFile, ""},
      {"unknown CA", made.serverCert, "127.0.0.1", TlsTrust{}, std::nullopt,
       "certificate issuer unknown"},
      {"wrong host name", made.wrongHostCert, "localhost", trustingTestCa(), std::nullopt,
       "host name mismatch"},
      {"wrong address", made.wrongHostCert, "127.0.0.1", trustingTestCa(), std::nullopt,
       "IP address mismatch"},
      {"expired", made.expiredCert, "127.0.0.1", trustingTestCa(), std::nullopt,
       "certificate has expired"},
      {"self-signed", made.selfSignedCert, "127.0.0.1", trustingTestCa(), std::nullopt,
       "self-signed certificate"},
      {"pinned self-signed", made.selfSignedCert, "127.0.0.1",
       TlsTrust{std::nullopt, pinOf(made.selfSignedCert), true}, TlsAcceptance::Pinned, ""},
      {"pinned, name not checked", made.wrongHostCert, "127.0.0.1",
       TlsTrust{std::nullopt, pinOf(made.wrongHostCert), true}, TlsAcceptance::Pinned, ""},
      {"wrong pin", made.selfSignedCert, "127.0.0.1",
       TlsTrust{std::nullopt, pinOf(made.serverCert), true}, std::nullopt,
       "certificate does not match the pinned SHA-256 fingerprint"},
      {"not verified", made.selfSignedCert, "wrong.example", TlsTrust{std::nullopt, {}, false},
       TlsAcceptance::Unverified, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server({c.cert, made.serverKey});
    ASSERT_TRUE(server.error().empty()) << server.error();
    const auto tls = client(c.trust);
    ASSERT_TRUE(tls);
    Socket socket = connectTo(server.port());
    ASSERT_TRUE(socket);
    auto channel = tls->channel(c.host, false, nullptr);
    const bool secured = channel->handshake(socket.get(), nowSeconds() + 5);
    const TlsFacts facts = channel->facts();
    EXPECT_EQ(facts.fingerprint, made.fingerprint(c.cert));
    if (c.accepted) {
      ASSERT_TRUE(secured) << channel->lastError();
      EXPECT_EQ(facts.acceptance, *c.accepted);
      EXPECT_EQ(readLine(*channel, socket.get()), "hello\n");
      channel->shutdown(nowSeconds() + 5);
    } else {
      EXPECT_FALSE(secured);
      EXPECT_NE(channel->lastError().find(c.reason), std::string::npos) << channel->lastError();
    }
  }
}

TEST_F(TlsChannelTest, AnUnreadableCaFileIsRefusedBeforeAnyConnection) {
  TlsTrust trust;
  trust.caFile = certificates().directory + "/missing.pem";
  std::string error;
  EXPECT_FALSE(TlsClient::create(trust, 5, error));
  EXPECT_NE(error.find("missing.pem"), std::string::npos) << error;
}

// ---- Sessions and endings ---------------------------------------------------------------------

TEST_F(TlsChannelTest, DataConnectionsResumeTheNewestSessionTheServerIssued) {
  struct Case {
    std::string name;
    int version;
    bool singleUse;
  } cases[] = {
      {"TLS 1.2", TLS1_2_VERSION, false},
      {"TLS 1.3", TLS1_3_VERSION, false},
      // Each ticket resumes once: every data connection needs the one the last one brought.
      {"TLS 1.3, single-use tickets", TLS1_3_VERSION, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int version = c.version;
    TlsTestServer server({certificates().serverCert, certificates().serverKey,
                          TlsTestServer::Mode::EchoUntilCloseNotify, "hello\n", version,
                          c.singleUse});
    const auto tls = client(trustingTestCa());
    ASSERT_TRUE(tls);
    Socket control = connectTo(server.port());
    auto controlChannel = tls->channel("127.0.0.1", true, nullptr);
    ASSERT_TRUE(controlChannel->handshake(control.get(), nowSeconds() + 5));
    // TLS 1.3 tickets come after the handshake: reading is what takes them in.
    EXPECT_EQ(readLine(*controlChannel, control.get()), "hello\n");

    for (const bool reuse : {true, true, true, false}) {
      Socket data = connectTo(server.port());
      auto dataChannel = tls->channel("127.0.0.1", false, reuse ? controlChannel.get() : nullptr);
      ASSERT_TRUE(dataChannel->handshake(data.get(), nowSeconds() + 5));
      EXPECT_EQ(dataChannel->facts().resumed, reuse);
      ASSERT_TRUE(dataChannel->sendAll("payload", 7));
      dataChannel->shutdown(nowSeconds() + 5);
    }
    ASSERT_TRUE(server.waitForConnections(4, test::Millis(5000)));
    const auto records = server.connections();
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(records[i].resumed) << i;
      EXPECT_TRUE(records[i].gotCloseNotify) << i;
      EXPECT_EQ(records[i].received, "payload") << i;
    }
    EXPECT_FALSE(records[3].resumed);
    EXPECT_EQ(records[0].protocol, version == TLS1_2_VERSION ? "TLSv1.2" : "TLSv1.3");
    controlChannel->shutdown(nowSeconds() + 5);
  }
}

TEST_F(TlsChannelTest, TheServersCloseNotifyEndsTheStreamAndACutOneFails) {
  for (const auto mode :
       {TlsTestServer::Mode::EchoUntilCloseNotify, TlsTestServer::Mode::CutWithoutCloseNotify}) {
    const bool cut = mode == TlsTestServer::Mode::CutWithoutCloseNotify;
    SCOPED_TRACE(cut ? "cut" : "close_notify");
    TlsTestServer server({certificates().serverCert, certificates().serverKey, mode});
    const auto tls = client(trustingTestCa());
    Socket socket = connectTo(server.port());
    auto channel = tls->channel("127.0.0.1", false, nullptr);
    ASSERT_TRUE(channel->handshake(socket.get(), nowSeconds() + 5));
    // The polling form, as downloads read.
    ASSERT_TRUE(setBlocking(socket.get(), false));
    if (!cut) {
      // The echo server answers close_notify with its own: ours goes first.
      EXPECT_EQ(readLine(*channel, socket.get()), "hello\n");
      channel->shutdown(nowSeconds() + 5);
      ASSERT_TRUE(server.waitForConnections(1, test::Millis(5000)));
      EXPECT_TRUE(server.connections()[0].gotCloseNotify);
      continue;
    }
    const Read read = readToEnd(*channel, socket.get());
    EXPECT_EQ(read.bytes, "hello\n");
    EXPECT_TRUE(read.failed);
    EXPECT_NE(channel->lastError().find("without close_notify"), std::string::npos)
        << channel->lastError();
  }
}

TEST_F(TlsChannelTest, AStalledHandshakeEndsAtTheDeadline) {
  TlsTestServer server(
      {certificates().serverCert, certificates().serverKey, TlsTestServer::Mode::NeverAnswer});
  const auto tls = client(trustingTestCa());
  Socket socket = connectTo(server.port());
  auto channel = tls->channel("127.0.0.1", false, nullptr);
  const double start = nowSeconds();
  EXPECT_FALSE(channel->handshake(socket.get(), start + 1));
  const double took = nowSeconds() - start;
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(channel->lastError(), "timed out during the TLS handshake");
}

}  // namespace
}  // namespace pellux::platform
