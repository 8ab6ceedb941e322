// The BSD socket calls the Linux and OS/2 builds make alike. What differs between them, the
// error numbers, the close and the blocking switch, stays in each build's own file; this code
// reads errors only through lastSocketError() and isSocketInterrupted().
#include "platform/shared/bsd_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "platform/shared/interrupted.h"
#include "platform/shared/sockaddr.h"
#include "platform/socket.h"

namespace pellux::platform {
namespace {

bool interrupted() { return shared::isSocketInterrupted(lastSocketError()); }

/// 0 to 15 for a hexadecimal digit, -1 for any other character.
int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

WaitResult waitFor(int fd, std::uint32_t seconds, bool forWriting) {
  if (fd < 0 || fd >= FD_SETSIZE) {
    errno = EBADF;
    return WaitResult::Failed;
  }
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  struct timeval timeout {};
  timeout.tv_sec = static_cast<time_t>(seconds);
  for (;;) {
    // Linux leaves the time still to wait in timeout, so a retry after a signal keeps the limit.
    const int ready = ::select(fd + 1, forWriting ? nullptr : &set, forWriting ? &set : nullptr,
                               nullptr, &timeout);
    if (ready > 0) return WaitResult::Ready;
    if (ready == 0) return WaitResult::TimedOut;
    if (!interrupted()) return WaitResult::Failed;
    FD_ZERO(&set);
    FD_SET(fd, &set);
  }
}

}  // namespace

Socket createStreamSocket(AddressFamily family) {
  const int fd = ::socket(family == AddressFamily::Ipv4 ? AF_INET : AF_INET6, SOCK_STREAM, 0);
  if (fd == -1) return Socket();
  shared::keepFromChildren(fd);
  Socket socket(fd);
  // An IPv6 listener must not take IPv4 connections as mapped addresses: the peer check of
  // active mode compares addresses of one family.
  const int on = 1;
  if (family == AddressFamily::Ipv6) {
    ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  return socket;
}

void setNoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void setKeepAlive(int fd, int idleSeconds) {
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#ifdef TCP_KEEPIDLE
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
#else
  (void)idleSeconds;  // The OS/2 stack sets the idle time for the whole system.
#endif
}

bool setSendTimeout(int fd, std::uint32_t seconds) {
  const timeval limit{static_cast<time_t>(seconds), 0};
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

void setReceiveBuffer(int fd, std::size_t bytes) {
  const int asked = static_cast<int>(bytes);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
}

std::size_t pendingBytes(int fd) {
  int pending = 0;
  if (::ioctl(fd, FIONREAD, &pending) != 0 || pending < 0) return 0;
  return static_cast<std::size_t>(pending);
}

ConnectStart startConnect(int fd, const Endpoint& to) {
  const shared::SocketAddress address = shared::toSockaddr(to);
  if (::connect(fd, address.get(), static_cast<socklen_t>(address.length)) == 0) {
    return ConnectStart::Connected;
  }
  return isConnectInProgress(lastSocketError()) ? ConnectStart::InProgress : ConnectStart::Failed;
}

WaitResult waitReadable(int fd, std::uint32_t seconds) { return waitFor(fd, seconds, false); }
WaitResult waitWritable(int fd, std::uint32_t seconds) { return waitFor(fd, seconds, true); }

bool connectionWasRefused(int fd) {
  if (waitReadable(fd, 0) != WaitResult::Ready) return false;
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_PEEK) == -1 && isConnectionRefused(lastSocketError());
}

bool sendAll(int fd, const char* data, std::size_t length) {
  const auto send = [fd](const char* from, std::size_t count) {
    // MSG_NOSIGNAL: a peer that has gone away is a send error, not a signal that ends us.
    return ::send(fd, from, count, MSG_NOSIGNAL);
  };
  return shared::writeFully(data, length, send, interrupted);
}

long receive(int fd, char* buffer, std::size_t capacity) {
  const auto got =
      shared::retryInterrupted([&] { return ::recv(fd, buffer, capacity, 0); }, interrupted);
  return static_cast<long>(got);
}

std::optional<Endpoint> localEndpoint(int fd) {
  return shared::endpointOf<socklen_t>(fd, ::getsockname);
}
std::optional<Endpoint> peerEndpoint(int fd) {
  return shared::endpointOf<socklen_t>(fd, ::getpeername);
}

bool bindSocket(int fd, const Endpoint& at) {
  const shared::SocketAddress address = shared::toSockaddr(at);
  return ::bind(fd, address.get(), static_cast<socklen_t>(address.length)) == 0;
}

bool listenSocket(int fd, int backlog) { return ::listen(fd, backlog) == 0; }

void shutdownSocket(int fd) noexcept {
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

Socket acceptConnection(int fd, Endpoint* peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int accepted = shared::retryInterrupted(
      [&] { return ::accept(fd, reinterpret_cast<sockaddr*>(&address), &length); }, interrupted);
  if (accepted != -1) shared::keepFromChildren(accepted);
  if (accepted != -1 && peer != nullptr) {
    *peer = shared::fromSockaddr(reinterpret_cast<const sockaddr*>(&address)).value_or(Endpoint{});
  }
  return Socket(accepted);
}

std::optional<std::uint32_t> parseDottedAddress(const std::string& text) {
  // inet_addr's rules, written out: the C library's version parses each number with strtoul,
  // whose code, like inet_addr's own, would be pages touched for this alone in every session.
  // Up to four numbers in C notation (0x hex, leading 0 octal, else decimal) joined by dots,
  // the last filling the bytes left; the text may go on after a white-space character.
  const char* at = text.c_str();
  std::uint32_t leading = 0;  // the bytes before the last number, in host order
  int dots = 0;
  std::uint64_t last = 0;
  for (;;) {
    if (*at < '0' || *at > '9') return std::nullopt;
    unsigned base = 10;
    if (*at == '0') {
      base = 8;
      const bool hex = (at[1] == 'x' || at[1] == 'X') && hexDigitValue(at[2]) >= 0;
      if (hex) {
        base = 16;
        at += 2;
      }
    }
    last = 0;
    for (int digit = hexDigitValue(*at); digit >= 0 && digit < static_cast<int>(base);
         digit = hexDigitValue(*++at)) {
      last = last * base + static_cast<unsigned>(digit);
      if (last > 0xFFFFFFFFu) return std::nullopt;
    }
    if (*at != '.') break;
    if (dots == 3 || last > 0xFF) return std::nullopt;
    leading |= static_cast<std::uint32_t>(last) << (24 - 8 * dots);
    ++dots;
    ++at;
  }
  const bool ends = *at == '\0' || *at == ' ' || (*at >= '\t' && *at <= '\r');
  if (!ends || last > (0xFFFFFFFFu >> (8 * dots))) return std::nullopt;
  const std::uint32_t address = htonl(leading | static_cast<std::uint32_t>(last));
  // inet_addr's failure value is also the broadcast address, which it therefore never gives.
  if (address == INADDR_NONE) return std::nullopt;
  return address;
}

}  // namespace pellux::platform
