/*
 * Runs an OpenSSL server on a background thread. The constructor prepares the context, listens and
 * starts serve(), which gives each accepted socket to a worker running serveOne(), or keeps it
 * unanswered in NeverAnswer mode. A worker adds its record to done_ when its connection is over,
 * and guard_ protects that list from concurrent readers. A failed setup leaves its text in error_
 * and starts no thread.
 */
#include "support/tls_test_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace pellux::test {
namespace {

constexpr Millis kAcceptSlice{50};

SSL_CTX* contextOf(void* context) { return static_cast<SSL_CTX*>(context); }

// Each blocking read or write gives up after 5 seconds, so a silent client cannot hold up the join
// in the destructor for good.
void boundReads(int fd) {
  const timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

std::string lastError() {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return text;
}

}  // namespace

TlsTestServer::TlsTestServer(Options options) : options_(std::move(options)) {
  // A client that has gone makes a write fail, not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  context_ = context;
  if (context == nullptr ||
      SSL_CTX_use_certificate_chain_file(context, options_.certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    error_ = "cannot load the server certificate: " + lastError();
    return;
  }
  static const unsigned char kSessionContext[] = "pellux-test";
  // The length leaves out the terminating zero, so 11 bytes name the context.
  SSL_CTX_set_session_id_context(context, kSessionContext, sizeof kSessionContext - 1);
  if (options_.maxVersion != 0) SSL_CTX_set_max_proto_version(context, options_.maxVersion);
  if (options_.singleUseSessions) SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
  listener_ = listenOn("127.0.0.1", 0);
  if (!listener_.valid()) {
    error_ = "cannot listen";
    return;
  }
  port_ = localPort(listener_);
  // Started last, because serve() uses the listener, options and context set above.
  thread_ = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
  // The order matters: serve() joins its workers before it returns, and they use the context until
  // then.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  SSL_CTX_free(contextOf(context_));
}

void TlsTestServer::serve() {
  while (!stop_) {
    Fd socket = acceptWithin(listener_, kAcceptSlice, stop_);
    if (!socket.valid()) continue;
    if (options_.mode == Mode::NeverAnswer) {
      // Kept open until the server is destroyed; closing it would show the client an end instead
      // of a stall.
      std::lock_guard lock(guard_);
      stalled_.push_back(std::move(socket));
      continue;
    }
    // One thread per connection: a control connection stays open while data connections come.
    workers_.emplace_back(
        [this, owned = std::move(socket)]() mutable { serveOne(std::move(owned)); });
  }
  for (std::thread& worker : workers_) worker.join();
}

void TlsTestServer::serveOne(Fd socket) {
  Connection record;
  boundReads(socket.get());
  SSL* ssl = SSL_new(contextOf(context_));
  SSL_set_fd(ssl, socket.get());
  if (SSL_accept(ssl) != 1) {
    // A failed handshake is recorded too, so it counts in waitForConnections.
    record.error = "handshake: " + lastError();
  } else {
    record.handshook = true;
    record.resumed = SSL_session_reused(ssl) == 1;
    record.protocol = SSL_get_version(ssl);
    SSL_write(ssl, options_.greeting.data(), static_cast<int>(options_.greeting.size()));
    if (options_.mode == Mode::EchoUntilCloseNotify) {
      char buffer[4096];
      for (;;) {
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got > 0) {
          record.received.append(buffer, static_cast<std::size_t>(got));
          continue;
        }
        // ZERO_RETURN means the client sent close_notify; a bare TCP close or a read time-out
        // leaves this false.
        record.gotCloseNotify = SSL_get_error(ssl, got) == SSL_ERROR_ZERO_RETURN;
        break;
      }
      if (record.gotCloseNotify) SSL_shutdown(ssl);
    }
  }
  SSL_free(ssl);
  // SSL_free does not close a descriptor given by SSL_set_fd. Closing before the push means a
  // counted connection has really ended.
  socket.reset();
  std::lock_guard lock(guard_);
  done_.push_back(record);
}

// Connections parked by NeverAnswer never reach done_ and are not counted.
bool TlsTestServer::waitForConnections(std::size_t n, Millis timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(guard_);
      if (done_.size() >= n) return true;
    }
    std::this_thread::sleep_for(Millis(5));
  }
  return false;
}

std::vector<TlsTestServer::Connection> TlsTestServer::connections() const {
  std::lock_guard lock(guard_);
  return done_;
}

}  // namespace pellux::test
