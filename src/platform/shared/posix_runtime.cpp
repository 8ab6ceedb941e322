// The POSIX-named file, error and time calls the Linux and OS/2 runtimes have alike. What
// differs between them (opening, directories, paths, zones) stays in each build's own file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "platform/platform.h"
#include "platform/shared/interrupted.h"

namespace pellux::platform {
namespace {

bool interrupted() { return errno == EINTR; }

}  // namespace

// ---- Files ---------------------------------------------------------------------------------

std::optional<FileStatus> fileStatus(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link reports its target and a dangling one gives nullopt.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileStatus status;
  status.isDirectory = S_ISDIR(info.st_mode);
  status.isRegular = S_ISREG(info.st_mode);
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.modified = info.st_mtime;
  // Group access counts too: mode 0640 gives true, 0600 false.
  status.readableByOthers = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
  return status;
}

std::vector<std::string> defaultNetrcFiles() {
  const std::optional<std::string> home = environment("HOME");
  if (!home || home->empty()) return {};
  // A HOME of "/" gives "/.netrc", not "//.netrc".
  return {*home + (home->ends_with('/') ? "" : "/") + ".netrc"};
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool setFileTimes(const std::string& path, std::time_t time) {
  struct utimbuf times {};
  times.actime = time;
  times.modtime = time;
  return ::utime(path.c_str(), &times) == 0;
}

std::optional<std::vector<DirectoryEntry>> directoryEntries(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  const std::string prefix = path.ends_with('/') ? path : path + "/";
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // be zero before each call.
  errno = 0;
  while (const dirent* found = ::readdir(directory)) {
    const std::string_view name(found->d_name);
    if (name == "." || name == "..") continue;
    struct stat info {};
    DirectoryEntry entry;
    entry.name = std::string(name);
    // lstat describes a link itself, not its target. If it fails, say because the file was just
    // removed, the entry is still listed, with its name and default fields.
    if (::lstat((prefix + entry.name).c_str(), &info) == 0) {
      entry.kind = S_ISREG(info.st_mode)   ? DirectoryEntry::Kind::File
                   : S_ISDIR(info.st_mode) ? DirectoryEntry::Kind::Directory
                   : S_ISLNK(info.st_mode) ? DirectoryEntry::Kind::Link
                                           : DirectoryEntry::Kind::Other;
      entry.size = static_cast<std::uint64_t>(info.st_size);
      entry.modified = info.st_mtime;
    }
    entries.push_back(std::move(entry));
    // A failed lstat above may have set errno, which would make a normal end look like a read
    // error.
    errno = 0;
  }
  // Saved before closedir, which may change errno, and put back below so that lastError() gives
  // the reason readdir failed.
  const int error = errno;
  ::closedir(directory);
  if (error != 0) {
    errno = error;
    return std::nullopt;
  }
  return entries;
}

bool removeDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }
bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }
bool renameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
// On Linux, rename puts the file in place of an existing target in one step, but fails when the
// two paths are on different file systems.
bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
bool changeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

int lastError() { return errno; }
std::string errorText(int error) { return std::strerror(error); }

// ---- File ----------------------------------------------------------------------------------

bool File::writeAll(const char* data, std::size_t length) {
  // Checked up front because writeFully makes no call for a length of 0 and would report success
  // on a closed file.
  if (fd_ == -1) {
    errno = EBADF;
    return false;
  }
  const auto write = [this](const char* from, std::size_t count) {
    return ::write(fd_, from, count);
  };
  return shared::writeFully(data, length, write, interrupted);
}

// May return fewer bytes than asked for; 0 means the end of the file, -1 an error.
long File::read(char* buffer, std::size_t capacity) {
  return static_cast<long>(
      shared::retryInterrupted([&] { return ::read(fd_, buffer, capacity); }, interrupted));
}

bool File::seek(std::uint64_t offset) {
  // An offset above the limit would turn negative in the cast: with a 32-bit off_t, 2147483648 is
  // the first one refused.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EINVAL;
    return false;
  }
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

// fd_ becomes -1 before the result is known, so a second call returns true and cannot close a
// descriptor number reused since.
bool File::close() noexcept {
  if (fd_ == -1) return true;
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  return ::close(std::exchange(fd_, -1)) == 0;
}

// ---- Time ----------------------------------------------------------------------------------

long standardZoneOffsetSeconds() {
  ::tzset();
  // timezone counts seconds west of UTC, without daylight saving: one hour east holds -3600 and
  // gives 3600 here.
  return -timezone;
}

}  // namespace pellux::platform
