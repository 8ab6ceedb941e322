/*
 * Wraps IPv4 and IPv6 stream sockets in owning Fd values and offers accept, connect, send and
 * receive with time limits. These four go through waitFor, which polls in short slices and looks
 * at the stop flag between them, so another thread can end a wait by setting the flag. Socket
 * failures are reported as an invalid Fd, an empty optional, false or a Wait value, not as
 * exceptions.
 */
#include "support/test_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace pellux::test {
namespace {

// The longest single poll, so that stop is seen quickly.
constexpr Millis kSlice{50};

// An IPv4 or IPv6 address (an address with a colon is IPv6) and a port.
struct SocketAddress {
  // Large enough and aligned for either family; length records how much of it the chosen family
  // uses.
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family() const { return storage.ss_family; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// inet_pton takes numeric addresses only, so a host name such as "localhost" gives nullopt and no
// lookup takes place.
std::optional<SocketAddress> socketAddress(const std::string& address, std::uint16_t port) {
  SocketAddress result;
  if (address.find(':') != std::string::npos) {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&result.storage);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(port);
    if (inet_pton(AF_INET6, address.c_str(), &sa->sin6_addr) != 1) return std::nullopt;
    result.length = sizeof *sa;
    return result;
  }
  auto* sa = reinterpret_cast<sockaddr_in*>(&result.storage);
  sa->sin_family = AF_INET;
  sa->sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa->sin_addr) != 1) return std::nullopt;
  result.length = sizeof *sa;
  return result;
}

Fd streamSocket(int family = AF_INET) {
  Fd socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int yes = 1;
  // Set here, before the caller binds, because the option cannot be changed on a bound socket.
  if (family == AF_INET6 && socket.valid()) {
    ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  }
  return socket;
}

// The address text and port of a socket address of either family.
std::optional<Endpoint> endpointOf(const sockaddr_storage& storage) {
  // INET6_ADDRSTRLEN is the longer of the two text limits, so the buffer fits both families.
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET6) {
    const auto& sa = reinterpret_cast<const sockaddr_in6&>(storage);
    ::inet_ntop(AF_INET6, &sa.sin6_addr, text, sizeof text);
    return Endpoint{text, ntohs(sa.sin6_port)};
  }
  if (storage.ss_family != AF_INET) return std::nullopt;
  const auto& sa = reinterpret_cast<const sockaddr_in&>(storage);
  ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
  return Endpoint{text, ntohs(sa.sin_port)};
}

// Every write goes out at once, so chunked and one-byte replies really
// arrive in pieces.
Fd withoutDelay(Fd socket) {
  int yes = 1;
  if (socket.valid()) ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return socket;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this check a self-move would close the descriptor that is to be kept.
  if (this != &other) {
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Setting -1 afterwards makes a second call do nothing, so the destructor may follow an explicit
// reset.
void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Fd::abort() {
  if (fd_ < 0) return;
  // Lingering switched on with a time of zero makes close drop unsent data and send a reset.
  linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  reset();
}

Fd listenOn(const std::string& address, std::uint16_t port, int backlog) {
  auto sa = socketAddress(address, port);
  if (!sa) return {};
  Fd socket = streamSocket(sa->family());
  if (!socket.valid()) return {};
  // Must precede bind; it lets a fixed port be bound again while old connections on it are still
  // in TIME_WAIT.
  int yes = 1;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(socket.get(), sa->get(), sa->length) != 0) return {};
  if (::listen(socket.get(), backlog) != 0) return {};
  return socket;
}

std::uint16_t freeLocalPort() {
  // The probe closes on return, so another process can take the port before the caller binds it.
  Fd probe = listenOn("127.0.0.1", 0);
  return probe.valid() ? localPort(probe) : 0;
}

std::uint16_t localPort(const Fd& socket) {
  const auto local = localOf(socket);
  return local ? local->port : 0;
}

std::optional<Endpoint> localOf(const Fd& socket) {
  sockaddr_storage sa{};
  socklen_t length = sizeof sa;
  // An invalid Fd passes -1 here, which the call rejects, so localPort then returns 0.
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&sa), &length) != 0)
    return std::nullopt;
  return endpointOf(sa);
}

std::optional<Endpoint> peerOf(const Fd& socket) {
  sockaddr_storage sa{};
  socklen_t length = sizeof sa;
  if (::getpeername(socket.get(), reinterpret_cast<sockaddr*>(&sa), &length) != 0)
    return std::nullopt;
  return endpointOf(sa);
}

// A timeout of 120 ms polls for at most 50, 50 and then about 20 ms. An interrupted poll just goes
// round again with the time that is left, and a stop flag already set returns Stopped without
// polling.
Wait waitFor(const Fd& socket, bool forWrite, Millis timeout, const std::atomic<bool>& stop) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!stop.load()) {
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return Wait::TimedOut;
    pollfd entry{socket.get(), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    int ready = ::poll(&entry, 1, static_cast<int>(std::min(left, kSlice).count()));
    if (ready > 0) return Wait::Ready;  // errors and hang-ups show up on the next call
    if (ready < 0 && errno != EINTR) return Wait::Failed;
  }
  return Wait::Stopped;
}

Fd acceptWithin(const Fd& listener, Millis timeout, const std::atomic<bool>& stop) {
  if (waitFor(listener, false, timeout, stop) != Wait::Ready) return {};
  // If accept4 fails, the Fd holds -1 and withoutDelay passes it through unchanged.
  return withoutDelay(Fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC)));
}

Fd connectWithin(const Endpoint& to, Millis timeout, const std::atomic<bool>& stop,
                 const std::string& bindAddress) {
  auto sa = socketAddress(to.address, to.port);
  if (!sa) return {};
  Fd socket = streamSocket(sa->family());
  if (!socket.valid()) return {};
  if (!bindAddress.empty()) {
    // Port 0 leaves the source port to the system. The bind address must be of the same family as
    // the target, or bind fails and the result is an invalid Fd.
    auto local = socketAddress(bindAddress, 0);
    if (!local || ::bind(socket.get(), local->get(), local->length) != 0) return {};
  }
  // Non-blocking only while connecting, so that waitFor sets the time limit and not the kernel;
  // the old flags are put back before the socket is returned.
  int flags = ::fcntl(socket.get(), F_GETFL);
  ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK);
  if (::connect(socket.get(), sa->get(), sa->length) != 0) {
    if (errno != EINPROGRESS) return {};
    if (waitFor(socket, true, timeout, stop) != Wait::Ready) return {};
    // Writable only means that the attempt has ended. SO_ERROR tells whether it succeeded or, for
    // example, was refused.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return {};
  }
  ::fcntl(socket.get(), F_SETFL, flags);
  return withoutDelay(std::move(socket));
}

bool sendAll(const Fd& socket, std::string_view bytes, Millis timeout,
             const std::atomic<bool>& stop) {
  // The timeout applies to each round, not to the whole: data that goes out in three pieces may
  // wait up to three timeouts.
  while (!bytes.empty()) {
    if (waitFor(socket, true, timeout, stop) != Wait::Ready) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. MSG_DONTWAIT
    // sends what fits now, so the call cannot block beyond the reach of stop.
    ssize_t sent = ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

Received receiveSome(const Fd& socket, std::size_t capacity, Millis timeout,
                     const std::atomic<bool>& stop) {
  Received result;
  result.wait = waitFor(socket, false, timeout, stop);
  if (result.wait != Wait::Ready) return result;
  result.bytes.resize(capacity);
  ssize_t got = ::recv(socket.get(), result.bytes.data(), capacity, MSG_DONTWAIT);
  // Readiness that came to nothing is not an end: the result is empty with closed still false, and
  // the caller may try again.
  if (got < 0 && (errno == EAGAIN || errno == EINTR))
    got = 0;
  else if (got <= 0)
    result.closed = true;
  result.bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return result;
}

// The listener has a backlog of 0 and nothing accepts from it, so its queue stays occupied.
// listener_ must be declared before port_, which is computed from it.
UnresponsivePort::UnresponsivePort()
    : listener_(listenOn("127.0.0.1", 0, 0)), port_(localPort(listener_)) {
  auto to = socketAddress("127.0.0.1", port_);
  // The connects return at once and their results are ignored, since some are meant to stay
  // pending. Keeping the sockets in fillers_ holds their places for the life of the object.
  for (int i = 0; i < 3 && to; ++i) {
    Fd filler = streamSocket();
    ::fcntl(filler.get(), F_SETFL, O_NONBLOCK);
    ::connect(filler.get(), to->get(), to->length);
    fillers_.push_back(std::move(filler));
  }
  // The queue is full once the first filler's handshake has completed.
  std::this_thread::sleep_for(Millis(50));
}

// Sleeps in slices like waitFor, so a stop is noticed within about 50 ms however long the duration
// is.
bool pause(Millis duration, const std::atomic<bool>& stop) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  while (!stop.load()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_for(
        std::min(std::chrono::duration_cast<Millis>(deadline - now), kSlice));
  }
  return false;
}

}  // namespace pellux::test
