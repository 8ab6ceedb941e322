/*
 * Feeds netrc texts held in memory to findNetrcEntry, together with a host and an optional user,
 * and compares the login, password and account of the entry it returns. The rows fix which entry
 * is chosen, how tokens, quotes, escapes and macdef bodies are read, and when there is no result
 * at all. A second test passes found entries to holdsLineBreak, which must tell a line break
 * inside a value from one that merely separates tokens. No row depends on another, so cases can be
 * added in any order.
 */
#include "core/netrc.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pellux {
namespace {

using Value = std::optional<std::string>;

// The three values default to nullopt, so a row lists them only as far as it needs, and one left
// out must be absent from the entry. Absent and empty differ: a password written as "" is expected
// as an empty string, while a password token at the end of the text gives none.
struct NetrcCase {
  std::string name;
  std::string text;
  std::string host;
  std::optional<std::string> user;  // the URL's user; nullopt = the URL names none
  // When false, the search must return nothing and the three values below are not looked at.
  bool found;
  Value login = std::nullopt;
  Value password = std::nullopt;
  Value account = std::nullopt;
};

// Only beta has an account, so the row for alpha also shows that values do not leak from one entry
// into the one before it. It has to stand above kCases, which copies it during initialisation in
// order of definition.
const std::string kTwoHosts =
    "machine alpha login al password a1\n"
    "machine beta login be password b1 account acct-b\n";

// clang-format off
const std::vector<NetrcCase> kCases = {
    {"first of two entries", kTwoHosts, "alpha", std::nullopt, true, "al", "a1"},
    {"second entry, with its account", kTwoHosts, "beta", std::nullopt, true, "be", "b1",
     "acct-b"},
    {"no entry for the host", kTwoHosts, "gamma", std::nullopt, false},
    {"machine names compared without case", "machine FTP.Example.NET login u password p",
     "ftp.example.net", std::nullopt, true, "u", "p"},
    {"logins compared with case", "machine h login Bob password p", "h", "bob", false},
    {"tokens in any order, over tabs and CR LF lines",
     "machine h\r\n\taccount x\r\npassword p\r\n login u\r\n", "h", std::nullopt, true, "u", "p",
     "x"},
    {"one line holding several entries", "machine a login u1 machine h login u2 password p2",
     "h", std::nullopt, true, "u2", "p2"},
    {"default when no machine matches", kTwoHosts + "default login anonymous password me@x\n",
     "gamma", std::nullopt, true, "anonymous", "me@x"},
    {"a machine entry wins over a default written before it",
     "default login d password dp\nmachine h login u password p\n", "h", std::nullopt, true, "u",
     "p"},
    {"the URL's user picks the entry with that login",
     "machine h login alice password pa\nmachine h login bob password pb\n", "h", "bob", true,
     "bob", "pb"},
    {"login mismatch falls back to a default with that login",
     "machine h login alice password pa\ndefault login bob password pd\n", "h", "bob", true,
     "bob", "pd"},
    {"login mismatch and a default with another login",
     "machine h login alice password pa\ndefault login carol password pc\n", "h", "bob", false},
    {"an entry without login does not match a URL's user", "machine h password p", "h", "bob",
     false},
    {"an entry without login serves a URL without user", "machine h password p", "h",
     std::nullopt, true, std::nullopt, "p"},
    {"a login without password", "machine h login u", "h", std::nullopt, true, "u"},
    {"a password token at the very end has no value", "machine h login u password", "h",
     std::nullopt, true, "u"},
    {"quotes hold blanks and escapes",
     R"(machine h login "a user" password "q\"uo\\te\tx\ny\rz")", "h", std::nullopt, true,
     "a user", "q\"uo\\te\tx\ny\rz"},
    {"an escape of any other character gives that character", R"(machine h password "\a\ b")",
     "h", std::nullopt, true, std::nullopt, "a b"},
    {"an empty quoted password", R"(machine h login u password "")", "h", std::nullopt, true,
     "u", ""},
    {"an unquoted token keeps its quotes and backslashes inside", R"(machine h password a"b\c)",
     "h", std::nullopt, true, std::nullopt, R"(a"b\c)"},
    {"a quote left open runs to the end", "machine h password \"p q\nlogin x", "h",
     std::nullopt, true, std::nullopt, "p q\nlogin x"},
    {"a macdef body is skipped to its empty line",
     "macdef init\ncd /\nmachine h login evil password e\n\nmachine h login u password p\n",
     "h", std::nullopt, true, "u", "p"},
    {"a macdef body ends at a line holding only CR",
     "machine h login u\r\nmacdef m\r\nbody password wrong\r\n\r\npassword p\r\n", "h",
     std::nullopt, true, "u", "p"},
    {"a macdef without its empty line hides the rest", "macdef m\nmachine h login u\n", "h",
     std::nullopt, false},
    {"a quoted machine name", R"(machine "h" login u)", "h", std::nullopt, true, "u"},
    {"an IPv6 address as a machine name", "machine fe80::1%eth0 login u password p",
     "FE80::1%eth0", std::nullopt, true, "u", "p"},
    {"tokens before any entry belong to none", "login stray password stray machine h", "h",
     std::nullopt, true},
    {"unknown tokens are passed over", "machine h port 21 login u", "h", std::nullopt, true,
     "u"},
    {"the first of two defaults", "default login a\ndefault login b\n", "h", std::nullopt, true,
     "a"},
    {"an empty text", "", "h", std::nullopt, false},
};
// clang-format on

TEST(Netrc, FindsTheEntryForTheHostAndUser) {
  for (const NetrcCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The search takes a view, so the row's string is wrapped without a copy; it lives in kCases
    // and outlasts the call. The user decides between entries: with "bob", an entry for alice is
    // passed over and a default with login bob supplies "pd", but a default for carol gives no
    // result.
    const auto user = c.user ? std::optional<std::string_view>(*c.user) : std::nullopt;
    const std::optional<NetrcEntry> entry = findNetrcEntry(c.text, c.host, user);
    // ASSERT rather than EXPECT, because the lines below dereference the entry. A mismatch
    // therefore ends the whole test, and later rows are not run.
    ASSERT_EQ(entry.has_value(), c.found);
    // Reached without an entry only when the row expects none, so nothing is left to compare.
    if (!entry) continue;
    // Compares optionals, so an absent value and an empty one do not count as equal.
    EXPECT_EQ(entry->login, c.login);
    EXPECT_EQ(entry->password, c.password);
    EXPECT_EQ(entry->account, c.account);
  }
}

TEST(Netrc, LineBreaksInsideValuesAreFound) {
  struct LineBreakCase {
    std::string text;
    bool lineBreak;
  };
  // In the raw strings \n and \r are two characters each, which become a line break only when the
  // quoted token is read; the third row has a real line break between its quotes. Login, password
  // and account each hold the break once, so checking just one of them would fail. A tab or a
  // blank in a value does not count.
  const std::vector<LineBreakCase> cases = {
      {R"(machine h login u password "a\nb")", true},
      {R"(machine h login "u\r" password p)", true},
      {"machine h login u account \"x\ny\"", true},
      {R"(machine h login u password "a\tb" account "c d")", false},
      // Line breaks between tokens are only separators.
      {"machine h\r\nlogin u\r\npassword p\r\n", false},
  };
  for (const LineBreakCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto entry = findNetrcEntry(c.text, "h", std::nullopt);
    // Every text here has an entry for h, and the next line dereferences it, so a missing one must
    // stop the test.
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(holdsLineBreak(*entry), c.lineBreak);
  }
}

}  // namespace
}  // namespace pellux
