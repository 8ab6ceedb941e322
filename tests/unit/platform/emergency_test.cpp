/*
 * Exercises the state that an abort falls back on: the table of open sockets, the registered log
 * descriptor with its zone offset, and the pending buffer with its complete length. The tests open
 * real sockets and files, call the emergency functions directly, then probe the descriptors or
 * read the files back. The log and the buffer stay registered between calls, so the tests that set
 * them also unregister them before their local file and buffer go out of scope.
 */
#include "platform/emergency.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "platform/civil_time.h"
#include "platform/platform.h"
#include "platform/socket.h"
#include "temp_dir.h"

namespace pellux::emergency {
namespace {

// F_GETFD only reads the descriptor flags, so the probe leaves an open descriptor as it was and
// fails for a closed number.
bool isOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(EmergencyRegistry, ClosesEveryTrackedSocketAndNothingElse) {
  platform::Socket first = platform::createStreamSocket();
  platform::Socket second = platform::createStreamSocket();
  platform::Socket moved = platform::createStreamSocket();
  platform::Socket target = std::move(moved);
  platform::Socket released = platform::createStreamSocket();
  // Giving up ownership must also take the number out of the table. The sweep then leaves it open,
  // and the test has to close it by hand.
  const int untracked = released.release();
  // The numbers are copied before the sweep. The third one was created in another handle, so
  // tracking has to survive the move.
  const int fds[] = {first.get(), second.get(), target.get()};

  closeTrackedSockets();

  for (const int fd : fds) EXPECT_FALSE(isOpenDescriptor(fd)) << fd;
  EXPECT_TRUE(isOpenDescriptor(untracked));
  ::close(untracked);
  // The handles would close again at scope end; the real caller exits instead.
  first.release();
  second.release();
  target.release();
}

TEST(EmergencyRegistry, ClosedSocketsLeaveTheTable) {
  int fd = -1;
  {
    platform::Socket socket = platform::createStreamSocket();
    fd = socket.get();
  }
  // The number is free again; a file that reuses it must survive the handler's sweep.
  test::TempDir dir;
  platform::File file = platform::File::openWrite(dir.file("reused"), platform::OpenMode::Append);
  // POSIX hands out the lowest free number, so the file gets the socket's old one. Without this
  // match the sweep would prove nothing.
  ASSERT_EQ(file.get(), fd);
  closeTrackedSockets();
  EXPECT_TRUE(isOpenDescriptor(fd));
}

TEST(EmergencyRegistry, ManySocketsAreAllTracked) {
  std::vector<platform::Socket> sockets;
  // Each socket is moved into the vector, and moved again whenever the vector grows, so tracking
  // has to cope with repeated moves too.
  for (int i = 0; i < 100; ++i) sockets.push_back(platform::createStreamSocket());
  std::vector<int> fds;
  for (const auto& socket : sockets) fds.push_back(socket.get());
  closeTrackedSockets();
  for (const int fd : fds) EXPECT_FALSE(isOpenDescriptor(fd)) << fd;
  for (auto& socket : sockets) socket.release();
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
