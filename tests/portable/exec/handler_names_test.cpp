// The base-name rule and how a list entry names its two files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/base_name.h"
#include "exec/entry_steps.h"

namespace pellux {
namespace {

TEST(BaseName, TakesThePartAfterTheLastSeparator) {
  struct Case {
    std::string name, base;
  };
  const std::vector<Case> cases = {
      {"file.txt", "file.txt"},
      {"dir/sub/file.txt", "file.txt"},
      {"C:\\dir\\x.txt", "x.txt"},
      {"C:x.txt", "x.txt"},
      {"a/b\\c:d", "d"},
      {"a:b/c", "c"},
      {"dir/", ""},
      {"dir\\", ""},
      {"host:", ""},
      {"", ""},
      {"/", ""},
      {"name with blanks ", "name with blanks "},
  };
  for (const Case& c : cases) EXPECT_EQ(baseName(c.name), c.base) << c.name;
}

TEST(ListTransfer, SplitsAtTheFirstEqualsSignOrDerivesTheBaseName) {
  struct Case {
    std::string entry, first, second;
  };
  const std::vector<Case> cases = {
      {"a.txt", "a.txt", "a.txt"},
      {"dir/a.txt", "dir/a.txt", "a.txt"},
      {"a.txt=b.txt", "a.txt", "b.txt"},
      {"a.txt=", "a.txt", ""},  // kept empty: that transfer then fails
      {"a=b=c", "a", "b=c"},
      {"a.txt = b.txt ", "a.txt ", " b.txt "},  // blanks around "=" belong to the names
      {"=b", "", "b"},
      {"dir/", "dir/", ""},
  };
  for (const Case& c : cases) {
    const ListEntry entry = ListEntry::fromLine(c.entry);
    EXPECT_EQ(entry.text, c.entry);
    const Transfer get = listTransfer(Direction::Download, false, entry);
    EXPECT_EQ(get.remote, c.first) << c.entry;
    EXPECT_EQ(get.local, c.second) << c.entry;
    const Transfer put = listTransfer(Direction::Upload, true, entry);
    EXPECT_EQ(put.local, c.first) << c.entry;
    EXPECT_EQ(put.remote, c.second) << c.entry;
    EXPECT_TRUE(put.append && put.listEntry);
  }
}

// "a.txt=../x" or "a.txt=/etc/x" in a listing the server wrote must not place its data.
TEST(ListSafeLocalName, NamesThatLeaveTheWorkingDirectoryAreRefused) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a.txt", true},
      {"sub/a.txt", true},
      {"..a", true},
      {"a..", true},
      {"dir/..hidden/x", true},
      {"../x", false},
      {"..", false},
      {"sub/../../x", false},
      {"sub\\..\\x", false},
      {"/etc/passwd", false},
      {"\\share\\x", false},
      {"C:x", false},
      {"c:\\windows\\x", false},
      {"x\ry", false},
      {"x\x1b[8m", false},
      {"tab\there", false},
      {"del\x7f", false},
  };
  for (const auto& [name, safe] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(isListSafeLocalName(name), safe);
  }
}

TEST(IsSafeEntryName, ANameFromAListingIsOneComponentThatStaysInTheTree) {
  struct Case {
    std::string name;
    bool posix;
    bool windows;
  };
  const std::vector<Case> cases = {
      {"a.txt", true, true},
      {"with space", true, true},
      {" leading blank", true, true},
      {"-dash", true, true},
      {".hidden", true, true},
      {"...x", true, true},
      {"CONSOLE", true, true},
      {"COM0", true, true},
      {"LPT10", true, true},
      {"xnul", true, true},
      {"trailing blank ", true, false},
      {"trailing dot.", true, false},
      {"con", true, false},
      {"NUL.txt", true, false},
      {"nul .tar.gz", true, false},
      {"Com1", true, false},
      {"lpt9.log", true, false},
      {"PRN", true, false},
      {"aux", true, false},
      {"a<b", true, false},
      {"a>b", true, false},
      {"a\"b", true, false},
      {"a|b", true, false},
      {"a?b", true, false},
      {"a*b", true, false},
      {"ab:c", true, false},
      {"a:b", false, false},
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"../evil.txt", false, false},
      {"sub/x", false, false},
      {"/abs", false, false},
      {"sub\\x", false, false},
      {"C:x", false, false},
      {"cr\rname", false, false},
      {std::string("nul\0byte", 8), false, false},
      {"esc\x1b[8m", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSafeEntryName(c.name, LocalNameRules::Posix), c.posix);
    EXPECT_EQ(isSafeEntryName(c.name, LocalNameRules::Windows), c.windows);
  }
}

}  // namespace
}  // namespace pellux
