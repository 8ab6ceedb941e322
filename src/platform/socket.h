#pragma once
// TCP stream sockets of either family, the only network interface the program uses. The FTP
// code goes through platform::Connection (connection.h); these calls are what it is made of.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/emergency.h"
#include "platform/endpoint.h"

namespace pellux::platform {

void closeSocket(int fd) noexcept;
/// Ends the connection both ways at once and keeps the descriptor: async-signal-safe, for the
/// abort handler (see emergency.h).
void shutdownSocket(int fd) noexcept;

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

/// The error number of the last failed socket call (errno on Linux).
int lastSocketError();
bool isConnectionRefused(int error);
bool isConnectInProgress(int error);
/// A receive on a non-blocking socket that found no data.
bool isWouldBlock(int error);
/// The peer reset the connection.
bool isConnectionReset(int error);
/// A send found the connection closed by the peer.
bool isBrokenPipe(int error);

/// A new stream socket of the family; empty on failure (lastSocketError() tells why). An IPv6
/// socket takes IPv6 only, so it never stands in for an IPv4 one.
Socket createStreamSocket(AddressFamily family = AddressFamily::Ipv4);
/// Switches blocking mode; false on failure. Other descriptor flags are kept.
bool setBlocking(int fd, bool blocking);
/// Turns off Nagle's algorithm, so small command lines go out at once.
void setNoDelay(int fd);
/// TCP keepalive probes after the connection has been idle that long, so a NAT box or a
/// firewall between does not forget a control connection during a long transfer.
void setKeepAlive(int fd, int idleSeconds);

enum class ConnectStart { Connected, InProgress, Failed };
/// Starts a connection on a non-blocking socket.
ConnectStart startConnect(int fd, const Endpoint& to);

enum class WaitResult { Ready, TimedOut, Failed };
WaitResult waitReadable(int fd, std::uint32_t seconds);
WaitResult waitWritable(int fd, std::uint32_t seconds);
/// The refused-connection test after connecting: readable at once and a one-byte peek that
/// fails with the connection-refused error.
bool connectionWasRefused(int fd);

/// Makes a blocking send on the socket give up after `seconds` without progress (the data
/// time-out of uploads); false when the system refuses.
bool setSendTimeout(int fd, std::uint32_t seconds);
/// Asks for a receive buffer of that many bytes (Linux doubles it).
void setReceiveBuffer(int fd, std::size_t bytes);
/// Bytes received by the system and not yet read; 0 when it tells none.
std::size_t pendingBytes(int fd);
/// Sends everything; false on error.
[[nodiscard]] bool sendAll(int fd, const char* data, std::size_t length);
/// Bytes received, 0 when the peer closed, -1 on error.
long receive(int fd, char* buffer, std::size_t capacity);

/// Moves received data from a socket straight into a file inside the system, with no copy
/// through the program (splice through a pipe on Linux). Empty where the build or the file
/// does not allow it: the data then take the copying way. Move-only; closes its pipe.
class SocketToFile {
 public:
  /// move()'s answer on a non-blocking socket that has no data yet.
  static constexpr long kNoData = -2;
  /// move()'s answer when writing the file failed (lastError() tells); the data taken from the
  /// socket in that call are lost.
  static constexpr long kWriteFailed = -3;

  SocketToFile() = default;
  SocketToFile(SocketToFile&& other) noexcept;
  SocketToFile& operator=(SocketToFile&& other) noexcept;
  SocketToFile(const SocketToFile&) = delete;
  SocketToFile& operator=(const SocketToFile&) = delete;
  ~SocketToFile();

  /// For a file open for writing that is a regular file not in append mode; empty otherwise.
  static SocketToFile open(int file);
  /// Bytes received and written to the file (at most `most`), 0 when the peer closed, -1 on a
  /// receive error, kNoData or kWriteFailed.
  long move(int socket, std::size_t most);
  explicit operator bool() const noexcept { return file_ != -1; }

 private:
  void close() noexcept;
  /// Writes what the pipe holds by plain reads and writes, then empties this mover.
  bool copyOut(std::size_t left);

  int file_ = -1;
  int pipeOut_ = -1;
  int pipeIn_ = -1;
};

std::optional<Endpoint> localEndpoint(int fd);
std::optional<Endpoint> peerEndpoint(int fd);
/// Binds to the endpoint (the all-zero address = any).
bool bindSocket(int fd, const Endpoint& at);
bool listenSocket(int fd, int backlog);
/// Accepts one connection; empty on failure. The peer's endpoint goes to *peer when given.
Socket acceptConnection(int fd, Endpoint* peer);

/// The standard dotted-address conversion (inet_addr): std::nullopt when it rejects the text.
std::optional<std::uint32_t> parseDottedAddress(const std::string& text);
/// "a.b.c.d" for an address in network byte order.
std::string dottedAddress(std::uint32_t address);
/// First IPv4 address of a host name; std::nullopt when the look-up fails.
std::optional<std::uint32_t> resolveHostName(const std::string& name);

/// Which address families a look-up may return.
enum class FamilyChoice { Any, Ipv4Only, Ipv6Only };
/// False in builds whose socket interface has no IPv6 (OS/2).
bool ipv6Available();
/// An IPv6 address literal ("::1", "fe80::1%eth0" with its zone), port 0; std::nullopt for
/// anything else, IPv4 texts included, and always in builds without IPv6.
std::optional<Endpoint> parseIpv6Literal(const std::string& text);
/// The addresses of a host, in the resolver's order, without repeats, port 0: a dotted IPv4
/// text or an IPv6 literal as it stands, else the resolver's answer for the allowed families.
/// Empty when nothing is found.
std::vector<Endpoint> resolveHost(const std::string& host, FamilyChoice families);
/// The numeric text of an endpoint's address: "a.b.c.d" or the compressed IPv6 form, without
/// brackets, zone or port.
std::string addressText(const Endpoint& endpoint);
/// This host's IPv4 address in network byte order, 0 when none is found.
std::uint32_t localHostAddress();

}  // namespace pellux::platform
