// The OS/2 build of the platform layer: the OS/2 TCP/IP socket libraries and runtime library.
// The BSD-named socket calls and the POSIX-named file calls are the ones OS/2 has too; what
// differs goes through the os2 namespace (on Linux, the stand-in in platform/os2).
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

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/civil_time.h"
#include "platform/os2/os2_runtime.h"
#include "platform/platform.h"
#include "platform/shared/runtime_common.h"
#include "platform/socket.h"

namespace pellux::platform {

// ---- Build facts ---------------------------------------------------------------------------

std::size_t pathLimit() { return os2::kMaxPath; }
std::size_t failureFileLimit() { return 256; }
std::string_view textNewline() { return "\r\n"; }
std::string_view abortTrailer() { return "\n"; }

// ---- Text ----------------------------------------------------------------------------------

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return shared::equalsIgnoreCaseWith(os2::stricmp, a, b);
}

std::string reverseText(std::string_view text) {
  return shared::reverseTextWith(os2::strrev, text);
}

// ---- Files ---------------------------------------------------------------------------------

std::optional<std::string> fullPath(const std::string& name) {
  char buffer[os2::kMaxPath + 1] = {};
  if (os2::_fullpath(buffer, name.c_str(), sizeof buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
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

bool makeDirectory(const std::string& path) { return os2::mkdir(path.c_str()) == 0; }
bool removeDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }
bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }
bool renameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
bool changeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

int lastError() { return errno; }
std::string errorText(int error) { return std::strerror(error); }

// ---- File ----------------------------------------------------------------------------------

// Binary mode: the runtime opens in text mode by default; the callers write CR LF themselves.
File File::openRead(const std::string& path) {
  return File(os2::open(path.c_str(), O_RDONLY | os2::O_BINARY));
}

File File::openWrite(const std::string& path, OpenMode mode) {
  const int flags =
      O_WRONLY | O_CREAT | os2::O_BINARY | (mode == OpenMode::Append ? O_APPEND : O_TRUNC);
  return File(os2::open(path.c_str(), flags, 0664));
}

bool File::writeAll(const char* data, std::size_t length) {
  if (fd_ == -1) {
    errno = EBADF;
    return false;
  }
  while (length > 0) {
    const ssize_t written = ::write(fd_, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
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
  return ::close(std::exchange(fd_, -1)) == 0;
}

// ---- Time ----------------------------------------------------------------------------------

long standardZoneOffsetSeconds() {
  ::tzset();
  return -timezone;
}

long localZoneOffsetSeconds(std::time_t at) {
  ::tzset();
  // The runtime's broken-down time has no offset field: the difference of the local and the
  // UTC fields of the same instant is the offset. The program is single-threaded.
  const std::tm* local = std::localtime(&at);
  if (local == nullptr) return 0;
  const std::int64_t localSeconds = civil::secondsOf(*local);
  const std::tm* utc = std::gmtime(&at);
  if (utc == nullptr) return 0;
  return static_cast<long>(localSeconds - civil::secondsOf(*utc));
}

// ---- Process -------------------------------------------------------------------------------

void sleepMilliseconds(long count) {
  if (count <= 0) return;
  os2::DosSleep(static_cast<unsigned long>(count));
}

void sleepOneSecond() { os2::DosSleep(1000); }

bool shellAvailable() { return os2::system(nullptr) != 0; }

// The runtime's system() returns the command's exit code.
int runShellCommand(const std::string& command) { return os2::system(command.c_str()); }

void installAbortHandler(void (*handler)(int)) {
  for (const int signal : {os2::kSigInt, os2::kSigTerm, os2::kSigBreak}) {
    os2::signal(signal, handler);
  }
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
    const int ready = ::select(fd + 1, forWriting ? nullptr : &set, forWriting ? &set : nullptr,
                               nullptr, &timeout);
    if (ready > 0) return WaitResult::Ready;
    if (ready == 0) return WaitResult::TimedOut;
    if (os2::sock_errno() != os2::SOCEINTR) return WaitResult::Failed;
    FD_ZERO(&set);
    FD_SET(fd, &set);
  }
}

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

void closeSocket(int fd) noexcept {
  if (fd >= 0) os2::soclose(fd);
}

int lastSocketError() { return os2::sock_errno(); }
bool isConnectionRefused(int error) { return error == os2::SOCECONNREFUSED; }
bool isConnectInProgress(int error) {
  return error == os2::SOCEINPROGRESS || error == os2::SOCEWOULDBLOCK;
}

Socket createStreamSocket() { return Socket(::socket(AF_INET, SOCK_STREAM, 0)); }

bool setBlocking(int fd, bool blocking) {
  int nonBlocking = blocking ? 0 : 1;
  return os2::ioctl(fd, os2::FIONBIO, reinterpret_cast<char*>(&nonBlocking), sizeof nonBlocking) ==
         0;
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
  return isConnectInProgress(os2::sock_errno()) ? ConnectStart::InProgress : ConnectStart::Failed;
}

WaitResult waitReadable(int fd, std::uint32_t seconds) { return waitFor(fd, seconds, false); }
WaitResult waitWritable(int fd, std::uint32_t seconds) { return waitFor(fd, seconds, true); }

bool connectionWasRefused(int fd) {
  if (waitReadable(fd, 0) != WaitResult::Ready) return false;
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_PEEK) == -1 && isConnectionRefused(os2::sock_errno());
}

bool sendAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    // MSG_NOSIGNAL: a peer that has gone away is a send error, not a signal that ends us.
    const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
    if (sent < 0) {
      if (os2::sock_errno() == os2::SOCEINTR) continue;
      return false;
    }
    data += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

long receive(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, capacity, 0);
    if (got >= 0 || os2::sock_errno() != os2::SOCEINTR) return static_cast<long>(got);
  }
}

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
  } while (accepted == -1 && os2::sock_errno() == os2::SOCEINTR);
  if (accepted != -1 && peer != nullptr) *peer = fromSockaddr(address);
  return Socket(accepted);
}

std::optional<std::uint32_t> parseDottedAddress(const std::string& text) {
  const in_addr_t address = ::inet_addr(text.c_str());
  if (address == INADDR_NONE) return std::nullopt;
  return static_cast<std::uint32_t>(address);
}

std::optional<std::uint32_t> resolveHostName(const std::string& name) {
  const hostent* host = ::gethostbyname(name.c_str());
  if (host == nullptr || host->h_addrtype != AF_INET || host->h_addr_list[0] == nullptr) {
    return std::nullopt;
  }
  std::uint32_t address = 0;
  std::memcpy(&address, host->h_addr_list[0], sizeof address);
  return address;
}

std::uint32_t localHostAddress() { return htonl(static_cast<std::uint32_t>(os2::gethostid())); }

}  // namespace pellux::platform
