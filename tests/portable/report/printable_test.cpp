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
      // U+009B in UTF-8 opens a control sequence on terminals that read UTF-8, as ESC [ does;
      // U+00A0 and U+00A9 share its first byte and are text.
      {"\xc2\x9b"
       "2Jx",
       "\\xc2\\x9b2Jx"},
      {"a\xc2\x80\xc2\x9f\xc2\xa0\xc2\xa9", "a\\xc2\\x80\\xc2\\x9f\xc2\xa0\xc2\xa9"},
      // A lone first byte at the end, or one before a byte that is no C1 second byte, stays.
      {"end\xc2", "end\xc2"},
      {"\xc2\xc2\x85", "\xc2\\xc2\\x85"},
  };
  for (const PrintableCase& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(printable(c.text), c.shown);
  }
  EXPECT_EQ(printableKeeping("a\nb\bc\rd", "\n\b"), "a\nb\bc\\x0dd");
}

}  // namespace
}  // namespace pellux
