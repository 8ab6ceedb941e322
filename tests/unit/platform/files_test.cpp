#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "temp_dir.h"

namespace pellux::platform {
namespace {

using test::TempDir;

TEST(LocalFileSize, MissingAndEmptyFilesAreBothZero) {
  TempDir dir;
  EXPECT_EQ(localFileSize(dir.file("missing")), 0u);
  EXPECT_EQ(localFileSize(dir.write("empty", "")), 0u);
  EXPECT_EQ(localFileSize(dir.write("five", "12345")), 5u);
}

TEST(LocalFileSize, CountsBeyondFourGibibytes) {
  TempDir dir;
  const std::string path = dir.write("sparse", "");
  const std::uint64_t size = (std::uint64_t{1} << 32) + 7;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
  EXPECT_EQ(localFileSize(path), size);
}

TEST(FullPath, ResolvesAnExistingFileAndRejectsAMissingOne) {
  TempDir dir;
  dir.write("log.txt", "x");
  const auto canonical = fullPath(dir.path().string());
  ASSERT_TRUE(canonical);
  const auto viaDots =
      fullPath(dir.file(".") + "/../" + dir.path().filename().string() + "/./log.txt");
  ASSERT_TRUE(viaDots);
  EXPECT_EQ(*viaDots, *canonical + "/log.txt");
  EXPECT_EQ(fullPath(dir.file("not-there.log")), std::nullopt);
}

TEST(PlatformFile, AppendKeepsAndTruncateReplaces) {
  TempDir dir;
  const std::string path = dir.write("f", "old\n");
  {
    File file = File::openWrite(path, OpenMode::Append);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file.writeAll("new\n"));
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file);
  }
  EXPECT_EQ(dir.read("f"), "old\nnew\n");
  {
    File file = File::openWrite(path, OpenMode::Truncate);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file.writeAll("x"));
  }
  EXPECT_EQ(dir.read("f"), "x");
}

TEST(PlatformFile, CreatesWith0664LessTheUmask) {
  TempDir dir;
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const mode_t previous = ::umask(mask);
    const std::string path = dir.file("m" + std::to_string(mask));
    ASSERT_TRUE(File::openWrite(path, OpenMode::Append));
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0664 & ~mask);
  }
}

TEST(PlatformFile, ReadsSeeksAndReportsTheEnd) {
  TempDir dir;
  File file = File::openRead(dir.write("r", "0123456789"));
  ASSERT_TRUE(file);
  ASSERT_TRUE(file.seek(7));
  char buffer[16];
  ASSERT_EQ(file.read(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0);
}

TEST(PlatformFile, FailuresKeepTheErrorNumber) {
  TempDir dir;
  File missing = File::openRead(dir.file("missing"));
  EXPECT_FALSE(missing);
  EXPECT_EQ(lastError(), ENOENT);
  EXPECT_FALSE(File::openWrite(dir.file("no/such/dir"), OpenMode::Append));
  EXPECT_EQ(lastError(), ENOENT);
  EXPECT_FALSE(missing.writeAll("x"));
  EXPECT_EQ(errorText(ENOENT), "No such file or directory");
}

TEST(PlatformFile, MovingHandsOverTheDescriptor) {
  TempDir dir;
  File first = File::openWrite(dir.file("mv"), OpenMode::Truncate);
  const int fd = first.get();
  File second = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), fd);
  EXPECT_TRUE(second.writeAll("moved"));
  second = File();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the assignment must close the old descriptor";
  EXPECT_EQ(dir.read("mv"), "moved");
}

TEST(PlatformFileSystem, DirectoriesRenamesRemovalsAndTimes) {
  TempDir dir;
  const mode_t previous = ::umask(022);
  ASSERT_TRUE(makeDirectory(dir.file("sub")));
  ::umask(previous);
  auto status = fileStatus(dir.file("sub"));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->isDirectory);
  struct stat info {};
  ::stat(dir.file("sub").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_FALSE(makeDirectory(dir.file("sub")));
  EXPECT_EQ(lastError(), EEXIST);

  dir.write("a", "abc");
  ASSERT_TRUE(renameFile(dir.file("a"), dir.file("b")));
  EXPECT_FALSE(fileExists(dir.file("a")));
  ASSERT_TRUE(setFileTimes(dir.file("b"), 1000000000));
  status = fileStatus(dir.file("b"));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->isRegular);
  EXPECT_EQ(status->size, 3u);
  EXPECT_EQ(status->modified, 1000000000);

  EXPECT_FALSE(removeDirectory(dir.file("b")));
  EXPECT_TRUE(removeFile(dir.file("b")));
  EXPECT_FALSE(fileExists(dir.file("b")));
  EXPECT_TRUE(removeDirectory(dir.file("sub")));
  EXPECT_EQ(fileStatus(dir.file("sub")), std::nullopt);
}

TEST(PlatformFileSystem, ChangeDirectoryMovesTheProcess) {
  TempDir dir;
  const auto before = fullPath(".");
  ASSERT_TRUE(before);
  ASSERT_TRUE(changeDirectory(dir.path().string()));
  EXPECT_EQ(fullPath("."), fullPath(dir.path().string()));
  EXPECT_FALSE(changeDirectory(dir.file("missing")));
  ASSERT_TRUE(changeDirectory(*before));
}

}  // namespace
}  // namespace pellux::platform
