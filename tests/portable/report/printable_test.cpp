#include "report/printable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellux {
namespace {

struct PrintableCase {
  std::string text;
  std::string shown;
};

TEST(Printable, ControlCharactersAreShownAsHex) {
  const std::vector<PrintableCase> cases = {
      {"", ""},
      {"plain name.txt", "plain name.txt"},
      {"x\r[Mon] - forged", "x\\x0d[Mon] - forged"},
      {"\x1b[8mhidden", "\\x1b[8mhidden"},
      {"a\nb", "a\\x0ab"},
      {"tab\there", "tab\\x09here"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      // Bytes above 0x7f are names in some character set, not controls.
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"back\bspace", "back\\x08space"},
  };
  for (const PrintableCase& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(printable(c.text), c.shown);
  }
  EXPECT_EQ(printableKeeping("a\nb\bc\rd", "\n\b"), "a\nb\bc\\x0dd");
}

}  // namespace
}  // namespace pellux
