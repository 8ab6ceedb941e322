#pragma once

// Small POSIX socket helpers for the test servers. Every wait is bounded
// and also gives up as soon as `stop` becomes true.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellux::test {

// Owns one file descriptor; closes it once.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset();
  // Closes with a TCP reset instead of an orderly shutdown.
  void abort();

 private:
  int fd_ = -1;
};

struct Endpoint {
  std::string address;  // dotted IPv4, or IPv6 without brackets
  std::uint16_t port = 0;
};

using Millis = std::chrono::milliseconds;

// Listening socket on address:port (port 0: the system chooses); an address with a colon is
// IPv6 ("::1"), and such a socket takes IPv6 only.
Fd listenOn(const std::string& address, std::uint16_t port, int backlog = 16);
std::uint16_t localPort(const Fd& socket);
// A port on 127.0.0.1 that nothing listens on right now (a connection to it
// is refused), e.g. for a PASV reply that leads nowhere.
std::uint16_t freeLocalPort();
std::optional<Endpoint> peerOf(const Fd& socket);
std::optional<Endpoint> localOf(const Fd& socket);

enum class Wait { Ready, TimedOut, Stopped, Failed };
Wait waitFor(const Fd& socket, bool forWrite, Millis timeout, const std::atomic<bool>& stop);

Fd acceptWithin(const Fd& listener, Millis timeout, const std::atomic<bool>& stop);
// bindAddress: the local address to connect from (empty: any).
Fd connectWithin(const Endpoint& to, Millis timeout, const std::atomic<bool>& stop,
                 const std::string& bindAddress = "");

// Sends everything; false when the peer went away, the time-out passed or
// stop was asked.
bool sendAll(const Fd& socket, std::string_view bytes, Millis timeout,
             const std::atomic<bool>& stop);

// One receive of at most `capacity` bytes after waiting up to `timeout`.
// Empty result with `closed` set: the peer closed (or an error).
struct Received {
  std::string bytes;
  bool closed = false;
  Wait wait = Wait::Ready;
};
Received receiveSome(const Fd& socket, std::size_t capacity, Millis timeout,
                     const std::atomic<bool>& stop);

// A port on 127.0.0.1 where a connection attempt neither completes nor is
// refused: its listener's queue is full, so new SYNs are dropped and the
// client's connection time-out fires (control or passive data connection).
class UnresponsivePort {
 public:
  UnresponsivePort();
  std::uint16_t port() const { return port_; }

 private:
  Fd listener_;
  std::vector<Fd> fillers_;
  std::uint16_t port_ = 0;
};

// Interruptible sleep: returns false when stop was asked.
bool pause(Millis duration, const std::atomic<bool>& stop);

}  // namespace pellux::test
