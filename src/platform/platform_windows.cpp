// The Windows build of the platform layer: Windows Sockets 2 and the Windows runtime.
// Sockets travel through the layer as int: Windows socket handles are small numbers, and
// INVALID_SOCKET narrows to -1, the layer's "no socket".
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h, which would otherwise pull in the old Winsock header.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "platform/civil_time.h"
#include "platform/platform.h"
#include "platform/shared/runtime_common.h"
#include "platform/shared/sockaddr.h"
// sockaddr.h first: the look-ups read addresses with it.
#include "platform/shared/address_info.h"
#include "platform/socket.h"
#include "platform/threads.h"

namespace pellux::platform {
namespace {

// The runtime's full-path buffer: 259 characters and the terminating zero.
constexpr DWORD kFullPathBuffer = 260;

// Winsock calls take a SOCKET while the layer passes int, so the two helpers here convert at each
// boundary. A negative fd must be turned away before this cast, as closeSocket and waitFor do.
SOCKET handle(int fd) { return static_cast<SOCKET>(fd); }

int descriptor(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket); }

/// One piece of a large count that the int-sized runtime and socket calls accept.
unsigned int piece(std::size_t length) {
  // Capping at INT_MAX keeps the int results of _write, _read, send and recv from overflowing: a
  // length of 3000000000 becomes 2147483647. The callers loop for the rest or return a short
  // count.
  return static_cast<unsigned int>(
      length > static_cast<std::size_t>(INT_MAX) ? static_cast<std::size_t>(INT_MAX) : length);
}

}  // namespace

// ---- Build facts ---------------------------------------------------------------------------

std::size_t pathLimit() { return kFullPathBuffer - 1; }
bool reservesDeviceNames() { return true; }
std::size_t failureFileLimit() { return 259; }
std::string_view textNewline() { return "\r\n"; }
std::string_view abortTrailer() { return "\n"; }

// ---- Text ----------------------------------------------------------------------------------

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return shared::equalsIgnoreCaseWith(::_strcmpi, a, b);
}

// ---- Files ---------------------------------------------------------------------------------

std::optional<std::string> fullPath(const std::string& name) {
  char buffer[kFullPathBuffer] = {};
  // Returns the length without the zero when it fits, else the size it would need.
  const DWORD length = ::GetFullPathNameA(name.c_str(), kFullPathBuffer, buffer, nullptr);
  // A 259-character path returns 259 and is kept. One of 260 characters needs 261 with its zero,
  // so 261 comes back and the path is dropped. The file itself need not exist, unlike in the Linux
  // build.
  if (length == 0 || length >= kFullPathBuffer) return std::nullopt;
  return std::string(buffer, length);
}

std::optional<FileStatus> fileStatus(const std::string& path) {
  struct _stat64 info {};
  if (::_stat64(path.c_str(), &info) != 0) return std::nullopt;
  FileStatus status;
  // The file type is a field of several bits, so it is masked and compared as a whole rather than
  // tested bit by bit.
  status.isDirectory = (info.st_mode & _S_IFMT) == _S_IFDIR;
  status.isRegular = (info.st_mode & _S_IFMT) == _S_IFREG;
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.modified = static_cast<std::time_t>(info.st_mtime);
  return status;
}

std::optional<std::vector<DirectoryEntry>> directoryEntries(const std::string& path) {
  const std::string prefix = path.ends_with('\\') || path.ends_with('/') ? path : path + "\\";
  struct __finddata64_t found {};
  const intptr_t search = ::_findfirst64((prefix + "*").c_str(), &found);
  if (search == -1) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  do {
    const std::string_view name(found.name);
    if (name == "." || name == "..") continue;
    DirectoryEntry entry;
    entry.name = std::string(name);
    // Junctions and symbolic links show as reparse points, which the search does not report:
    // the attributes of the entry itself tell them.
    const DWORD attributes = ::GetFileAttributesA((prefix + entry.name).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      entry.kind = DirectoryEntry::Kind::Link;
    } else {
      entry.kind =
          (found.attrib & _A_SUBDIR) ? DirectoryEntry::Kind::Directory : DirectoryEntry::Kind::File;
    }
    entry.size = static_cast<std::uint64_t>(found.size);
    entry.modified = static_cast<std::time_t>(found.time_write);
    entries.push_back(std::move(entry));
  } while (::_findnext64(search, &found) == 0);
  ::_findclose(search);
  return entries;
}

// Mode 0 asks only whether the path exists, so a directory counts too and no read or write
// permission is implied.
bool fileExists(const std::string& path) { return ::_access(path.c_str(), 0) == 0; }

std::vector<std::string> defaultNetrcFiles() {
  const std::optional<std::string> profile = environment("USERPROFILE");
  if (!profile || profile->empty()) return {};
  const std::string folder = *profile + (profile->ends_with('\\') ? "" : "\\");
  return {folder + "_netrc", folder + ".netrc"};
}

bool setFileTimes(const std::string& path, std::time_t time) {
  struct __utimbuf64 times {};
  times.actime = time;
  times.modtime = time;
  return ::_utime64(path.c_str(), &times) == 0;
}

bool makeDirectory(const std::string& path) { return ::_mkdir(path.c_str()) == 0; }
bool removeDirectory(const std::string& path) { return ::_rmdir(path.c_str()) == 0; }
bool removeFile(const std::string& path) { return ::_unlink(path.c_str()) == 0; }
bool renameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
bool replaceFile(const std::string& from, const std::string& to) {
  // rename() refuses an existing target here.
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
  // MoveFileExA reports through GetLastError, but lastError() reads errno, so the failure is
  // translated here. Only a denied access keeps its own number; every other cause becomes ENOENT.
  errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
  return false;
}
bool changeDirectory(const std::string& path) { return ::_chdir(path.c_str()) == 0; }

int lastError() { return errno; }
std::string errorText(int error) { return std::strerror(error); }

// ---- File ----------------------------------------------------------------------------------

// Binary mode: the callers write the build's line end themselves.
File File::openRead(const std::string& path) {
  return File(::_open(path.c_str(), _O_RDONLY | _O_BINARY));
}

File File::openWrite(const std::string& path, OpenMode mode) {
  const int flags =
      _O_WRONLY | _O_CREAT | _O_BINARY | (mode == OpenMode::Append ? _O_APPEND : _O_TRUNC);
  // _open reads this third argument only when it creates the file. Without _S_IWRITE the new file
  // would be marked read-only once closed.
  return File(::_open(path.c_str(), flags, _S_IREAD | _S_IWRITE));
}

bool File::writeAll(const char* data, std::size_t length) {
  // An empty File fails here even for a length of zero, with errno set because no runtime call has
  // been made to set it.
  if (fd_ == -1) {
    errno = EBADF;
    return false;
  }
  while (length > 0) {
    // 5000000000 bytes go out as two pieces of 2147483647 and one of 705032706. A failure part-way
    // leaves the earlier pieces in the file.
    const int written = ::_write(fd_, data, piece(length));
    if (written < 0) return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

long File::read(char* buffer, std::size_t capacity) {
  return ::_read(fd_, buffer, piece(capacity));
}

bool File::seek(std::uint64_t offset) {
  // A larger offset would turn negative in the cast to the signed type that _lseeki64 takes.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) {
    errno = EINVAL;
    return false;
  }
  return ::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) != -1;
}

bool File::close() noexcept {
  if (fd_ == -1) return true;
  // The member is emptied before the result is known, so even a failed close is not tried again on
  // a descriptor number that may since belong to another file.
  return ::_close(std::exchange(fd_, -1)) == 0;
}

// ---- Time ----------------------------------------------------------------------------------

long standardZoneOffsetSeconds() {
  ::_tzset();
  // _timezone counts seconds west of UTC, so the sign is turned: a zone one hour east holds -3600
  // and gives 3600. _tzset has to come first, as it fills the variable from the current settings.
  return -_timezone;
}

long localZoneOffsetSeconds(std::time_t at) {
  ::_tzset();
  // The runtime's broken-down time has no offset field: the difference of the local and the
  // UTC fields of the same instant is the offset.
  struct tm local {};
  struct tm utc {};
  // Microsoft's versions take the result first and the time second, and return an error number
  // instead of a pointer. An instant they cannot convert counts as offset 0.
  if (::localtime_s(&local, &at) != 0 || ::gmtime_s(&utc, &at) != 0) return 0;
  // At noon UTC in a zone two hours ahead, the fields read 14:00 and 12:00, and the difference is
  // 7200. Summer time is included because localtime_s applies it.
  return static_cast<long>(civil::secondsOf(local) - civil::secondsOf(utc));
}

// ---- Process -------------------------------------------------------------------------------

void sleepMilliseconds(long count) {
  // A negative count would become a huge DWORD in the cast; -1 would even be INFINITE and never
  // return.
  if (count <= 0) return;
  ::Sleep(static_cast<DWORD>(count));
}

void sleepOneSecond() { ::Sleep(1000); }

bool shellAvailable() { return std::system(nullptr) != 0; }

// The runtime's system() already returns the command's exit code.
int runShellCommand(const std::string& command) { return std::system(command.c_str()); }

void installAbortHandler(void (*handler)(int)) {
  // SIGBREAK is Ctrl-Break. Windows runs the handler for Ctrl-C on a thread of its own, so the
  // main thread may still be running while the handler works.
  for (const int signal : {SIGINT, SIGTERM, SIGBREAK}) std::signal(signal, handler);
}

// ---- Sockets -------------------------------------------------------------------------------

void socketStartup() {
  // Started once and never shut down; the result is ignored, a failure shows at the connect.
  static const bool started = [] {
    // The initialiser of a function-local static runs once, even when several threads arrive
    // together, so later calls of socketStartup do nothing.
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

namespace {

// Zero seconds makes this a poll. Ready when writing does not mean that a connect succeeded, since
// a failed one ends the wait too; the socket's error tells them apart.
WaitResult waitFor(int fd, std::uint32_t seconds, bool forWriting) {
  if (fd < 0) {
    ::WSASetLastError(WSAENOTSOCK);
    return WaitResult::Failed;
  }
  // A Windows fd_set lists handles, so any handle value fits. A non-blocking connect that
  // fails is signalled in the exception set, not the write set: both count when writing.
  fd_set set;
  fd_set failed;
  FD_ZERO(&set);
  FD_ZERO(&failed);
  FD_SET(handle(fd), &set);
  FD_SET(handle(fd), &failed);
  timeval timeout{};
  // long has 32 bits on Windows, so a wait of 3000000000 seconds would turn negative without this
  // cap.
  timeout.tv_sec = static_cast<long>(seconds > LONG_MAX ? LONG_MAX : seconds);
  // Winsock ignores the first argument, which elsewhere is the highest descriptor plus one. The
  // exception set is passed only when writing, so readers are not woken by it.
  const int ready = ::select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr,
                             forWriting ? &failed : nullptr, &timeout);
  if (ready > 0) return WaitResult::Ready;
  if (ready == 0) return WaitResult::TimedOut;
  return WaitResult::Failed;
}

}  // namespace

void closeSocket(int fd) noexcept {
  // Sockets are not runtime file descriptors here, so they need closesocket; _close would not
  // accept them.
  if (fd >= 0) ::closesocket(handle(fd));
}

void shutdownSocket(int fd) noexcept {
  if (fd >= 0) ::shutdown(handle(fd), SD_BOTH);
}

int lastSocketError() { return ::WSAGetLastError(); }
bool isConnectionRefused(int error) { return error == WSAECONNREFUSED; }
bool isConnectInProgress(int error) { return error == WSAEINPROGRESS || error == WSAEWOULDBLOCK; }
bool isWouldBlock(int error) { return error == WSAEWOULDBLOCK; }
bool isConnectionReset(int error) { return error == WSAECONNRESET || error == WSAECONNABORTED; }
bool isBrokenPipe(int error) { return error == WSAESHUTDOWN; }

Socket createStreamSocket(AddressFamily family) {
  if (family == AddressFamily::Ipv4) return Socket(descriptor(::socket(AF_INET, SOCK_STREAM, 0)));
  Socket socket(descriptor(::socket(AF_INET6, SOCK_STREAM, 0)));
  // IPv6 only, as in the other builds (Windows' default, said once more).
  const DWORD on = 1;
  // A socket that could not be created skips the option call, which would replace the creation
  // error that lastSocketError() should report.
  if (socket) {
    ::setsockopt(handle(socket.get()), IPPROTO_IPV6, IPV6_V6ONLY,
                 reinterpret_cast<const char*>(&on), sizeof on);
  }
  return socket;
}

bool setBlocking(int fd, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ::ioctlsocket(handle(fd), FIONBIO, &nonBlocking) == 0;
}

void setNoDelay(int fd) {
  const BOOL on = TRUE;
  ::setsockopt(handle(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void setKeepAlive(int fd, int idleSeconds) {
  // SIO_KEEPALIVE_VALS: on, the idle time and the probe interval, in milliseconds.
  struct {
    ULONG onoff;
    ULONG keepalivetime;
    // With an idle time of 60 seconds the values are 1, 60000 and 1000: the first probe after a
    // minute of silence, then one each second while no answer comes.
    ULONG keepaliveinterval;
  } values{1, static_cast<ULONG>(idleSeconds) * 1000, 1000};
  DWORD returned = 0;
  constexpr DWORD kKeepAliveValues = 0x98000004;
  if (::WSAIoctl(handle(fd), kKeepAliveValues, &values, sizeof values, nullptr, 0, &returned,
                 nullptr, nullptr) != 0) {
    // The plain option turns probing on with the system's own idle time, so idleSeconds has no
    // effect on this path.
    const BOOL on = TRUE;
    ::setsockopt(handle(fd), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on),
                 sizeof on);
  }
}

bool setSendTimeout(int fd, std::uint32_t seconds) {
  // Windows takes this timeout as a DWORD of milliseconds, not as a timeval: 30 seconds becomes
  // 30000. Zero means that a send may wait without limit.
  const DWORD milliseconds = seconds * 1000;
  return ::setsockopt(handle(fd), SOL_SOCKET, SO_SNDTIMEO,
                      reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds) == 0;
}

void setReceiveBuffer(int fd, std::size_t bytes) {
  const int asked = static_cast<int>(bytes);
  ::setsockopt(handle(fd), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&asked),
               sizeof asked);
}

std::size_t pendingBytes(int fd) {
  u_long pending = 0;
  if (::ioctlsocket(handle(fd), FIONREAD, &pending) != 0) return 0;
  return static_cast<std::size_t>(pending);
}

ConnectStart startConnect(int fd, const Endpoint& to) {
  const shared::SocketAddress address = shared::toSockaddr(to);
  if (::connect(handle(fd), address.get(), address.length) == 0) {
    return ConnectStart::Connected;
  }
  // Both remaining results leave the connect's error as the last socket error. InProgress is
  // settled later by waitWritable.
  return isConnectInProgress(::WSAGetLastError()) ? ConnectStart::InProgress : ConnectStart::Failed;
}

WaitResult waitReadable(int fd, std::uint32_t seconds) { return waitFor(fd, seconds, false); }
WaitResult waitWritable(int fd, std::uint32_t seconds) { return waitFor(fd, seconds, true); }

bool connectionWasRefused(int fd) {
  // Windows keeps a failed connect's error on the socket rather than in a peek's result; it
  // is made the last socket error, so the caller's detail is the refusal's number.
  int error = 0;
  // Reading SO_ERROR also clears it on the socket, so the number has to be put back as the last
  // socket error before returning.
  int length = sizeof error;
  if (::getsockopt(handle(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) ==
          0 &&
      isConnectionRefused(error)) {
    ::WSASetLastError(error);
    return true;
  }
  // The zero-second wait keeps the peek below from blocking on a socket that has nothing to
  // report.
  if (waitReadable(fd, 0) != WaitResult::Ready) return false;
  char byte = 0;
  // MSG_PEEK leaves a received byte in the queue, so asking this question on a working connection
  // loses no data.
  return ::recv(handle(fd), &byte, 1, MSG_PEEK) == SOCKET_ERROR &&
         isConnectionRefused(::WSAGetLastError());
}

bool sendAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const int sent = ::send(handle(fd), data, static_cast<int>(piece(length)), 0);
    // False can come after part of the data has gone out, so sending the whole buffer again would
    // repeat bytes.
    if (sent == SOCKET_ERROR) return false;
    data += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

long receive(int fd, char* buffer, std::size_t capacity) {
  const int got = ::recv(handle(fd), buffer, static_cast<int>(piece(capacity)), 0);
  // Zero is passed on as it is: the peer has closed its sending side.
  return got == SOCKET_ERROR ? -1 : got;
}

std::optional<Endpoint> localEndpoint(int fd) {
  return shared::endpointOf<int>(handle(fd), ::getsockname);
}
std::optional<Endpoint> peerEndpoint(int fd) {
  return shared::endpointOf<int>(handle(fd), ::getpeername);
}

bool bindSocket(int fd, const Endpoint& at) {
  const shared::SocketAddress address = shared::toSockaddr(at);
  return ::bind(handle(fd), address.get(), address.length) == 0;
}

bool listenSocket(int fd, int backlog) { return ::listen(handle(fd), backlog) == 0; }

Socket acceptConnection(int fd, Endpoint* peer) {
  // sockaddr_storage has room for an address of either family, so one call serves IPv4 and IPv6
  // listeners.
  sockaddr_storage address{};
  int length = sizeof address;
  const SOCKET accepted = ::accept(handle(fd), reinterpret_cast<sockaddr*>(&address), &length);
  // The peer is written only after a successful accept. An address that fromSockaddr cannot
  // convert gives a default Endpoint, and the connection is still returned.
  if (accepted != INVALID_SOCKET && peer != nullptr) {
    *peer = shared::fromSockaddr(reinterpret_cast<const sockaddr*>(&address)).value_or(Endpoint{});
  }
  return Socket(descriptor(accepted));
}

std::optional<std::uint32_t> parseDottedAddress(const std::string& text) {
  const unsigned long address = ::inet_addr(text.c_str());
  if (address == INADDR_NONE) return std::nullopt;
  return static_cast<std::uint32_t>(address);
}

std::optional<std::uint32_t> resolveHostName(const std::string& name) {
  // Asking for AF_INET alone makes ipv4Address() valid on the result. Only the first address found
  // is used.
  const auto found = shared::lookUp(name, AF_INET, 0);
  if (found.empty()) return std::nullopt;
  return found.front().ipv4Address();
}

bool ipv6Available() { return true; }

std::optional<Endpoint> parseIpv6Literal(const std::string& text) {
  return shared::ipv6Literal(text);
}

std::vector<Endpoint> resolveHost(const std::string& host, FamilyChoice families) {
  return shared::resolve(host, families);
}

std::string addressText(const Endpoint& endpoint) { return shared::numericText(endpoint); }

std::uint32_t localHostAddress() {
  char name[256] = {};
  // Zero stands for an unknown address; this build has no host identifier to fall back on.
  // gethostname is a Winsock call and fails until socketStartup has run.
  if (::gethostname(name, sizeof name - 1) != 0) return 0;
  return resolveHostName(name).value_or(0);
}

// ---- Threads ----------------------------------------------------------------------------------

bool threadsAvailable() { return true; }

// The new thread receives this object's address, so it lives on the heap and must outlast the
// thread. The destructor's wait sees to that.
struct Thread::State {
  std::function<void()> body;
  HANDLE thread = nullptr;
};

namespace {

DWORD WINAPI runThreadBody(LPVOID state) {
  // Nothing here catches an exception, so one that leaves the body ends the whole program.
  static_cast<Thread::State*>(state)->body();
  return 0;
}

}  // namespace

Thread::Thread(std::function<void()> body) : state_(std::make_unique<State>()) {
  state_->body = std::move(body);
  // The body has to be stored before this call, because the new thread may run it before
  // CreateThread returns.
  state_->thread = ::CreateThread(nullptr, 0, runThreadBody, state_.get(), 0, nullptr);
  // When no thread could be started the state is dropped: the body never runs, and the destructor
  // has nothing to wait for.
  if (state_->thread == nullptr) state_.reset();
}

Thread::~Thread() {
  // Otherwise destruction blocks until the body returns, with no time limit, so a body that waits
  // for the destroying thread would hang both.
  if (!state_) return;
  ::WaitForSingleObject(state_->thread, INFINITE);
  ::CloseHandle(state_->thread);
}

struct Mutex::State {
  // An SRW lock owns no system resource, which is why Mutex needs no clean-up in its destructor.
  SRWLOCK lock = SRWLOCK_INIT;
};

Mutex::Mutex() : state_(std::make_unique<State>()) {}
Mutex::~Mutex() = default;
// The lock is not recursive: a thread that takes it twice waits for itself for ever.
void Mutex::lock() { ::AcquireSRWLockExclusive(&state_->lock); }
void Mutex::unlock() { ::ReleaseSRWLockExclusive(&state_->lock); }

struct Condition::State {
  CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

Condition::Condition() : state_(std::make_unique<State>()) {}
Condition::~Condition() = default;
void Condition::wait(Mutex& mutex) {
  ::SleepConditionVariableSRW(&state_->condition, &mutex.state_->lock, INFINITE, 0);
}
void Condition::notifyAll() { ::WakeAllConditionVariable(&state_->condition); }

}  // namespace pellux::platform
