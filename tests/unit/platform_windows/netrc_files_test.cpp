// The Windows build's netrc files: _netrc first, then .netrc, in the user's profile folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pellux::platform {
namespace {

TEST(WindowsNetrc, UnderscoreFirstThenDotInTheProfileFolder) {
  const char* outer = std::getenv("USERPROFILE");
  const std::string kept = outer != nullptr ? outer : "";
  for (const std::string folder : {"C:\\Users\\ops", "C:\\Users\\ops\\"}) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(::_putenv_s("USERPROFILE", folder.c_str()), 0);
    EXPECT_EQ(defaultNetrcFiles(),
              (std::vector<std::string>{"C:\\Users\\ops\\_netrc", "C:\\Users\\ops\\.netrc"}));
  }
  ::_putenv_s("USERPROFILE", kept.c_str());
}

}  // namespace
}  // namespace pellux::platform
