#pragma once
// The one piece of global state: what the abort handler and the out-of-memory exit must close
// or write. Everything here is async-signal-safe: fixed slots, write(2), close(2).
#include <cstddef>
#include <string_view>

namespace pellux::emergency {

void trackSocket(int fd) noexcept;
void untrackSocket(int fd) noexcept;
/// Ends every tracked socket's connection (both ways) and leaves its descriptor to the exit that
/// follows: threads of a parallel list may still be reading or sending on them, and a number
/// closed here could be handed to another thread's new socket or file at once, so that bytes
/// meant for one connection went to another.
void endTrackedConnections() noexcept;

/// The open session log's descriptor and the zone offset (seconds east of UTC) taken when it
/// was opened; the abort handler stamps its entry with these. -1 clears it.
void setLog(int fd, long zoneOffsetSeconds) noexcept;
int logDescriptor() noexcept;
long logZoneOffset() noexcept;

/// The received data a download still holds in memory: its file descriptor, the buffer and how
/// much of it is complete. The abort handler writes that much to the file, so an interrupt
/// keeps everything that arrived. A length of 0 (set before each ordinary write) means nothing
/// is pending, so no byte is ever written twice.
void setPendingData(int fd, const char* data) noexcept;
void setPendingLength(std::size_t length) noexcept;
void clearPendingData() noexcept;
void writePendingData() noexcept;

/// While one lives, the downloads of the calling thread keep nothing pending for the handler.
/// For parallel sessions: the handler runs on any thread while the others go on writing, and
/// a piece written by both would be in the file twice. Such a download keeps what it had
/// written when the signal came; a restart fetches the rest.
class NoPendingData {
 public:
  NoPendingData() noexcept;
  ~NoPendingData();
  NoPendingData(const NoPendingData&) = delete;
  NoPendingData& operator=(const NoPendingData&) = delete;

 private:
  bool before_;
};

/// write(2) of the whole text, retrying partial writes; ignores errors.
void writeRaw(int fd, std::string_view text) noexcept;

/// Writes "[" + time stamp + "] - " + message + the text line end to the registered log, if
/// any, stamped from time() with the registered zone offset. Nothing else is touched.
void writeLogEntry(std::string_view message) noexcept;

}  // namespace pellux::emergency
