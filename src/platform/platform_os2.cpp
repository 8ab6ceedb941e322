// The OS/2 build of the platform layer: the OS/2 TCP/IP socket libraries and runtime library.
// The BSD-named socket calls and the POSIX-named file calls are the ones OS/2 has too; what
// differs goes through the os2 namespace (on Linux, the stand-in in platform/os2). The calls
// it makes as the Linux build does are in shared/posix_runtime.cpp and shared/bsd_sockets.cpp.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <ctime>

#include "platform/civil_time.h"
#include "platform/os2/os2_runtime.h"
#include "platform/platform.h"
#include "platform/shared/bsd_sockets.h"
#include "platform/shared/host_table.h"
#include "platform/shared/runtime_common.h"
#include "platform/socket.h"
#include "platform/threads.h"

namespace pellux::platform {

// ---- Build facts ---------------------------------------------------------------------------

std::size_t pathLimit() { return os2::kMaxPath; }
bool reservesDeviceNames() { return true; }
std::size_t failureFileLimit() { return 256; }
std::string_view textNewline() { return "\r\n"; }
std::string_view abortTrailer() { return "\n"; }

// ---- Text ----------------------------------------------------------------------------------

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return shared::equalsIgnoreCaseWith(os2::stricmp, a, b);
}

// ---- Files ---------------------------------------------------------------------------------

std::optional<std::string> fullPath(const std::string& name) {
  char buffer[os2::kMaxPath + 1] = {};
  if (os2::_fullpath(buffer, name.c_str(), sizeof buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

bool makeDirectory(const std::string& path) { return os2::mkdir(path.c_str()) == 0; }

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

// ---- Time ----------------------------------------------------------------------------------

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

void closeSocket(int fd) noexcept {
  if (fd >= 0) os2::soclose(fd);
}

int lastSocketError() { return os2::sock_errno(); }
bool isConnectionRefused(int error) { return error == os2::SOCECONNREFUSED; }
bool isConnectInProgress(int error) {
  return error == os2::SOCEINPROGRESS || error == os2::SOCEWOULDBLOCK;
}
bool isWouldBlock(int error) { return error == os2::SOCEWOULDBLOCK; }
bool isConnectionReset(int error) { return error == os2::SOCECONNRESET; }
bool isBrokenPipe(int error) { return error == os2::SOCEPIPE; }
bool shared::isSocketInterrupted(int error) { return error == os2::SOCEINTR; }
// The OS/2 runtime's system() starts a new session that inherits no sockets.
void shared::keepFromChildren(int) {}

bool setBlocking(int fd, bool blocking) {
  int nonBlocking = blocking ? 0 : 1;
  return os2::ioctl(fd, os2::FIONBIO, reinterpret_cast<char*>(&nonBlocking), sizeof nonBlocking) ==
         0;
}

std::optional<std::uint32_t> resolveHostName(const std::string& name) {
  return shared::firstIpv4Address(::gethostbyname(name.c_str()));
}

// The OS/2 socket libraries speak IPv4 only.
bool ipv6Available() { return false; }

std::optional<Endpoint> parseIpv6Literal(const std::string&) { return std::nullopt; }

std::vector<Endpoint> resolveHost(const std::string& host, FamilyChoice families) {
  if (families == FamilyChoice::Ipv6Only) return {};
  const auto address = parseDottedAddress(host);
  if (address) return {Endpoint(*address, 0)};
  if (const auto found = resolveHostName(host)) return {Endpoint(*found, 0)};
  return {};
}

std::string addressText(const Endpoint& endpoint) {
  return endpoint.isIpv6() ? std::string() : dottedAddress(endpoint.ipv4Address());
}

std::uint32_t localHostAddress() { return htonl(static_cast<std::uint32_t>(os2::gethostid())); }

// ---- Threads ----------------------------------------------------------------------------------
// The stand-in has no threads: a list run keeps to its one session.

bool threadsAvailable() { return false; }

struct Thread::State {};

Thread::Thread(std::function<void()>) {}
Thread::~Thread() = default;

struct Mutex::State {};

Mutex::Mutex() = default;
Mutex::~Mutex() = default;
void Mutex::lock() {}
void Mutex::unlock() {}

struct Condition::State {};

Condition::Condition() = default;
Condition::~Condition() = default;
void Condition::wait(Mutex&) {}
void Condition::notifyAll() {}

}  // namespace pellux::platform
