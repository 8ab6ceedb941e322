#pragma once

// A TLS server for the channel tests: one thread on 127.0.0.1, an
// ephemeral port, OpenSSL with a server-side session cache (so a client can
// resume). Each connection: handshake, send the greeting, then either read
// until the client's close_notify and answer it, or close at once without
// close_notify. Or it accepts and never answers (a stalled handshake).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_socket.h"

namespace pellux::test {

class TlsTestServer {
 public:
  enum class Mode { EchoUntilCloseNotify, CutWithoutCloseNotify, NeverAnswer };
  struct Options {
    std::string certFile;
    std::string keyFile;
    Mode mode = Mode::EchoUntilCloseNotify;
    std::string greeting = "hello\n";
    int maxVersion = 0;  // e.g. TLS1_2_VERSION; 0: the library's highest
    // Sessions kept by the server and, in TLS 1.3, each one good for one resumption only (as
    // vsftpd has them); otherwise stateless tickets that resume any number of times.
    bool singleUseSessions = false;
  };
  struct Connection {
    bool handshook = false;
    bool resumed = false;
    bool gotCloseNotify = false;
    std::string protocol;
    std::string received;
    std::string error;
  };

  explicit TlsTestServer(Options options);
  ~TlsTestServer();  // stops and joins, bounded
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& error() const { return error_; }
  // True once n connections have ended.
  bool waitForConnections(std::size_t n, Millis timeout) const;
  std::vector<Connection> connections() const;

 private:
  void serve();
  void serveOne(Fd socket);

  Options options_;
  void* context_ = nullptr;  // SSL_CTX
  Fd listener_;
  std::uint16_t port_ = 0;
  std::string error_;
  std::atomic<bool> stop_{false};
  mutable std::mutex guard_;
  std::vector<Connection> done_;
  std::vector<Fd> stalled_;
  std::vector<std::thread> workers_;  // one per served connection
  std::thread thread_;
};

}  // namespace pellux::test
