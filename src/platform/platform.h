#pragma once
// Everything that differs between the Linux, Windows and OS/2 builds. No other folder
// includes a system header for sockets, files or processes; no #ifdef stands here.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"

namespace pellux::platform {

// ---- Build facts ---------------------------------------------------------------------------

/// Longest log path or resolved full path the build keeps (4095 on Linux).
std::size_t pathLimit();
/// The file system reserves device names (CON, NUL, ...) and more characters than "/".
bool reservesDeviceNames();
/// Longest failure-file name kept from an option or the environment (4095 on Linux).
std::size_t failureFileLimit();
/// Line end written to the log, the failure file and other text files ("\n" on Linux).
std::string_view textNewline();
/// Line breaks the abort handler writes after "User abort." ("\n\n" on Linux).
std::string_view abortTrailer();

// ---- Text ----------------------------------------------------------------------------------

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// ---- Files ---------------------------------------------------------------------------------

/// Absolute, normalised path; std::nullopt when it cannot be resolved (on Linux the file
/// must exist) or would exceed pathLimit().
std::optional<std::string> fullPath(const std::string& name);
/// Size of a local file; 0 when it cannot be examined.
std::uint64_t localFileSize(const std::string& path);

struct FileStatus {
  bool isDirectory = false;
  bool isRegular = false;
  std::uint64_t size = 0;
  std::time_t modified = 0;
  /// Group or others may read it (always false where the build knows no such permissions).
  bool readableByOthers = false;
};
/// Status of a path; std::nullopt (errno kept) when it cannot be read.
std::optional<FileStatus> fileStatus(const std::string& path);
bool fileExists(const std::string& path);
/// Sets access and modification time.
bool setFileTimes(const std::string& path, std::time_t time);
/// Creates a directory usable by the rest of the run (0775 less the umask on Linux).
bool makeDirectory(const std::string& path);
bool removeDirectory(const std::string& path);
bool removeFile(const std::string& path);
bool renameFile(const std::string& from, const std::string& to);
/// Renames over an existing target in one step, so a reader sees the old file or the new one.
bool replaceFile(const std::string& from, const std::string& to);
bool changeDirectory(const std::string& path);

/// One entry of a local directory, as the directory itself has it: a link is a link, not
/// what it points to.
struct DirectoryEntry {
  enum class Kind : std::uint8_t { File, Directory, Link, Other };
  std::string name;
  Kind kind = Kind::Other;
  std::uint64_t size = 0;
  std::time_t modified = 0;
};
/// The entries of a directory without "." and "..", in no particular order; std::nullopt
/// (the error number kept) when it cannot be read.
std::optional<std::vector<DirectoryEntry>> directoryEntries(const std::string& path);

/// The error number of the last failed file or process call (errno).
int lastError();
/// The system's text for an error number (strerror).
std::string errorText(int error);

enum class OpenMode { Append, Truncate };

/// An owned file descriptor. Move-only; closes on destruction. Transfers and text files use
/// it in binary mode in every build, so nothing translates line ends behind our back.
class File {
 public:
  File() = default;
  explicit File(int fd) noexcept : fd_(fd) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  /// Opens for reading; an invalid File (errno kept) on failure.
  static File openRead(const std::string& path);
  /// Opens for writing, creating the file with 0664 less the umask.
  static File openWrite(const std::string& path, OpenMode mode);

  /// Writes everything, retrying partial writes; false on error (errno kept).
  [[nodiscard]] bool writeAll(const char* data, std::size_t length);
  [[nodiscard]] bool writeAll(std::string_view text) { return writeAll(text.data(), text.size()); }
  /// Bytes read, 0 at the end of the file, -1 on error (errno kept).
  long read(char* buffer, std::size_t capacity);
  /// Positions at an offset from the start; false on failure.
  [[nodiscard]] bool seek(std::uint64_t offset);
  /// Closes; false when the close reported an error. The handle is empty afterwards.
  bool close() noexcept;

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ != -1; }

 private:
  int fd_ = -1;
};

/// The netrc files read when none is named, in the order looked for: ~/.netrc ($HOME) on
/// POSIX systems, %USERPROFILE%\_netrc then %USERPROFILE%\.netrc on Windows. Empty when the
/// home directory is not known.
std::vector<std::string> defaultNetrcFiles();

// ---- Time ----------------------------------------------------------------------------------

/// Wall-clock time in seconds with millisecond resolution (for elapsed transfer times).
double nowSeconds();
/// Whole seconds from now to the deadline (nowSeconds() clock), rounded up; 0 once it has
/// passed. Rounded in integers: a std::ceil here becomes a call into the maths library in
/// builds for size.
std::uint32_t secondsUntil(double deadline);
/// Offset of local standard time east of UTC in seconds, summer time not included
/// (the zone settings are refreshed first).
long standardZoneOffsetSeconds();
/// Offset of local time (summer time included) east of UTC at the given instant.
long localZoneOffsetSeconds(std::time_t at);
/// mktime of a broken-down local standard time (isdst 0), fields normalised as mktime does.
std::time_t makeLocalStandardTime(int year, int month, int day, int hour, int minute, int second);

// ---- Process -------------------------------------------------------------------------------

std::optional<std::string> environment(const char* name);
void sleepMilliseconds(long count);
void sleepOneSecond();
bool shellAvailable();
/// Runs a command through the shell; the raw wait status on Linux (exit code * 256). A child
/// ended by SIGINT or SIGQUIT (a Ctrl-C meant for the run) raises that signal here.
int runShellCommand(const std::string& command);
/// Registers the abort handler for the build's interrupt signals (SIGINT, SIGTERM, SIGQUIT, and
/// SIGHUP on Linux, where SIGPIPE is ignored: a closed console pipe only fails its writes).
void installAbortHandler(void (*handler)(int));
/// Starts the socket interface once, before the client is created (Windows Sockets 2 on
/// Windows; nothing elsewhere). Never undone; a failure shows at the first socket call.
void socketStartup();

}  // namespace pellux::platform
