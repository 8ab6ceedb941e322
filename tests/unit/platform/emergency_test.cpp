#include "platform/emergency.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/civil_time.h"
#include "platform/platform.h"
#include "platform/socket.h"
#include "temp_dir.h"

namespace pellux::emergency {
namespace {

// F_GETFD only reads the descriptor flags, so the probe leaves an open descriptor as it was and
// fails for a closed number.
bool isOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

/// A connected pair: the tracked end and its peer's raw descriptor.
struct TrackedPair {
  platform::Socket tracked;
  int peer = -1;

  TrackedPair() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    tracked = platform::Socket(ends[0]);
    peer = ends[1];
  }
  ~TrackedPair() { ::close(peer); }
  TrackedPair(TrackedPair&& other) noexcept
      : tracked(std::move(other.tracked)), peer(std::exchange(other.peer, -1)) {}

  /// Whether the peer reads the end of the stream now (the tracked end was shut down).
  bool peerSeesEnd() const {
    char byte = 0;
    return ::recv(peer, &byte, 1, MSG_DONTWAIT) == 0;
  }
  /// Whether a byte still goes from the tracked end to the peer.
  bool carriesData() const {
    char byte = 'x';
    return ::send(tracked.get(), &byte, 1, MSG_NOSIGNAL) == 1 &&
           ::recv(peer, &byte, 1, MSG_DONTWAIT) == 1;
  }
};

TEST(EmergencyRegistry, EndsEveryTrackedConnectionAndNothingElse) {
  TrackedPair first;
  TrackedPair second;
  TrackedPair moved;
  TrackedPair target = std::move(moved);
  TrackedPair released;
  const int untracked = released.tracked.release();

  endTrackedConnections();

  for (const TrackedPair* pair : {&first, &second, &target}) {
    EXPECT_TRUE(pair->peerSeesEnd());
    // The descriptor stays taken until the exit: no other thread can be handed its number.
    EXPECT_TRUE(isOpenDescriptor(pair->tracked.get()));
  }
  released.tracked = platform::Socket(untracked);
  EXPECT_TRUE(released.carriesData());
}

TEST(EmergencyRegistry, ClosedSocketsLeaveTheTable) {
  int fd = -1;
  {
    platform::Socket socket = platform::createStreamSocket();
    fd = socket.get();
  }
  // The number is free again; a connection that reuses it untracked survives the sweep.
  int ends[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  ASSERT_EQ(ends[0], fd);
  endTrackedConnections();
  char byte = 'x';
  EXPECT_EQ(::send(ends[0], &byte, 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(::recv(ends[1], &byte, 1, MSG_DONTWAIT), 1);
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(EmergencyRegistry, ManySocketsAreAllTracked) {
  std::vector<TrackedPair> pairs(100);
  endTrackedConnections();
  for (const TrackedPair& pair : pairs) EXPECT_TRUE(pair.peerSeesEnd());
}

TEST(EmergencyLogEntry, WritesAStampedLineToTheRegisteredLog) {
  test::TempDir dir;
  platform::File file = platform::File::openWrite(dir.file("log"), platform::OpenMode::Append);
  const long offset = 3600;
  setLog(file.get(), offset);
  EXPECT_EQ(logDescriptor(), file.get());
  EXPECT_EQ(logZoneOffset(), offset);

  const std::time_t before = std::time(nullptr);
  writeLogEntry("User abort.");
  const std::time_t after = std::time(nullptr);
  const std::string longMessage(600, 'm');
  writeLogEntry(longMessage);
  setLog(-1, 0);
  EXPECT_EQ(logDescriptor(), -1);
  writeLogEntry("not written");

  const std::string content = dir.read("log");
  // An entry adds 30 characters to its message: the bracket, 24 of stamp, "] - " and the line end.
  // Two entries with messages of 11 and 600 make 671, which leaves no room for the third one.
  ASSERT_EQ(content.size(), 2 * (1 + 24 + 4 + 1) + 11 + 600);
  EXPECT_EQ(content.substr(0, 1), "[");
  EXPECT_EQ(content.substr(25, 16), "] - User abort.\n");
  const std::string stamp = content.substr(1, 24);
  bool matched = false;
  // The clock may tick during the write, so every second between the two readings is accepted.
  for (std::time_t t = before; t <= after; ++t) {
    char expected[24];
    platform::civil::formatCalendarTime(t, offset, expected);
    matched = matched || stamp == std::string(expected, 24);
  }
  EXPECT_TRUE(matched) << stamp;
  // The first entry takes 41 characters and the second one's prefix 29, so the long message starts
  // at 70.
  EXPECT_EQ(content.substr(41 + 29), longMessage + "\n");
}

TEST(EmergencyWriteRaw, WritesAllAndIgnoresABadDescriptor) {
  test::TempDir dir;
  platform::File file = platform::File::openWrite(dir.file("raw"), platform::OpenMode::Truncate);
  writeRaw(file.get(), "\n\nUser abort.\n\n");
  writeRaw(-1, "ignored");
  EXPECT_EQ(dir.read("raw"), "\n\nUser abort.\n\n");
}

TEST(EmergencyPendingData, WritesOnlyTheCompletePartOfTheRegisteredBuffer) {
  test::TempDir dir;
  platform::File file = platform::File::openWrite(dir.file("part"), platform::OpenMode::Truncate);
  const std::string buffer = "received-so-far|not-yet";
  setPendingData(file.get(), buffer.data());
  writePendingData();  // nothing complete yet
  EXPECT_EQ(dir.read("part"), "");
  // 16 is the length of "received-so-far|", so the rest of the buffer must stay out.
  setPendingLength(16);
  writePendingData();
  EXPECT_EQ(dir.read("part"), "received-so-far|");
  // Set to 0 before an ordinary write of the buffer: an interrupt then adds nothing twice.
  setPendingLength(0);
  writePendingData();
  EXPECT_EQ(dir.read("part"), "received-so-far|");
  // A length above zero is set first, so that the unchanged file shows clearing to be enough by
  // itself.
  setPendingLength(4);
  clearPendingData();
  writePendingData();
  EXPECT_EQ(dir.read("part"), "received-so-far|");
}

}  // namespace
}  // namespace pellux::emergency
