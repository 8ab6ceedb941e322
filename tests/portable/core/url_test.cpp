#include "core/url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace pellux {
namespace {

/// Sets or removes PELLUX_EMAILADD for one case and restores the outer value afterwards.
class EmailAddress {
 public:
  explicit EmailAddress(const std::optional<std::string>& value) {
    if (const char* outer = std::getenv(kName)) outer_ = outer;
    if (value) {
      ::setenv(kName, value->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }
  ~EmailAddress() {
    if (outer_) {
      ::setenv(kName, outer_->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }

 private:
  static constexpr const char* kName = "PELLUX_EMAILADD";
  std::optional<std::string> outer_;
};

struct UrlCase {
  std::string name;
  std::string text;
  std::optional<std::string> emailAddress;  // PELLUX_EMAILADD; nullopt = not set
  std::string host;
  std::uint16_t port;
  std::string user;
  std::string password;
  std::string path;
  std::vector<std::string> directories;
  std::string display;
};

const std::string kBuiltIn(kDefaultAnonymousPassword);
const std::string k254(254, 'u');
const std::string k255(255, 'u');
const std::string k300(300, 'h');

// One case per line group: name, text, PELLUX_EMAILADD, then the expected record and display.
// clang-format off
const std::vector<UrlCase> kUrlCases = {
    {"host only", "ftp://host", std::nullopt, "host", 21, "anonymous", kBuiltIn, "", {},
     "ftp://host:21/"},
    {"user without colon", "ftp://bob@host/dir", std::nullopt, "host", 21, "bob", "", "dir",
     {"dir"}, "ftp://bob:[password]@host:21/dir"},
    {"user and password", "ftp://bob:secret@host:2121/a/b", std::nullopt, "host", 2121,
     "bob", "secret", "a/b", {"a", "b"}, "ftp://bob:[password]@host:2121/a/b"},
    {"user ending in colon", "ftp://bob:@host", std::nullopt, "host", 21, "bob", "", "", {},
     "ftp://bob:[password]@host:21/"},
    {"password with colon", "ftp://bob:a:b@host", std::nullopt, "host", 21, "bob", "a:b", "",
     {}, "ftp://bob:[password]@host:21/"},
    {"empty user before the colon", "ftp://:pw@host", std::nullopt, "host", 21, "", "pw", "", {},
     "ftp://:[password]@host:21/"},
    {"literal anonymous keeps its password", "ftp://anonymous:guest@host", "ignored@x",
     "host", 21, "anonymous", "guest", "", {}, "ftp://host:21/"},
    {"anonymous with PELLUX_EMAILADD", "ftp://host", "me%40example.com", "host", 21,
     "anonymous", "me@example.com", "", {}, "ftp://host:21/"},
    {"anonymous with empty PELLUX_EMAILADD", "ftp://host", "", "host", 21, "anonymous", "",
     "", {}, "ftp://host:21/"},
    {"port reduced to 16 bits", "ftp://host:70000", std::nullopt, "host", 4464, "anonymous",
     kBuiltIn, "", {}, "ftp://host:4464/"},
    {"port digits up to the first other character", "ftp://host:2121x/d", std::nullopt,
     "host", 2121, "anonymous", kBuiltIn, "d", {"d"}, "ftp://host:2121/d"},
    {"negative port wraps", "ftp://host:-1", std::nullopt, "host", 65535, "anonymous",
     kBuiltIn, "", {}, "ftp://host:65535/"},
    {"one trailing slash dropped", "ftp://host/a/", std::nullopt, "host", 21, "anonymous",
     kBuiltIn, "a", {"a"}, "ftp://host:21/a"},
    {"two trailing slashes leave one", "ftp://host/a//", std::nullopt, "host", 21,
     "anonymous", kBuiltIn, "a/", {"a"}, "ftp://host:21/a/"},
    {"empty pieces add nothing", "ftp://host//a///b", std::nullopt, "host", 21, "anonymous",
     kBuiltIn, "/a///b", {"a", "b"}, "ftp://host:21//a///b"},
    {"only slashes", "ftp://host///", std::nullopt, "host", 21, "anonymous", kBuiltIn, "/", {},
     "ftp://host:21//"},
    {"escaped slash makes an absolute directory", "ftp://host/a/%2Fb", std::nullopt, "host",
     21, "anonymous", kBuiltIn, "a/%2Fb", {"a", "/b"}, "ftp://host:21/a/%2Fb"},
    {"authority ending in @", "ftp://bob:pw@", std::nullopt, "", 21, "bob", "pw", "", {},
     "ftp://bob:[password]@:21/"},
    {"two @ split at the first", "ftp://bob@corp@host", std::nullopt, "corp@host", 21, "bob",
     "", "", {}, "ftp://bob:[password]@corp@host:21/"},
    {"escaped @ and colon stay in user and password", "ftp://bob%40corp:p%3Aw@h%6Fst",
     std::nullopt, "host", 21, "bob@corp", "p:w", "", {},
     "ftp://bob@corp:[password]@host:21/"},
    {"scheme is skipped unchecked", "xyz://host", std::nullopt, "host", 21, "anonymous",
     kBuiltIn, "", {}, "ftp://host:21/"},
    {"shorter than the scheme", "ftp:", std::nullopt, "", 21, "anonymous", kBuiltIn, "", {},
     "ftp://:21/"},
    {"host cut to 255", "ftp://" + k300, std::nullopt, std::string(255, 'h'), 21,
     "anonymous", kBuiltIn, "", {}, "ftp://" + std::string(255, 'h') + ":21/"},
    {"authority cut before the @ split", "ftp://" + k255 + "@host", std::nullopt, k255, 21,
     "anonymous", kBuiltIn, "", {}, "ftp://" + k255 + ":21/"},
    {"@ as the 255th character", "ftp://" + k254 + "@host", std::nullopt, "", 21, k254, "",
     "", {}, "ftp://" + k254 + ":[password]@:21/"},
    {"IPv6 literal with port", "ftp://user@[::1]:2121/dir", std::nullopt, "[::1]", 2121,
     "user", "", "dir", {"dir"}, "ftp://user:[password]@[::1]:2121/dir"},
    {"IPv6 literal without port", "ftp://[2001:db8::7]/a", std::nullopt, "[2001:db8::7]", 21,
     "anonymous", kBuiltIn, "a", {"a"}, "ftp://[2001:db8::7]:21/a"},
    {"IPv6 literal with a zone index", "ftp://u:p@[fe80::1%25eth0]:21", std::nullopt,
     "[fe80::1%eth0]", 21, "u", "p", "", {}, "ftp://u:[password]@[fe80::1%eth0]:21/"},
    {"IPv6 literal with an IPv4 tail", "ftp://[::ffff:10.0.0.1]:990", std::nullopt,
     "[::ffff:10.0.0.1]", 990, "anonymous", kBuiltIn, "", {}, "ftp://[::ffff:10.0.0.1]:990/"},
    {"IPv6 port digits up to the first other character", "ftp://[::1]:2121x", std::nullopt,
     "[::1]", 2121, "anonymous", kBuiltIn, "", {}, "ftp://[::1]:2121/"},
};
// clang-format on

TEST(ParseUrl, BadIpv6Literals) {
  for (const char* text :
       {"ftp://[::1", "ftp://[::1:2121/d", "ftp://[]", "ftp://[]:21", "ftp://[::1]x",
        "ftp://[::1]:", "ftp://[::1]:0", "ftp://[::1]:65536", "ftp://[::1]2121", "ftp://[host]",
        "ftp://[1.2.3.4]", "ftp://[::1%25]", "ftp://[::1]]", "ftp://u@[::g]/d"}) {
    SCOPED_TRACE(text);
    FtpUrl url;
    EXPECT_FALSE(parseUrl(text, 21, url));
  }
}

TEST(HostForLookup, TakesTheBracketsOffAnIpv6Literal) {
  EXPECT_EQ(hostForLookup("[::1]"), "::1");
  EXPECT_EQ(hostForLookup("[fe80::1%eth0]"), "fe80::1%eth0");
  EXPECT_EQ(hostForLookup("host.example"), "host.example");
  EXPECT_EQ(hostForLookup("127.0.0.1"), "127.0.0.1");
}

TEST(ParseUrl, Cases) {
  for (const UrlCase& c : kUrlCases) {
    SCOPED_TRACE(c.name);
    const EmailAddress email(c.emailAddress);
    FtpUrl url;
    url.account = "kept";
    ASSERT_TRUE(parseUrl(c.text, 21, url));
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.user, c.user);
    EXPECT_EQ(url.password, c.password);
    EXPECT_EQ(url.account, "kept");
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.directories, c.directories);
    EXPECT_EQ(displayForm(url), c.display);
  }
}

TEST(ParseUrl, InvalidPorts) {
  // Empty port text, and port texts that read as 0 in 16 bits.
  for (const char* text : {"ftp://host:", "ftp://host:/d", "ftp://u:p@host:0", "ftp://host:65536",
                           "ftp://host:131072/d", "ftp://host:abc", "ftp://host:-65536"}) {
    SCOPED_TRACE(text);
    FtpUrl url;
    EXPECT_FALSE(parseUrl(text, 21, url));
  }
}

// "ftp://u:p@host/sub%0d%0aDELE%20%2Fvictim" made the server run DELE /victim.
TEST(ParseUrl, FieldsThatDecodeToALineBreakMakeTheUrlInvalid) {
  for (const char* text :
       {"ftp://u:p@host/sub%0d%0aDELE%20%2Fvictim", "ftp://u%0d%0aDELE%20x:p@host/",
        "ftp://u:p%0a@host/", "ftp://u:p@host/a/b%0D", "ftp://host/ok/%0a"}) {
    SCOPED_TRACE(text);
    FtpUrl url;
    EXPECT_FALSE(parseUrl(text, 21, url));
  }
  FtpUrl url;
  EXPECT_TRUE(parseUrl("ftp://u:p@host/a%25b%09c", 21, url));
  EXPECT_EQ(url.directories, std::vector<std::string>{"a%b\tc"});
}

TEST(WithPasswordMasked, OnlyThePasswordIsReplaced) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ftp://u:secret@host:0/d", "ftp://u:[password]@host:0/d"},
      {"ftp://u:@host:0", "ftp://u:[password]@host:0"},
      {"ftp://u:p:q@h@x:0/a:b@c", "ftp://u:[password]@h@x:0/a:b@c"},
      {"ftp://user@host:0/", "ftp://user@host:0/"},
      {"ftp://host:0/u:p@x", "ftp://host:0/u:p@x"},
      {"ftp:/", "ftp:/"},
  };
  for (const auto& [text, masked] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(withPasswordMasked(text), masked);
  }
}

TEST(ParseUrl, DefaultPortIsUsedOnlyWithoutPortText) {
  const EmailAddress email(std::nullopt);
  FtpUrl url;
  ASSERT_TRUE(parseUrl("ftp://host/x", 2121, url));
  EXPECT_EQ(url.port, 2121);
  EXPECT_EQ(displayForm(url), "ftp://host:2121/x");
  ASSERT_TRUE(parseUrl("ftp://host:21/x", 2121, url));
  EXPECT_EQ(url.port, 21);
}

TEST(ParseUrl, TlsSchemesSetTheModeTheirDefaultPortAndTheirDisplayForm) {
  const EmailAddress email(std::nullopt);
  struct Case {
    std::string text;
    platform::TlsMode mode;
    std::string host;
    std::uint16_t port;
    std::string display;
  } cases[] = {
      {"ftpes://u:p@host/d", platform::TlsMode::Explicit, "host", 21,
       "ftpes://u:[password]@host:21/d"},
      {"FTPS://host", platform::TlsMode::Implicit, "host", 990, "ftps://host:990/"},
      {"ftps://host:2990/d", platform::TlsMode::Implicit, "host", 2990, "ftps://host:2990/d"},
      {"Ftp://host", platform::TlsMode::None, "host", 21, "ftp://host:21/"},
      // Not a TLS scheme: six characters skipped, as before.
      {"ftpx://host", platform::TlsMode::None, "", 21, "ftp://:21/host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(hasUrlScheme(c.text) == (c.text.rfind("ftpx", 0) != 0));
    const platform::TlsMode mode = urlTlsMode(c.text);
    EXPECT_EQ(mode, c.mode);
    FtpUrl url;
    ASSERT_TRUE(parseUrl(c.text, schemeDefaultPort(mode), url));
    EXPECT_EQ(url.tls, c.mode);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(displayForm(url), c.display);
  }
}

TEST(ParseUrl, TrailingSlashGivesTheSameRecord) {
  const EmailAddress email(std::nullopt);
  FtpUrl with;
  FtpUrl without;
  ASSERT_TRUE(parseUrl("ftp://u:p@host:99/a/b/", 21, with));
  ASSERT_TRUE(parseUrl("ftp://u:p@host:99/a/b", 21, without));
  EXPECT_EQ(with.path, without.path);
  EXPECT_EQ(with.directories, without.directories);
  EXPECT_EQ(displayForm(with), displayForm(without));
}

TEST(ParseUrl, TextAfterTheSchemeIsCutTo1023) {
  const EmailAddress email(std::nullopt);
  FtpUrl url;
  ASSERT_TRUE(parseUrl("ftp://h/" + std::string(2000, 'p'), 21, url));
  EXPECT_EQ(url.path, std::string(1021, 'p'));
  ASSERT_EQ(url.directories.size(), 1u);
  EXPECT_EQ(url.directories[0].size(), 1021u);
}

TEST(ParseUrl, AuthorityIsCutBeforeItIsSplit) {
  const EmailAddress email(std::nullopt);
  FtpUrl url;
  // Cut to 255, "u:" and 253 characters of password remain: no "@" is left, so the whole
  // text is the host, and the text after its ":" is a port without digits.
  EXPECT_FALSE(parseUrl("ftp://u:" + std::string(300, 'p') + "@h", 21, url));
  ASSERT_TRUE(parseUrl("ftp://u:" + std::string(252, 'p') + "@h", 21, url));
  EXPECT_EQ(url.password, std::string(252, 'p'));
  EXPECT_EQ(url.host, "");
}

TEST(ParseUrl, EmailAddressCutTo255) {
  const EmailAddress email(std::string(300, 'm'));
  FtpUrl url;
  ASSERT_TRUE(parseUrl("ftp://host", 21, url));
  EXPECT_EQ(url.password, std::string(255, 'm'));
}

TEST(DisplayForm, LongestFieldsAreCutToTheDisplayArea) {
  FtpUrl url;
  url.user = std::string(255, 'u');
  url.host = std::string(255, 'h');
  url.port = 21;
  url.path = std::string(1023, 'p');
  const std::string display = displayForm(url);
  EXPECT_EQ(display.size(), kDisplayUrlMax);
  EXPECT_EQ(display.substr(0, 6 + 255 + 12), "ftp://" + url.user + ":[password]@");
}

struct DecodeCase {
  std::string text;
  std::string decoded;
};

TEST(PercentEncode, DecodingGivesTheTextBack) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"/pub/a b", "/pub/a b"},
      {"100%", "100%25"},
      {"%0D%0A", "%250D%250A"},
      {"a\r\nb", "a%0D%0Ab"},
      {"\x1b[8m\x7f\xc3\xa9", "%1B[8m%7F\xc3\xa9"},
  };
  for (const auto& [text, encoded] : cases) {
    SCOPED_TRACE(encoded);
    EXPECT_EQ(percentEncode(text), encoded);
    EXPECT_EQ(percentDecode(encoded), text);
  }
}

TEST(PercentDecode, Cases) {
  const std::vector<DecodeCase> cases = {
      {"", ""},
      {"plain", "plain"},
      {"%41", "A"},
      {"%4a%4A", "JJ"},
      {"%2F", "/"},
      {"%ff", "\xff"},
      {"%00", ""},
      {"a%00b", "ab"},
      {"%", "%"},
      {"%4", "%4"},
      {"a%", "a%"},
      {"100%", "100%"},
      {"%41%", "A%"},
      {"%41%4", "A%4"},
      // Not two hexadecimal digits: the "%" stays and the walk goes on at the next character.
      {"%zz", "%zz"},
      {"%4z", "%4z"},
      {"%z4", "%z4"},
      {"%%41", "%A"},
      {"%+1", "%+1"},
      {"% 41", "% 41"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percentDecode(c.text), c.decoded);
  }
}

}  // namespace
}  // namespace pellux
