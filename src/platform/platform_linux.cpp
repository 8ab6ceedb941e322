// The Linux build of the platform layer: BSD sockets and the POSIX file and process calls.
// The calls it makes as the OS/2 build does are in shared/posix_runtime.cpp and
// shared/bsd_sockets.cpp; what all builds share is in shared/portable.cpp.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>

#include "platform/platform.h"
#include "platform/shared/bsd_sockets.h"
#include "platform/shared/sockaddr.h"
// sockaddr.h first: the look-ups read addresses with it.
#include "platform/shared/address_info.h"
#include "platform/socket.h"
#include "platform/threads.h"

namespace pellux::platform {

// ---- Build facts ---------------------------------------------------------------------------

std::size_t pathLimit() { return 4095; }
bool reservesDeviceNames() { return false; }
std::size_t failureFileLimit() { return 4095; }
std::string_view textNewline() { return "\n"; }
std::string_view abortTrailer() { return "\n\n"; }

// ---- Text ----------------------------------------------------------------------------------

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // ASCII letters only, as tolower in the C locale the program runs in; tolower's table would
  // be one more page of the C library's data touched by every session.
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

// ---- Files ---------------------------------------------------------------------------------

std::optional<std::string> fullPath(const std::string& name) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(name.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return std::nullopt;
  std::string path(resolved.get());
  if (path.size() > pathLimit()) return std::nullopt;
  return path;
}

bool makeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0775) == 0; }

// ---- File ----------------------------------------------------------------------------------

// Every file is close-on-exec: a loccmd child inherits neither the log nor a transfer file.
File File::openRead(const std::string& path) {
  return File(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

File File::openWrite(const std::string& path, OpenMode mode) {
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OpenMode::Append ? O_APPEND : O_TRUNC);
  return File(::open(path.c_str(), flags, 0664));
}

// ---- Time ----------------------------------------------------------------------------------

double nowSeconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec / 1000000) / 1000.0;
}

long localZoneOffsetSeconds(std::time_t at) {
  // localtime_r alone may keep zone settings read before TZ changed; localtime would not.
  ::tzset();
  struct tm local {};
  if (::localtime_r(&at, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// ---- Process -------------------------------------------------------------------------------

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

int runShellCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  // system() ignores SIGINT and SIGQUIT while the child runs, so a Ctrl-C to the process group
  // ends only the child. It was meant for the whole run: take it on as our own.
  if (status != -1 && WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGINT || signal == SIGQUIT) ::raise(signal);
  }
  return status;
}

void installAbortHandler(void (*handler)(int)) {
  // A closed terminal or ssh session ends the run as a termination does; a closed pipe on
  // standard output (pellux ... | head) only makes the console writes fail.
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A second signal must not interrupt the handler half-way through its writes.
  for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

// ---- Sockets -------------------------------------------------------------------------------

void socketStartup() {}

void closeSocket(int fd) noexcept {
  if (fd >= 0) ::close(fd);
}

int lastSocketError() { return errno; }
bool isConnectionRefused(int error) { return error == ECONNREFUSED; }
bool isConnectInProgress(int error) { return error == EINPROGRESS || error == EAGAIN; }
bool isWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool isConnectionReset(int error) { return error == ECONNRESET; }
bool isBrokenPipe(int error) { return error == EPIPE; }
bool shared::isSocketInterrupted(int error) { return error == EINTR; }
void shared::keepFromChildren(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

// ---- Socket to file -------------------------------------------------------------------------

namespace {

/// The pipe holds what one move takes from the socket: a megabyte where the system allows.
constexpr int kPipeSize = 1 << 20;

}  // namespace

SocketToFile::SocketToFile(SocketToFile&& other) noexcept
    : file_(std::exchange(other.file_, -1)),
      pipeOut_(std::exchange(other.pipeOut_, -1)),
      pipeIn_(std::exchange(other.pipeIn_, -1)) {}

SocketToFile& SocketToFile::operator=(SocketToFile&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::exchange(other.file_, -1);
    pipeOut_ = std::exchange(other.pipeOut_, -1);
    pipeIn_ = std::exchange(other.pipeIn_, -1);
  }
  return *this;
}

SocketToFile::~SocketToFile() { close(); }

void SocketToFile::close() noexcept {
  if (pipeOut_ != -1) ::close(std::exchange(pipeOut_, -1));
  if (pipeIn_ != -1) ::close(std::exchange(pipeIn_, -1));
  file_ = -1;
}

SocketToFile SocketToFile::open(int file) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer runs a signal handler only at a call it intercepts, and splice is none: a
  // download moving by splice would hold an interrupt until it ended. Its builds copy.
  return SocketToFile();
#endif
  // splice refuses a file in append mode; a device or a pipe may not take it at all.
  struct stat status {};
  const int flags = ::fcntl(file, F_GETFL);
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || flags == -1 ||
      (flags & O_APPEND) != 0) {
    return SocketToFile();
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return SocketToFile();
  SocketToFile mover;
  mover.pipeOut_ = ends[0];
  mover.pipeIn_ = ends[1];
  mover.file_ = file;
  // A smaller pipe (the system's limit) only makes the moves smaller.
  ::fcntl(mover.pipeIn_, F_SETPIPE_SZ, kPipeSize);
  return mover;
}

long SocketToFile::move(int socket, std::size_t most) {
  ssize_t taken = -1;
  do {
    taken = ::splice(socket, nullptr, pipeIn_, nullptr, most, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  } while (taken < 0 && errno == EINTR);
  if (taken < 0) return isWouldBlock(errno) ? kNoData : -1;
  for (ssize_t left = taken; left > 0;) {
    const ssize_t written =
        ::splice(pipeOut_, nullptr, file_, nullptr, static_cast<std::size_t>(left), SPLICE_F_MOVE);
    if (written > 0) {
      left -= written;
    } else if (written < 0 && errno == EINVAL) {
      // A file system that takes no splice: this piece goes by read and write, the rest of
      // the transfer by the caller's copying path.
      return copyOut(static_cast<std::size_t>(left)) ? static_cast<long>(taken) : kWriteFailed;
    } else if (written == 0 || errno != EINTR) {
      if (written == 0) errno = EIO;
      return kWriteFailed;
    }
  }
  return static_cast<long>(taken);
}

bool SocketToFile::copyOut(std::size_t left) {
  char buffer[16384];
  while (left > 0) {
    const ssize_t got = ::read(pipeOut_, buffer, std::min(sizeof buffer, left));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t at = 0; at < got;) {
      const ssize_t written = ::write(file_, buffer + at, static_cast<std::size_t>(got - at));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      at += written;
    }
    left -= static_cast<std::size_t>(got);
  }
  close();
  return true;
}

bool setBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, wanted) != -1;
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

bool ipv6Available() { return true; }

std::optional<Endpoint> parseIpv6Literal(const std::string& text) {
  return shared::ipv6Literal(text);
}

std::vector<Endpoint> resolveHost(const std::string& host, FamilyChoice families) {
  return shared::resolve(host, families);
}

std::string addressText(const Endpoint& endpoint) { return shared::numericText(endpoint); }

std::uint32_t localHostAddress() {
  // The host's own name first: glibc's host identifier is that address with its halves swapped.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) == 0) {
    if (const auto address = resolveHostName(name)) return *address;
  }
  return htonl(static_cast<std::uint32_t>(::gethostid()));
}

// ---- Threads ----------------------------------------------------------------------------------

bool threadsAvailable() { return true; }

struct Thread::State {
  std::function<void()> body;
  pthread_t thread{};
};

namespace {

void* runThreadBody(void* state) {
  static_cast<Thread::State*>(state)->body();
  return nullptr;
}

}  // namespace

Thread::Thread(std::function<void()> body) : state_(std::make_unique<State>()) {
  state_->body = std::move(body);
  if (::pthread_create(&state_->thread, nullptr, runThreadBody, state_.get()) != 0) {
    state_.reset();
  }
}

Thread::~Thread() {
  if (state_) ::pthread_join(state_->thread, nullptr);
}

struct Mutex::State {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};

Mutex::Mutex() : state_(std::make_unique<State>()) {}
Mutex::~Mutex() { ::pthread_mutex_destroy(&state_->mutex); }
void Mutex::lock() { ::pthread_mutex_lock(&state_->mutex); }
void Mutex::unlock() { ::pthread_mutex_unlock(&state_->mutex); }

struct Condition::State {
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
};

Condition::Condition() : state_(std::make_unique<State>()) {}
Condition::~Condition() { ::pthread_cond_destroy(&state_->condition); }
void Condition::wait(Mutex& mutex) {
  ::pthread_cond_wait(&state_->condition, &mutex.state_->mutex);
}
void Condition::notifyAll() { ::pthread_cond_broadcast(&state_->condition); }

}  // namespace pellux::platform
