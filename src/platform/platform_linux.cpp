// The Linux build of the platform layer: BSD sockets and the POSIX file and process calls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/platform.h"
#include "platform/socket.h"

namespace pellux::platform {
namespace {

/// Repeats a write-like call until everything is out; false on the first real error.
template <typename WriteCall>
bool writeFully(const char* data, std::size_t length, WriteCall call) {
  while (length > 0) {
    const ssize_t written = call(data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

// ---- Build facts ---------------------------------------------------------------------------

std::size_t pathLimit() { return 4095; }
std::size_t failureFileLimit() { return 4095; }
std::string_view textNewline() { return "\n"; }
std::string_view abortTrailer() { return "\n\n"; }

// ---- Text ----------------------------------------------------------------------------------

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string reverseText(std::string_view text) { return std::string(text.rbegin(), text.rend()); }

// ---- Files ---------------------------------------------------------------------------------

std::optional<std::string> fullPath(const std::string& name) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(name.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return std::nullopt;
  std::string path(resolved.get());
  if (path.size() > pathLimit()) return std::nullopt;
  return path;
}

std::uint64_t localFileSize(const std::string& path) {
  const auto status = fileStatus(path);
  return status ? status->size : 0;
}

std::optional<FileStatus> fileStatus(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileStatus status;
  status.isDirectory = S_ISDIR(info.st_mode);
  status.isRegular = S_ISREG(info.st_mode);
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.modified = info.st_mtime;
  return status;
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool setFileTimes(const std::string& path, std::time_t time) {
  struct utimbuf times {};
  times.actime = time;
  times.modtime = time;
  return ::utime(path.c_str(), &times) == 0;
}

bool makeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0775) == 0; }
bool removeDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }
bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }
bool renameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}
bool changeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

int lastError() { return errno; }
std::string errorText(int error) { return std::strerror(error); }

// ---- File ----------------------------------------------------------------------------------

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() { close(); }

File File::openRead(const std::string& path) { return File(::open(path.c_str(), O_RDONLY)); }

File File::openWrite(const std::string& path, OpenMode mode) {
  const int flags = O_WRONLY | O_CREAT | (mode == OpenMode::Append ? O_APPEND : O_TRUNC);
  return File(::open(path.c_str(), flags, 0664));
}

bool File::writeAll(const char* data, std::size_t length) {
  if (fd_ == -1) {
    errno = EBADF;
    return false;
  }
  return writeFully(data, length, [this](const char* from, std::size_t count) {
    return ::write(fd_, from, count);
  });
}

long File::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

bool File::seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EINVAL;
    return false;
  }
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

bool File::close() noexcept {
  if (fd_ == -1) return true;
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  return ::close(std::exchange(fd_, -1)) == 0;
}

// ---- Time ----------------------------------------------------------------------------------

double nowSeconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec / 1000000) / 1000.0;
}

long standardZoneOffsetSeconds() {
  ::tzset();
  return -timezone;
}

long localZoneOffsetSeconds(std::time_t at) {
  // localtime_r alone may keep zone settings read before TZ changed; localtime would not.
  ::tzset();
  struct tm local {};
  if (::localtime_r(&at, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

std::time_t makeLocalStandardTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm broken {};
  broken.tm_year = year - 1900;
  broken.tm_mon = month - 1;
  broken.tm_mday = day;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
  broken.tm_isdst = 0;
  return std::mktime(&broken);
}

// ---- Process -------------------------------------------------------------------------------

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void sleepMilliseconds(long count) {
  if (count <= 0) return;
  // nanosleep rather than usleep: usleep's 32-bit microsecond count overflows at 71 minutes.
  struct timespec left {};
  left.tv_sec = count / 1000;
  left.tv_nsec = (count % 1000) * 1000000L;
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void sleepOneSecond() { ::sleep(1); }

bool shellAvailable() { return std::system(nullptr) != 0; }

int runShellCommand(const std::string& command) { return std::system(command.c_str()); }

void installAbortHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A second signal must not interrupt the handler half-way through its writes.
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT}) sigaddset(&action.sa_mask, signal);
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT}) ::sigaction(signal, &action, nullptr);
}

// ---- Sockets -------------------------------------------------------------------------------

void socketStartup() {}

namespace {

sockaddr_in toSockaddr(Ipv4Endpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = endpoint.address;
  address.sin_port = htons(endpoint.port);
  return address;
}

Ipv4Endpoint fromSockaddr(const sockaddr_in& address) {
  return {address.sin_addr.s_addr, ntohs(address.sin_port)};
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
    if (errno != EINTR) return WaitResult::Failed;
    FD_ZERO(&set);
    FD_SET(fd, &set);
  }
}

}  // namespace

void closeSocket(int fd) noexcept {
  if (fd >= 0) ::close(fd);
}

int lastSocketError() { return errno; }
bool isConnectionRefused(int error) { return error == ECONNREFUSED; }
bool isConnectInProgress(int error) { return error == EINPROGRESS || error == EAGAIN; }

Socket createStreamSocket() { return Socket(::socket(AF_INET, SOCK_STREAM, 0)); }

bool setBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, wanted) != -1;
}

void setNoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool setSendTimeout(int fd, std::uint32_t seconds) {
  const timeval limit{static_cast<time_t>(seconds), 0};
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

ConnectStart startConnect(int fd, Ipv4Endpoint to) {
  const sockaddr_in address = toSockaddr(to);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return ConnectStart::Connected;
  }
  return isConnectInProgress(errno) ? ConnectStart::InProgress : ConnectStart::Failed;
}

WaitResult waitReadable(int fd, std::uint32_t seconds) { return waitFor(fd, seconds, false); }
WaitResult waitWritable(int fd, std::uint32_t seconds) { return waitFor(fd, seconds, true); }

bool connectionWasRefused(int fd) {
  if (waitReadable(fd, 0) != WaitResult::Ready) return false;
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_PEEK) == -1 && isConnectionRefused(errno);
}

bool sendAll(int fd, const char* data, std::size_t length) {
  return writeFully(data, length, [fd](const char* from, std::size_t count) {
    // MSG_NOSIGNAL: a peer that has gone away is a send error, not a SIGPIPE that kills us.
    return ::send(fd, from, count, MSG_NOSIGNAL);
  });
}

long receive(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, capacity, 0);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

namespace {

/// getsockname or getpeername into an IPv4 endpoint.
template <typename NameCall>
std::optional<Ipv4Endpoint> endpointOf(int fd, NameCall call) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (call(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  if (address.sin_family != AF_INET) return std::nullopt;
  return fromSockaddr(address);
}

}  // namespace

std::optional<Ipv4Endpoint> localEndpoint(int fd) { return endpointOf(fd, ::getsockname); }
std::optional<Ipv4Endpoint> peerEndpoint(int fd) { return endpointOf(fd, ::getpeername); }

bool bindSocket(int fd, Ipv4Endpoint at) {
  const sockaddr_in address = toSockaddr(at);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool listenSocket(int fd, int backlog) { return ::listen(fd, backlog) == 0; }

Socket acceptConnection(int fd, Ipv4Endpoint* peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  int accepted = -1;
  do {
    accepted = ::accept(fd, reinterpret_cast<sockaddr*>(&address), &length);
  } while (accepted == -1 && errno == EINTR);
  if (accepted != -1 && peer != nullptr) *peer = fromSockaddr(address);
  return Socket(accepted);
}

std::optional<std::uint32_t> parseDottedAddress(const std::string& text) {
  const in_addr_t address = ::inet_addr(text.c_str());
  if (address == INADDR_NONE) return std::nullopt;
  return static_cast<std::uint32_t>(address);
}

std::string dottedAddress(std::uint32_t address) {
  in_addr value{};
  value.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

std::optional<std::uint32_t> resolveHostName(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  return static_cast<std::uint32_t>(address->sin_addr.s_addr);
}

std::uint32_t localHostAddress() {
  // The host's own name first: glibc's host identifier is that address with its halves swapped.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) == 0) {
    if (const auto address = resolveHostName(name)) return *address;
  }
  return htonl(static_cast<std::uint32_t>(::gethostid()));
}

}  // namespace pellux::platform
