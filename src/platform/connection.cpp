#include "platform/connection.h"

#include <utility>

#include "platform/platform.h"

namespace pellux::platform {

// Releases what this object holds before taking over the other's parts. Without the self test,
// assigning a connection to itself would close its own socket.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    abandon();
    socket_ = std::move(other.socket_);
    channel_ = std::move(other.channel_);
  }
  return *this;
}

Connection Connection::open(AddressFamily family) { return Connection(createStreamSocket(family)); }

Connection Connection::listenAt(const Endpoint& at, int backlog) {
  Connection listener = open(at.family);
  if (!listener || !bindSocket(listener.nativeHandle(), at) ||
      !listenSocket(listener.nativeHandle(), backlog)) {
    // The local listener is destroyed on this return, which closes a socket that was created but
    // not bound or not listening.
    return Connection();
  }
  return listener;
}

ConnectResult Connection::connect(const Endpoint& to, std::uint32_t timeoutSeconds) {
  const int fd = socket_.get();
  // Starting from Failed makes a socket that cannot be switched to non-blocking end as Refused
  // without a connect attempt.
  ConnectStart start = ConnectStart::Failed;
  if (setBlocking(false)) start = startConnect(fd, to);
  if (start == ConnectStart::Failed) return ConnectResult::Refused;
  // A connect that completed at once skips the wait. Every wait result other than Ready is
  // reported as TimedOut.
  if (start == ConnectStart::InProgress &&
      platform::waitWritable(fd, timeoutSeconds) != WaitResult::Ready) {
    return ConnectResult::TimedOut;
  }
  // A refusal shows only once the socket is writable (at once on loopback).
  if (connectionWasRefused(fd)) return ConnectResult::Refused;
  return setBlocking(true) ? ConnectResult::Connected : ConnectResult::Failed;
}

Connection Connection::accept(Endpoint* peer) {
  return Connection(acceptConnection(socket_.get(), peer));
}

bool Connection::sendAll(const char* data, std::size_t length) {
  if (channel_) return channel_->sendAll(data, length);
  return platform::sendAll(socket_.get(), data, length);
}

long Connection::receive(char* buffer, std::size_t capacity) {
  if (channel_) return channel_->receive(buffer, capacity);
  const long received = platform::receive(socket_.get(), buffer, capacity);
  // The error is read right after the failed call, before another socket call can replace it. A 0
  // from a closed peer passes through unchanged.
  if (received < 0 && isWouldBlock(lastSocketError())) return kNoData;
  return received;
}

long Connection::receiveInto(SocketToFile& to, std::size_t most) {
  // Moving bytes straight from the socket to the file would bypass the channel and store encrypted
  // data.
  if (channel_) return -1;
  const long received = to.move(socket_.get(), most);
  return received == SocketToFile::kNoData ? kNoData : received;
}

WaitResult Connection::waitReadable(std::uint32_t seconds) const {
  // The channel may have taken these bytes off the socket already, so waiting on the socket could
  // run to the time-out with data at hand.
  if (channel_ && channel_->pending() > 0) return WaitResult::Ready;
  return platform::waitReadable(socket_.get(), seconds);
}

WaitResult Connection::waitWritable(std::uint32_t seconds) const {
  return platform::waitWritable(socket_.get(), seconds);
}

std::optional<Endpoint> Connection::peer() const { return peerEndpoint(socket_.get()); }
std::optional<Endpoint> Connection::local() const { return localEndpoint(socket_.get()); }

bool Connection::setBlocking(bool blocking) {
  return platform::setBlocking(socket_.get(), blocking);
}

void Connection::setNoDelay() { platform::setNoDelay(socket_.get()); }
void Connection::setKeepAlive(int idleSeconds) {
  platform::setKeepAlive(socket_.get(), idleSeconds);
}

void Connection::setReceiveBuffer(std::size_t bytes) {
  platform::setReceiveBuffer(socket_.get(), bytes);
}

std::size_t Connection::pendingBytes() const { return platform::pendingBytes(socket_.get()); }

bool Connection::setSendTimeout(std::uint32_t seconds) {
  return platform::setSendTimeout(socket_.get(), seconds);
}

bool Connection::secure(std::unique_ptr<SecureChannel> channel, double deadline) {
  // The handshake runs on the raw descriptor while channel_ is still unset; a failed channel is
  // destroyed with the parameter.
  if (!socket_ || !channel || !channel->handshake(socket_.get(), deadline)) return false;
  channel_ = std::move(channel);
  return true;
}

void Connection::close() {
  // The shutdown must come before abandon(), while the socket is still open to carry it.
  if (channel_) channel_->shutdown(nowSeconds() + kShutdownSeconds);
  abandon();
}

// Runs again from the destructor after close() or an earlier abandon(), so both steps must
// tolerate an already empty connection.
void Connection::abandon() noexcept {
  channel_.reset();
  socket_.close();
}

}  // namespace pellux::platform
