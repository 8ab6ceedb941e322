/*
 * Keeps what an abort handler needs in lock-free atomics: tracked sockets, the log's descriptor
 * and zone offset, and one download's unwritten data. Ordinary code registers and clears these
 * values, while the handler's side only loads them and then shuts down or writes. Since a signal
 * can fall between two stores, the setters order them so that a half-finished change is harmless.
 * Pending data is a single record for the whole process, and a per-thread flag decides whether a
 * thread may touch it.
 */
#include "platform/emergency.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/civil_time.h"
#include "platform/platform.h"

namespace pellux::emergency {
namespace {

// Enough for the client's three sockets plus whatever a test's in-process server opens.
constexpr std::size_t kSlotCount = 256;

// An atomic built on a lock could hang the handler if the signal interrupted the thread holding
// that lock.
static_assert(std::atomic<int>::is_always_lock_free, "the registry must be usable in a handler");
static_assert(std::atomic<long>::is_always_lock_free, "the registry must be usable in a handler");

// Each slot holds descriptor + 1, so the zero-initialised table is all free slots.
constinit std::array<std::atomic<int>, kSlotCount> slots{};

constinit std::atomic<int> logFd{-1};
constinit std::atomic<long> logOffset{0};

}  // namespace

void trackSocket(int fd) noexcept {
  if (fd < 0) return;
  for (auto& slot : slots) {
    // Reset for each slot, because a failed exchange overwrites it with the value found. The
    // exchange claims a slot only while it is still 0, so two threads cannot take the same one.
    int expected = 0;
    if (slot.compare_exchange_strong(expected, fd + 1)) return;
  }
  // A full table leaves the socket untracked: the handler then misses only this one.
}

void untrackSocket(int fd) noexcept {
  if (fd < 0) return;
  for (auto& slot : slots) {
    int expected = fd + 1;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void endTrackedConnections() noexcept {
  for (auto& slot : slots) {
    const int stored = slot.load();
    // Undoes the offset of one: a stored 8 means descriptor 7, and a stored 1 means descriptor 0.
    if (stored > 0) platform::shutdownSocket(stored - 1);
  }
}

void setLog(int fd, long zoneOffsetSeconds) noexcept {
  // The offset is stored first, so a handler that already sees the new descriptor also finds its
  // offset.
  logOffset.store(zoneOffsetSeconds);
  logFd.store(fd < 0 ? -1 : fd);
}

int logDescriptor() noexcept { return logFd.load(); }

long logZoneOffset() noexcept { return logOffset.load(); }

namespace {
std::atomic<int> pendingFd{-1};
std::atomic<const char*> pendingData{nullptr};
std::atomic<std::size_t> pendingLength{0};
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
thread_local bool keepsPendingData = true;
}  // namespace

// Saving the earlier value lets these objects nest: an inner one restores false, and only the
// outermost brings back true.
NoPendingData::NoPendingData() noexcept : before_(keepsPendingData) { keepsPendingData = false; }
NoPendingData::~NoPendingData() { keepsPendingData = before_; }

void setPendingData(int fd, const char* data) noexcept {
  if (!keepsPendingData) return;
  // With the length at 0 first, a signal between these stores writes nothing, rather than the old
  // length from the new buffer. Data counts as pending only after setPendingLength.
  pendingLength.store(0);
  pendingData.store(data);
  pendingFd.store(fd);
}

void setPendingLength(std::size_t length) noexcept {
  if (keepsPendingData) pendingLength.store(length);
}

void clearPendingData() noexcept {
  if (!keepsPendingData) return;
  pendingFd.store(-1);
  pendingLength.store(0);
  pendingData.store(nullptr);
}

void writePendingData() noexcept {
  const int fd = pendingFd.load();
  const char* data = pendingData.load();
  const std::size_t length = pendingLength.load();
  if (fd != -1 && data != nullptr && length > 0) writeRaw(fd, std::string_view(data, length));
}

void writeRaw(int fd, std::string_view text) noexcept {
  if (fd < 0) return;
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      // Interrupted before any byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void writeLogEntry(std::string_view message) noexcept {
  const int fd = logDescriptor();
  if (fd < 0) return;
  constexpr std::string_view kOpen = "[";
  constexpr std::string_view kClose = "] - ";
  const std::string_view newline = platform::textNewline();
  // On the stack, so that nothing is allocated inside a handler. The prefix takes 1 + 24 + 4 = 29
  // bytes, leaving 483 for message and line end; with "\n", a message of up to 482 bytes goes out
  // in one piece.
  char line[512];
  char* end = line;
  auto put = [&end](std::string_view piece) {
    std::memcpy(end, piece.data(), piece.size());
    end += piece.size();
  };
  put(kOpen);
  platform::civil::formatCalendarTime(std::time(nullptr), logZoneOffset(), end);
  end += 24;
  put(kClose);
  if (static_cast<std::size_t>(line + sizeof line - end) >= message.size() + newline.size()) {
    put(message);
    put(newline);
    writeRaw(fd, std::string_view(line, static_cast<std::size_t>(end - line)));
    return;
  }
  // Too long for the stack buffer: the same bytes in three writes.
  writeRaw(fd, std::string_view(line, static_cast<std::size_t>(end - line)));
  writeRaw(fd, message);
  writeRaw(fd, newline);
}

}  // namespace pellux::emergency
