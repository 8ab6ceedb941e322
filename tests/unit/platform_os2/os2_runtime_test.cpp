// The stand-in for the OS/2 socket and runtime calls: it must behave as the OS/2 build
// expects of them, or the build's tests would prove nothing.
#include "platform/os2/os2_runtime.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

namespace os2 {
namespace {

TEST(Os2SocketErrors, PosixNumbersMapOntoTheLibrarysNumbering) {
  struct Case {
    int posix;
    int os2;
  };
  const Case cases[] = {{EWOULDBLOCK, 10035}, {EINPROGRESS, 10036}, {ECONNREFUSED, 10061},
                        {EINTR, 10004},       {ENOTSOCK, 10038},    {ECONNRESET, 10054},
                        {ETIMEDOUT, 10060},   {EPIPE, 10032}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.posix);
    errno = c.posix;
    EXPECT_EQ(sock_errno(), c.os2);
  }
  errno = ENOMEM;
  EXPECT_EQ(sock_errno(), SOCBASEERR + ENOMEM);
}

TEST(Os2SocketControl, FionbioSwitchesNonBlockingModeOnly) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(fd, -1);
  const int before = ::fcntl(fd, F_GETFL);
  int on = 1;
  ASSERT_EQ(ioctl(fd, FIONBIO, reinterpret_cast<char*>(&on), sizeof on), 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL), before | O_NONBLOCK);
  int off = 0;
  ASSERT_EQ(ioctl(fd, FIONBIO, reinterpret_cast<char*>(&off), sizeof off), 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL), before);
  EXPECT_EQ(ioctl(fd, FIONBIO + 1, reinterpret_cast<char*>(&on), sizeof on), -1);
  EXPECT_EQ(ioctl(fd, FIONBIO, reinterpret_cast<char*>(&on), 1), -1);
  EXPECT_EQ(soclose(fd), 0);
  EXPECT_EQ(ioctl(fd, FIONBIO, reinterpret_cast<char*>(&on), sizeof on), -1);
  EXPECT_EQ(sock_errno(), SOCEBADF);
}

TEST(Os2FullPath, ResolvesLexicallyWithinTheBuffer) {
  const std::string current = std::filesystem::current_path().string();
  struct Case {
    const char* path;
    std::string expected;
  };
  const Case cases[] = {
      {"x", current + "/x"}, {"./a/../b/", current + "/b"}, {"/a//b/./c", "/a/b/c"},
      {"/..", "/"},          {"/a/b/../../..", "/"},        {"/", "/"},
  };
  char buffer[kMaxPath + 1];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(_fullpath(buffer, c.path, sizeof buffer), buffer);
    EXPECT_EQ(std::string(buffer), c.expected);
  }
  // The result and its zero must fit: "/abc" needs five bytes.
  EXPECT_EQ(_fullpath(buffer, "/abc", 4), nullptr);
  EXPECT_EQ(_fullpath(buffer, "/abc", 5), buffer);
}

TEST(Os2Text, CaseBlindCompare) {
  EXPECT_EQ(stricmp("PASV", "pasv"), 0);
  EXPECT_EQ(stricmp("", ""), 0);
  EXPECT_LT(stricmp("abc", "ABD"), 0);
  EXPECT_GT(stricmp("abcd", "ABC"), 0);
}

TEST(Os2Process, SleepShellAndDirectories) {
  const auto start = std::chrono::steady_clock::now();
  DosSleep(150);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));

  EXPECT_NE(system(nullptr), 0);
  EXPECT_EQ(system("exit 7"), 7);
  EXPECT_EQ(system("kill -9 $$"), -1);  // no exit code to return

  const std::string path = "os2-runtime-test-dir." + std::to_string(::getpid());
  const mode_t previous = ::umask(027);
  ASSERT_EQ(mkdir(path.c_str()), 0);
  ::umask(previous);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0750u);
  EXPECT_EQ(mkdir(path.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  ::rmdir(path.c_str());
}

TEST(Os2Files, BinaryOpenTakesTheRuntimesFlag) {
  const std::string path = "os2-runtime-test-file." + std::to_string(::getpid());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0600);
  ASSERT_NE(fd, -1) << std::strerror(errno);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_BINARY, 0);
  ASSERT_EQ(::write(fd, "a\r\n", 3), 3);
  ::close(fd);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 3);
  ::unlink(path.c_str());
}

TEST(Os2HostIdentifier, IsAnAddressOfThisHost) {
  const unsigned long id = gethostid();
  ASSERT_NE(id, 0u);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(static_cast<std::uint32_t>(id));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  soclose(fd);
}

}  // namespace
}  // namespace os2
