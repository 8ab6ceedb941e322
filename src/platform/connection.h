#pragma once
// One TCP connection of either family: the control connection, a data connection or the
// listening socket of active mode. A secure channel, once installed, carries its I/O, so the
// code above never knows whether a connection is encrypted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/endpoint.h"
#include "platform/secure_channel.h"
#include "platform/socket.h"

namespace pellux::platform {

enum class ConnectResult {
  Connected,
  Refused,   ///< refused, or any other error at the start (lastSocketError() tells)
  TimedOut,  ///< not connected within the time-out
  Failed,    ///< connected, but the socket could not be made blocking again
};

/// Move-only; closes on destruction. Empty (false) when it holds no socket.
class Connection {
 public:
  /// receive()'s answer on a non-blocking connection that has no data yet.
  static constexpr long kNoData = -2;

  Connection() = default;
  explicit Connection(Socket socket) noexcept : socket_(std::move(socket)) {}
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { abandon(); }

  /// A new unconnected socket of the family; empty on failure (lastSocketError() tells).
  static Connection open(AddressFamily family);
  /// A socket bound to the endpoint (port 0: the system chooses) and listening; empty on
  /// failure.
  static Connection listenAt(const Endpoint& at, int backlog);

  /// Connects an open socket: a non-blocking start, a wait of at most `timeoutSeconds` for it
  /// to complete, the refusal test, and blocking mode again.
  ConnectResult connect(const Endpoint& to, std::uint32_t timeoutSeconds);
  /// Accepts one connection on a listening socket; empty on failure.
  Connection accept(Endpoint* peer);

  [[nodiscard]] bool sendAll(const char* data, std::size_t length);
  /// Bytes received, 0 when the peer closed, -1 on error, kNoData (not blocking, nothing yet).
  long receive(char* buffer, std::size_t capacity);
  /// receive(), the data going straight into the file of `to`; SocketToFile::kWriteFailed when
  /// writing failed. Never over a secure channel (-1).
  long receiveInto(SocketToFile& to, std::size_t most);
  /// Plain readiness waits with a whole-second time-out. Data a secure channel holds already
  /// count as readable.
  WaitResult waitReadable(std::uint32_t seconds) const;
  WaitResult waitWritable(std::uint32_t seconds) const;

  std::optional<Endpoint> peer() const;
  std::optional<Endpoint> local() const;
  bool setBlocking(bool blocking);
  void setNoDelay();
  /// TCP keepalive probes after the connection has been idle that long.
  void setKeepAlive(int idleSeconds);
  /// Asks for a receive buffer of that size before connecting or listening (an accepted
  /// connection keeps its listener's).
  void setReceiveBuffer(std::size_t bytes);
  /// Bytes the system has received and not yet handed over (a secure channel's own not
  /// counted); 0 when it tells none.
  std::size_t pendingBytes() const;
  /// A blocking send gives up after `seconds` without progress; false when refused.
  bool setSendTimeout(std::uint32_t seconds);

  /// Runs the channel's handshake; on success every later send, receive and wait goes
  /// through it. On failure the channel is dropped and the connection stays plain.
  bool secure(std::unique_ptr<SecureChannel> channel, double deadline);
  /// The installed channel; nullptr while the connection is plain.
  SecureChannel* channel() const { return channel_.get(); }
  /// The socket itself, for a secure channel's handshake; -1 when empty.
  int nativeHandle() const { return socket_.get(); }

  /// The orderly end: the channel's close_notify first, when there is one.
  void close();
  /// Closes at once, without a close_notify (abandoned transfers).
  void abandon() noexcept;
  explicit operator bool() const noexcept { return static_cast<bool>(socket_); }

 private:
  /// Bounds the close_notify of close().
  static constexpr double kShutdownSeconds = 5.0;

  Socket socket_;
  std::unique_ptr<SecureChannel> channel_;
};

}  // namespace pellux::platform
