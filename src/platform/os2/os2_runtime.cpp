// The OS/2 stand-in on POSIX. Only the behaviour the OS/2 build relies on is modelled.
#include "platform/os2/os2_runtime.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace os2 {
namespace {

/// POSIX error numbers as the socket library numbers them (its base plus the BSD number).
int socketErrorOf(int error) {
  struct Pair {
    int posix;
    int os2;
  };
  // Needed because host numbers can differ from the BSD ones: EADDRINUSE is 98 on Linux but must
  // come out as 10048, not 10098.
  static constexpr Pair kPairs[] = {
      {EINTR, SOCEINTR},
      {EBADF, SOCEBADF},
      {EINVAL, SOCEINVAL},
      {EPIPE, SOCEPIPE},
      {EWOULDBLOCK, SOCEWOULDBLOCK},
      {EINPROGRESS, SOCEINPROGRESS},
      {ENOTSOCK, SOCENOTSOCK},
      {EADDRINUSE, SOCEADDRINUSE},
      {ENOTCONN, SOCENOTCONN},
      {ECONNRESET, SOCECONNRESET},
      {ETIMEDOUT, SOCETIMEDOUT},
      {ECONNREFUSED, SOCECONNREFUSED},
  };
  for (const Pair& pair : kPairs) {
    if (pair.posix == error) return pair.os2;
  }
  // An unlisted error keeps its host number above the base, as EACCES, 13, gives 10013. An errno
  // of 0 gives 10000, not 0.
  return SOCBASEERR + error;
}

/// The host signal that stands for a runtime signal: the break key of a Linux terminal
/// (Ctrl+\) raises SIGQUIT.
int hostSignal(int number) { return number == kSigBreak ? SIGQUIT : number; }

constexpr int kSignalSlots = 64;
// Indexed by runtime signal number, not host number. Atomic because dispatchSignal() reads an
// entry in signal context while signal() may be replacing it.
constinit std::atomic<SignalHandler> handlers[kSignalSlots] = {};

// The one function installed with the host for all signals. It undoes hostSignal(), so a handler
// registered for kSigBreak receives 21 although the host delivered SIGQUIT. An empty slot means
// the signal is swallowed.
extern "C" void dispatchSignal(int host) {
  const int number = host == SIGQUIT ? kSigBreak : host;
  if (number < 0 || number >= kSignalSlots) return;
  if (const SignalHandler handler = handlers[number].load()) handler(number);
}

}  // namespace

// Reads errno, so it has to be called before another library call overwrites the value.
int sock_errno() { return socketErrorOf(errno); }

int soclose(int socket) { return ::close(socket); }

int ioctl(int socket, int request, char* data, int length) {
  // Only the non-blocking switch is modelled. Anything else fails with EINVAL, which sock_errno()
  // reports as SOCEINVAL.
  if (request != FIONBIO || data == nullptr || length != static_cast<int>(sizeof(int))) {
    errno = EINVAL;
    return -1;
  }
  int nonBlocking = 0;
  // Copied because a char pointer need not be aligned for an int.
  std::memcpy(&nonBlocking, data, sizeof nonBlocking);
  // The current flags are read first so that only O_NONBLOCK changes and the other status flags
  // survive.
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags == -1) return -1;
  const int wanted = nonBlocking != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(socket, F_SETFL, wanted) == -1 ? -1 : 0;
}

unsigned long gethostid() {
  // Zero-filled, with the last byte withheld from gethostname(), so the name stays terminated even
  // when it is cut off.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return 0;
  addrinfo hints{};
  // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid. The first
  // address found is used.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const unsigned long id = ntohl(address->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return id;
}

// Makes the path absolute with the current directory, then rebuilds it from its parts:
// "/a/./b/../c" collects a and b, drops b, adds c and gives "/a/c".
char* _fullpath(char* buffer, const char* path, std::size_t size) {
  std::string joined;
  if (path[0] != '/') {
    char current[4096];
    if (::getcwd(current, sizeof current) == nullptr) return nullptr;
    joined = std::string(current) + "/";
  }
  joined += path;
  // Lexical resolution: the file need not exist, so no link is followed.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    // With no further slash, find() returns npos and min() turns that into the end of the text;
    // start then passes the size and the loop ends.
    const std::size_t end = std::min(joined.find('/', start), joined.size());
    const std::string part = joined.substr(start, end - start);
    if (part == "..") {
      // At the root there is nothing to remove, so "/.." stays "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  if (result.empty()) result = "/";
  // The terminating zero counts: "/a/c" needs a size of 5. The buffer is untouched when the result
  // does not fit.
  if (result.size() + 1 > size) return nullptr;
  std::memcpy(buffer, result.c_str(), result.size() + 1);
  return buffer;
}

// Returns the difference at the first mismatch, so the sign gives the order: "abc" against "ABD"
// is -1. The unsigned char casts are required, since tolower() is undefined for negative values
// other than EOF.
int stricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int left = std::tolower(static_cast<unsigned char>(*a));
    const int right = std::tolower(static_cast<unsigned char>(*b));
    if (left != right || left == 0) return left - right;
  }
}

unsigned long DosSleep(unsigned long milliseconds) {
  struct timespec left {};
  left.tv_sec = static_cast<time_t>(milliseconds / 1000);
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // nanosleep() writes the unslept time back into left, so a sleep broken by a signal resumes with
  // the remainder instead of starting over.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return 0;
}

int mkdir(const char* path) { return ::mkdir(path, 0777); }

int system(const char* command) {
  const int status = std::system(command);
  // With a null command the result is a yes-or-no answer, not a wait status, so it must return
  // before the decoding below.
  if (command == nullptr) return status;
  // A command ended by a signal has no exit code and also gives -1.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int open(const char* path, int flags, int mode) {
  // O_BINARY is this runtime's own bit and is removed before the host's open sees the flags.
  return ::open(path, flags & ~O_BINARY, static_cast<mode_t>(mode));
}

SignalHandler signal(int number, SignalHandler handler) {
  if (number < 0 || number >= kSignalSlots) return SIG_ERR;
  // The handler is stored before the dispatcher is installed, so a signal arriving right after
  // sigaction() finds it.
  const SignalHandler previous = handlers[number].exchange(handler);
  // The zeroed flags leave out SA_RESTART, so a blocking call interrupted by the signal can fail
  // with EINTR, and the handler stays installed after it has run.
  struct sigaction action {};
  action.sa_handler = dispatchSignal;
  sigemptyset(&action.sa_mask);
  if (::sigaction(hostSignal(number), &action, nullptr) != 0) return SIG_ERR;
  return previous;
}

// Raising kSigBreak sends SIGQUIT, which dispatchSignal() turns back into 21 for the handler.
int raise(int number) { return std::raise(hostSignal(number)); }

}  // namespace os2
