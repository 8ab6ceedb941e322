// What only the Linux build promises; the file contract of every build is in
// tests/portable/platform/contract_files_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text_file.h"
#include "temp_dir.h"

namespace pellux::platform {
namespace {

using test::TempDir;

TEST(FullPath, ResolvesAnExistingFileAndRejectsAMissingOne) {
  TempDir dir;
  dir.write("log.txt", "x");
  const auto canonical = fullPath(dir.path().string());
  ASSERT_TRUE(canonical);
  // The path leaves the directory through .. and enters it again by name, with extra . steps:
  // dir/./../name/./log.txt.
  const auto viaDots =
      fullPath(dir.file(".") + "/../" + dir.path().filename().string() + "/./log.txt");
  ASSERT_TRUE(viaDots);
  // Compared with the resolved directory, not dir.path(), since the scratch directory may itself
  // be reached through a symbolic link.
  EXPECT_EQ(*viaDots, *canonical + "/log.txt");
  EXPECT_EQ(fullPath(dir.file("not-there.log")), std::nullopt);
}

TEST(PlatformFile, CreatesWith0664LessTheUmask) {
  TempDir dir;
  // The mask takes bits away from 0664: 022 gives 0644, 0 gives 0664 and 077 gives 0600. Each mask
  // gets a new file because the mode is applied only on creation.
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    // The umask belongs to the whole process, so the earlier one is put back right after the file
    // is created.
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
  // From offset 7 only three of the ten bytes remain. A short count is a normal result, and the
  // end shows as 0 on the next read.
  ASSERT_EQ(file.read(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0);
}

TEST(PlatformFile, ErrorTextIsTheSystemsOwn) {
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
  // Assigning an empty File has to close the descriptor that second holds. fcntl then fails on the
  // number, as nothing has been opened in between to reuse it.
  second = File();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the assignment must close the old descriptor";
  EXPECT_EQ(dir.read("mv"), "moved");
}

TEST(PlatformFileSystem, NewDirectoriesAre0775LessTheUmask) {
  TempDir dir;
  const mode_t previous = ::umask(022);
  ASSERT_TRUE(makeDirectory(dir.file("sub")));
  ::umask(previous);
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("sub").c_str(), &info), 0);
  // 0775 without the bits of 022 is 0755.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST(TextFile, ReplacesTheFileWithEveryLineAndItsLineEnd) {
  TempDir dir;
  const std::string path = dir.write("out.txt", "an earlier and longer content\n");
  const std::vector<std::string> lines{"first", "", "last line"};
  EXPECT_TRUE(writeTextFile(path, lines));
  const std::string end(textNewline());
  // The empty string still yields a line end, hence two in a row. The old content is longer than
  // the new, so a missing truncation would leave its tail behind.
  EXPECT_EQ(dir.read("out.txt"), "first" + end + end + "last line" + end);
  // No lines is a success that leaves an empty file, not a reason to keep the old content.
  EXPECT_TRUE(writeTextFile(path, {}));
  EXPECT_EQ(dir.read("out.txt"), "");
}

TEST(TextFile, TellsTheStepThatFailedAndItsErrorNumber) {
  TempDir dir;
  const std::vector<std::string> lines{"x"};
  const TextFileWrite unopened = writeTextFile(dir.file("no-dir/out.txt"), lines);
  EXPECT_EQ(unopened.failure, TextFileWrite::Failure::Open);
  EXPECT_EQ(unopened.error, ENOENT);
  bool filled = false;
  // Sets the flag and returns true, so filled tells whether the callback ran at all.
  const auto fill = [&](File&) { return filled = true; };
  EXPECT_EQ(fillTextFile(dir.file("no-dir/out.txt"), fill).failure, TextFileWrite::Failure::Open);
  EXPECT_FALSE(filled) << "the content is asked for only once the file is open";
  // Linux lets /dev/full be opened but fails each write with ENOSPC, which separates a write
  // failure from an open failure. The open checks above have already run when the test is skipped.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to make a write fail";
  const TextFileWrite unwritten = writeTextFile("/dev/full", lines);
  EXPECT_EQ(unwritten.failure, TextFileWrite::Failure::Write);
  EXPECT_EQ(unwritten.error, ENOSPC);
}

TEST(NetrcFiles, DotNetrcInTheHomeFolder) {
  const char* outer = std::getenv("HOME");
  // The value is copied because setenv may invalidate the pointer from getenv. From here on outer
  // only tells whether HOME was set at all.
  const std::string kept = outer != nullptr ? outer : "";
  // With or without the trailing slash the result has exactly one slash before .netrc.
  for (const std::string home : {"/home/ops", "/home/ops/"}) {
    SCOPED_TRACE(home);
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(defaultNetrcFiles(), (std::vector<std::string>{"/home/ops/.netrc"}));
  }
  ::setenv("HOME", "", 1);
  EXPECT_TRUE(defaultNetrcFiles().empty());
  // An unset HOME differs from an empty one, so the variable is removed again if it did not exist
  // before.
  if (outer != nullptr) {
    ::setenv("HOME", kept.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace
}  // namespace pellux::platform
