/*
 * Checks how an upload's temporary name is derived from the real name, recognised again, measured
 * against the length limits and finally renamed into place. The first two tests work on strings
 * alone, through temporaryName, isTemporaryName and temporaryArgumentFault. The last one creates
 * real files in a scratch directory and moves the temporary over the old file with
 * platform::replaceFile.
 */
#include "exec/temporary_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ftp/ftp_client.h"
#include "platform/platform.h"
#include "portable/platform/scratch_dir.h"

namespace pellux {
namespace {

TEST(TemporaryName, AHiddenFormOfTheNameInItsOwnDirectory) {
  // The dot goes in front of the last component, which starts after a slash, a backslash or a
  // drive's colon: "C:x.bin" gives "C:.x.bin.pellux-part". A path that ends in a separator, is
  // empty, or ends in "." or ".." names no file and has no temporary.
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> table = {
      {"report.txt", ".report.txt.pellux-part"},
      {"out/report.txt", "out/.report.txt.pellux-part"},
      {"/srv/drop/a b.dat", "/srv/drop/.a b.dat.pellux-part"},
      {"C:\\data\\x.bin", "C:\\data\\.x.bin.pellux-part"},
      {"C:x.bin", "C:.x.bin.pellux-part"},
      {".profile", "..profile.pellux-part"},
      {"noext", ".noext.pellux-part"},
      {"dir/", std::nullopt},
      {"dir\\", std::nullopt},
      {".", std::nullopt},
      {"a/..", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, temporary] : table) {
    SCOPED_TRACE(std::string(path));
    const auto made = temporaryName(path);
    EXPECT_EQ(made.has_value(), temporary.has_value());
    if (made && temporary) {
      EXPECT_EQ(*made, *temporary);
      EXPECT_TRUE(isTemporaryName(*made));
    }
    // The plain names must not be recognised, not even ".profile", which has the leading dot but
    // lacks the suffix.
    EXPECT_FALSE(isTemporaryName(path));
  }
  // At least one character must stand between the leading dot and the suffix, and only the last
  // component counts: in ".x.pellux-part/y" that is "y".
  EXPECT_FALSE(isTemporaryName(".pellux-part"));
  EXPECT_FALSE(isTemporaryName("..pellux-part"));
  EXPECT_TRUE(isTemporaryName("..x.pellux-part"));
  EXPECT_FALSE(isTemporaryName(".x.pellux-part/y"));
}

TEST(TemporaryName, ANameWhoseTemporaryWouldNotFitFailsBeforeAnythingIsSent) {
  const std::size_t longestBase = kFileNameMax - kTemporaryPrefix.size() - kTemporarySuffix.size();
  // One slash and a temporary of kFileNameMax characters after this directory make
  // kNameArgumentMax + 1, one too many. Dropping one 'd' with substr(1) makes it fit exactly.
  const std::string directory(kNameArgumentMax - kFileNameMax, 'd');
  struct Row {
    std::string name;
    std::optional<ArgumentFault> fault;
  };
  const std::vector<Row> table = {
      {"report.txt", std::nullopt},
      {std::string(longestBase, 'n'), std::nullopt},
      {std::string(longestBase + 1, 'n'), ArgumentFault::TooLong},
      // The temporary fills the command line exactly, then passes it by one.
      {directory.substr(1) + "/" + std::string(longestBase, 'n'), std::nullopt},
      {directory + "/" + std::string(longestBase, 'n'), ArgumentFault::TooLong},
      {"dir/", std::nullopt},
      {"a\r\nDELE x", ArgumentFault::LineBreak},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name.substr(0, 40) + " (" + std::to_string(row.name.size()) + ")");
    EXPECT_EQ(temporaryArgumentFault(row.name), row.fault);
  }
}

// The temporaries are names this system takes (a dot first, a second dot, blanks), and rename
// onto the real name over the old file.
TEST(TemporaryName, TheSystemTakesTheTemporaryAndRenamesItOntoTheName) {
  const test::ScratchDir scratch;
  for (const std::string& name :
       std::vector<std::string>{"plain.txt", "two words", ".profile", std::string(100, 'L')}) {
    SCOPED_TRACE(name.substr(0, 20));
    const auto temporary = temporaryName(scratch.file(name));
    ASSERT_TRUE(temporary.has_value());
    // write() is given a name inside the scratch directory, so the directory part is cut off
    // first. The exists() check on the full path then shows that the temporary lies beside the
    // real name.
    scratch.write(std::filesystem::path(*temporary).filename().string(), "data");
    ASSERT_TRUE(std::filesystem::exists(*temporary));
    // The target must already exist here, or the rename would not show that it replaces an old
    // file.
    scratch.write(name, "old");
    ASSERT_TRUE(platform::replaceFile(*temporary, scratch.file(name)));
    EXPECT_FALSE(std::filesystem::exists(*temporary));
    EXPECT_EQ(scratch.read(name), "data");
  }
}

}  // namespace
}  // namespace pellux
