// The base-name rule and the split of a list entry into its two names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/base_name.h"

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

TEST(SplitListEntry, SplitsAtTheFirstEqualsSignOrDerivesTheBaseName) {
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
    const NamePair names = splitListEntry(c.entry);
    EXPECT_EQ(names.first, c.first) << c.entry;
    EXPECT_EQ(names.second, c.second) << c.entry;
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

}  // namespace
}  // namespace pellux
