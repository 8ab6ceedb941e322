// The file contract every build keeps: sizes past 4 GiB, bytes kept as written (no text-mode
// translation), error numbers, directories, times and full paths.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scratch_dir.h"

namespace pellux::platform {
namespace {

using test::ScratchDir;

TEST(ContractFileSize, MissingEmptyAndPastFourGibibytes) {
  ScratchDir dir;
  // A missing file and an empty one both give 0, so the size alone can't tell them apart;
  // fileStatus can, as it gives std::nullopt for a missing path.
  EXPECT_EQ(localFileSize(dir.file("missing")), 0u);
  EXPECT_EQ(localFileSize(dir.write("empty", "")), 0u);
  EXPECT_EQ(localFileSize(dir.write("five", "12345")), 5u);

  // 4294967303 bytes: a size cut to 32 bits anywhere on the way would come out as 7.
  const std::uint64_t size = (std::uint64_t{1} << 32) + 7;
  File file = File::openWrite(dir.file("big"), OpenMode::Truncate);
  ASSERT_TRUE(file);
  // One byte written at offset size - 1 makes the file exactly size bytes long without writing the
  // 4 GiB before it.
  ASSERT_TRUE(file.seek(size - 1));
  ASSERT_TRUE(file.writeAll("x"));
  ASSERT_TRUE(file.close());
  EXPECT_EQ(localFileSize(dir.file("big")), size);
  EXPECT_EQ(fileStatus(dir.file("big"))->size, size);
}

TEST(ContractFile, BytesAreKeptAsWrittenAndRead) {
  // The explicit length 13 carries the text past its zero byte, and the literal is split after
  // \x1a because the hex escape would otherwise take in the e that follows.
  ScratchDir dir;
  // Line ends, a CR alone, the DOS end-of-file byte and a zero: all data, never translated.
  const std::string bytes(
      "a\nb\r\nc\rd\x1a"
      "e\0f\n",
      13);
  {
    // The block ends this File's life before the content is read back.
    File file = File::openWrite(dir.file("bin"), OpenMode::Truncate);
    ASSERT_TRUE(file.writeAll(bytes));
  }
  EXPECT_EQ(dir.read("bin"), bytes);
  File file = File::openRead(dir.file("bin"));
  ASSERT_TRUE(file);
  char buffer[64];
  ASSERT_EQ(file.read(buffer, sizeof buffer), static_cast<long>(bytes.size()));
  EXPECT_EQ(std::string(buffer, bytes.size()), bytes);
  // Only the true end of the file gives 0; the \x1a at offset 8 did not end the first read early.
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0);
  // Offsets count raw bytes: a is 0, the CR LF pair takes 3 and 4, d is 7, so 8 is the \x1a and 9
  // the e. A translated line end would shift them.
  ASSERT_TRUE(file.seek(8));
  ASSERT_EQ(file.read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2),
            "\x1a"
            "e");
}

TEST(ContractFile, AppendKeepsAndTruncateReplaces) {
  ScratchDir dir;
  const std::string path = dir.write("f", "old\n");
  {
    File file = File::openWrite(path, OpenMode::Append);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file.writeAll("new\n"));
    EXPECT_TRUE(file.close());
    // After close the object tests false, just like one that failed to open.
    EXPECT_FALSE(file);
  }
  EXPECT_EQ(dir.read("f"), "old\nnew\n");
  {
    File file = File::openWrite(path, OpenMode::Truncate);
    // The move empties the source, which leaves one owner for the descriptor; the write then goes
    // through the new one.
    File moved = std::move(file);
    EXPECT_FALSE(file);
    EXPECT_TRUE(moved.writeAll("x"));
  }
  EXPECT_EQ(dir.read("f"), "x");
}

TEST(ContractFile, FailuresKeepTheErrorNumber) {
  ScratchDir dir;
  File missing = File::openRead(dir.file("missing"));
  EXPECT_FALSE(missing);
  // The error number is read straight after the failed open, before another call can replace it.
  EXPECT_EQ(lastError(), ENOENT);
  // Append may create the file but not the folders above it, hence ENOENT here too.
  EXPECT_FALSE(File::openWrite(dir.file("no/such/dir"), OpenMode::Append));
  EXPECT_EQ(lastError(), ENOENT);
  EXPECT_FALSE(missing.writeAll("x"));
  EXPECT_FALSE(errorText(ENOENT).empty());
}

TEST(ContractFileSystem, DirectoriesRenamesRemovalsAndTimes) {
  ScratchDir dir;
  ASSERT_TRUE(makeDirectory(dir.file("sub")));
  auto status = fileStatus(dir.file("sub"));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->isDirectory);
  EXPECT_FALSE(status->isRegular);
  EXPECT_FALSE(makeDirectory(dir.file("sub")));
  EXPECT_EQ(lastError(), EEXIST);

  dir.write("a", "abc");
  ASSERT_TRUE(renameFile(dir.file("a"), dir.file("b")));
  EXPECT_FALSE(fileExists(dir.file("a")));
  EXPECT_TRUE(fileExists(dir.file("b")));
  // A time far in the past, in whole seconds since 1970, can't be mistaken for the one the write
  // left behind.
  ASSERT_TRUE(setFileTimes(dir.file("b"), 1000000000));
  status = fileStatus(dir.file("b"));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->isRegular);
  EXPECT_EQ(status->size, 3u);
  EXPECT_EQ(status->modified, 1000000000);

  // Removing a plain file as a directory must fail and leave it in place, since the next line
  // still has to remove it.
  EXPECT_FALSE(removeDirectory(dir.file("b")));
  EXPECT_TRUE(removeFile(dir.file("b")));
  EXPECT_FALSE(fileExists(dir.file("b")));
  EXPECT_FALSE(removeFile(dir.file("b")));
  EXPECT_TRUE(removeDirectory(dir.file("sub")));
  EXPECT_EQ(fileStatus(dir.file("sub")), std::nullopt);
}

TEST(ContractFileSystem, ReplaceFileTakesThePlaceOfAnExistingTarget) {
  ScratchDir dir;
  dir.write("new", "fresh");
  // The old content is longer than the new, so a copy over it without truncation would leave a
  // tail.
  dir.write("old", "stale and longer");
  ASSERT_TRUE(replaceFile(dir.file("new"), dir.file("old")));
  EXPECT_FALSE(fileExists(dir.file("new")));
  EXPECT_EQ(dir.read("old"), "fresh");
  // No target yet: a plain rename.
  dir.write("other", "x");
  ASSERT_TRUE(replaceFile(dir.file("other"), dir.file("absent")));
  EXPECT_EQ(dir.read("absent"), "x");
  EXPECT_FALSE(replaceFile(dir.file("missing"), dir.file("old")));
  EXPECT_EQ(dir.read("old"), "fresh");
}

TEST(ContractFileSystem, ChangeDirectoryMovesTheProcess) {
  ScratchDir dir;
  // The working directory belongs to the whole process, so its absolute path is taken first and
  // restored at the end; a relative "." would no longer lead back.
  const auto before = fullPath(".");
  ASSERT_TRUE(before);
  ASSERT_TRUE(changeDirectory(dir.path().string()));
  EXPECT_EQ(fullPath("."), fullPath(dir.path().string()));
  dir.write("here", "1");
  EXPECT_TRUE(fileExists("here"));
  EXPECT_FALSE(changeDirectory(dir.file("missing")));
  ASSERT_TRUE(changeDirectory(*before));
}

TEST(ContractFullPath, AbsoluteAndNormalisedWithinTheLimit) {
  ScratchDir dir;
  dir.write("log.txt", "x");
  const auto direct = fullPath(dir.file("log.txt"));
  ASSERT_TRUE(direct);
  EXPECT_TRUE(std::filesystem::path(*direct).is_absolute()) << *direct;
  // Leaves the scratch directory by ".." and enters it again by name, which must collapse to the
  // direct path.
  const auto viaDots =
      fullPath((dir.path() / "." / ".." / dir.path().filename() / "log.txt").string());
  EXPECT_EQ(viaDots, direct);
  EXPECT_LE(direct->size(), pathLimit());
  // A name longer than the build keeps is never resolved into a longer path.
  EXPECT_EQ(fullPath(dir.file(std::string(pathLimit(), 'n'))), std::nullopt);
}

/// Sets (or, with std::nullopt, removes) an environment variable for one test.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied into a string before the change, because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* outer = std::getenv(name)) outer_ = outer;
    set(value);
  }
  // An outer_ without a value removes the variable again, so one that was unset before the test is
  // unset after it.
  ~EnvironmentValue() { set(outer_); }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Only the pointer is kept: the name must outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> outer_;
};

TEST(ContractNetrc, TheDefaultFilesLieInTheHomeFolderAndEndInNetrc) {
  {
    // Both variables name the same folder, so the result is the same whichever of them the build
    // reads.
    const EnvironmentValue home("HOME", "home-folder");
    const EnvironmentValue profile("USERPROFILE", "home-folder");
    const std::vector<std::string> files = defaultNetrcFiles();
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      EXPECT_EQ(file.rfind("home-folder", 0), 0u);
      // The + 1 skips the separator: "home-folder" has 11 characters, so the name starts at index
      // 12.
      const std::string name = file.substr(std::string("home-folder").size() + 1);
      EXPECT_TRUE(name == ".netrc" || name == "_netrc");
    }
    EXPECT_TRUE(files.back().ends_with(".netrc"));
  }
  // The block above has already put the outer values back, so these two save the real ones before
  // removing them.
  const EnvironmentValue home("HOME", std::nullopt);
  const EnvironmentValue profile("USERPROFILE", std::nullopt);
  EXPECT_TRUE(defaultNetrcFiles().empty());
}

}  // namespace
}  // namespace pellux::platform
