#pragma once
// IPv4 stream sockets, the only network interface the program uses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/emergency.h"

namespace pellux::platform {

void closeSocket(int fd) noexcept;

/// An owned socket. Move-only; closing or releasing leaves it empty, so no descriptor is ever
/// closed twice. Open sockets are known to the emergency registry for the abort handler.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) noexcept : fd_(fd) { emergency::trackSocket(fd_); }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  void close() noexcept {
    if (fd_ != -1) closeSocket(release());
  }
  int release() noexcept {
    emergency::untrackSocket(fd_);
    return std::exchange(fd_, -1);
  }
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ != -1; }

 private:
  int fd_ = -1;
};

/// An IPv4 address in network byte order and a port in host byte order.
struct Ipv4Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

/// The error number of the last failed socket call (errno on Linux).
int lastSocketError();
bool isConnectionRefused(int error);
bool isConnectInProgress(int error);
/// A receive on a non-blocking socket that found no data.
bool isWouldBlock(int error);

/// A new IPv4 stream socket; empty on failure (lastSocketError() tells why).
Socket createStreamSocket();
/// Switches blocking mode; false on failure. Other descriptor flags are kept.
bool setBlocking(int fd, bool blocking);
/// Turns off Nagle's algorithm, so small command lines go out at once.
void setNoDelay(int fd);

enum class ConnectStart { Connected, InProgress, Failed };
/// Starts a connection on a non-blocking socket.
ConnectStart startConnect(int fd, Ipv4Endpoint to);

enum class WaitResult { Ready, TimedOut, Failed };
WaitResult waitReadable(int fd, std::uint32_t seconds);
WaitResult waitWritable(int fd, std::uint32_t seconds);
/// The refused-connection test after connecting: readable at once and a one-byte peek that
/// fails with the connection-refused error.
bool connectionWasRefused(int fd);

/// Makes a blocking send on the socket give up after `seconds` without progress (the data
/// time-out of uploads); false when the system refuses.
bool setSendTimeout(int fd, std::uint32_t seconds);
/// Sends everything; false on error.
[[nodiscard]] bool sendAll(int fd, const char* data, std::size_t length);
/// Bytes received, 0 when the peer closed, -1 on error.
long receive(int fd, char* buffer, std::size_t capacity);

std::optional<Ipv4Endpoint> localEndpoint(int fd);
std::optional<Ipv4Endpoint> peerEndpoint(int fd);
/// Binds to the endpoint (address 0 = any) and listens.
bool bindSocket(int fd, Ipv4Endpoint at);
bool listenSocket(int fd, int backlog);
/// Accepts one connection; empty on failure. The peer's endpoint goes to *peer when given.
Socket acceptConnection(int fd, Ipv4Endpoint* peer);

/// The standard dotted-address conversion (inet_addr): std::nullopt when it rejects the text.
std::optional<std::uint32_t> parseDottedAddress(const std::string& text);
/// "a.b.c.d" for an address in network byte order.
std::string dottedAddress(std::uint32_t address);
/// First IPv4 address of a host name; std::nullopt when the look-up fails.
std::optional<std::uint32_t> resolveHostName(const std::string& name);
/// This host's IPv4 address in network byte order, 0 when none is found.
std::uint32_t localHostAddress();

}  // namespace pellux::platform
