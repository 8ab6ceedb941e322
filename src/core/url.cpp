/*
 * Takes URL text apart into an FtpUrl and builds the display form from one. parseUrl picks the TLS
 * mode from the scheme, cuts the rest at the first "/", then lets splitLogin and splitPort, in
 * that order, work on the authority inside the caller's FtpUrl. Percent escapes are decoded into
 * the fields only after these splits, so an encoded "@", ":" or "/" is data and not a separator.
 * Line breaks are looked for last, in the decoded texts. A failed parse can leave the FtpUrl
 * partly filled.
 */
#include "core/url.h"

#include <algorithm>

#include "core/settings.h"
#include "core/text.h"
#include "platform/platform.h"

namespace pellux {
namespace {

constexpr std::string_view kAnonymousUser = "anonymous";
constexpr std::size_t kSchemeLength = 6;  // "ftp://", skipped unchecked
constexpr std::string_view kPlainScheme = "ftp://";
constexpr std::string_view kExplicitScheme = "ftpes://";
constexpr std::string_view kImplicitScheme = "ftps://";
constexpr std::uint16_t kImplicitTlsPort = 990;

std::string_view schemeText(platform::TlsMode mode) {
  switch (mode) {
    case platform::TlsMode::Explicit:
      return kExplicitScheme;
    case platform::TlsMode::Implicit:
      return kImplicitScheme;
    case platform::TlsMode::None:
      break;
  }
  return kPlainScheme;
}

// The -1 for a character that is no hex digit lies below every digit value; percentDecode tests
// for it with "< 0".
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool holdsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

/// The password of a URL without user: PELLUX_EMAILADD when it exists, even empty.
std::string anonymousPassword() {
  const std::optional<std::string> mail = platform::environment("PELLUX_EMAILADD");
  return mail ? cutTo(*mail, kUrlFieldMax) : std::string(kDefaultAnonymousPassword);
}

/// Splits "user[:password]@host" at the first "@"; without one the login is anonymous.
void splitLogin(std::string_view authority, FtpUrl& url) {
  const std::size_t at = authority.find('@');
  url.userGiven = false;
  url.passwordGiven = false;
  if (at == std::string_view::npos) {
    // No cut is needed here: parseUrl hands over at most kUrlFieldMax characters.
    url.host = std::string(authority);
    url.user = std::string(kAnonymousUser);
    url.password = anonymousPassword();
    return;
  }
  // The fields are cut while still encoded. Decoding never lengthens a text, so the limit holds
  // afterwards too.
  url.host = cutTo(authority.substr(at + 1), kUrlFieldMax);
  std::string_view user = authority.substr(0, at);
  url.password.clear();
  if (const std::size_t colon = user.find(':'); colon != std::string_view::npos) {
    url.password = cutTo(user.substr(colon + 1), kUrlFieldMax);
    url.passwordGiven = true;
    user = user.substr(0, colon);
  }
  url.user = cutTo(user, kUrlFieldMax);
  // An empty user, as in "@host", does not count as given, and the anonymous login is not filled
  // in for it here.
  url.userGiven = !url.user.empty();
}

/// An IPv6 literal, brackets taken off and decoded: hex digits, colons and dots (an embedded
/// IPv4 address), then perhaps "%" and a zone index ("%25eth0" in the URL). Whether it is an
/// address the system accepts is for the connection to find out.
bool looksLikeIpv6Literal(std::string_view text) {
  const std::size_t zone = text.find('%');
  const std::string_view address = text.substr(0, zone);
  if (address.find(':') == std::string_view::npos) return false;
  if (address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
  // A "%" must be followed by at least one character of zone index, so "fe80::1%" is refused.
  return zone == std::string_view::npos || zone + 1 < text.size();
}

/// "[literal]" or "[literal]:port": the brackets stay in the host, so every text that shows
/// it keeps them; false for a missing "]", empty brackets or anything else after the "]".
bool splitBracketedPort(std::uint16_t defaultPort, FtpUrl& url) {
  const std::size_t close = url.host.find(']');
  // The check decodes a copy. url.host itself stays encoded until parseUrl decodes it, since
  // decoding it here too would do so twice.
  if (close == std::string::npos ||
      !looksLikeIpv6Literal(percentDecode(std::string_view(url.host).substr(1, close - 1)))) {
    return false;
  }
  // In "[::1]:2121" the "]" is at index 4, so this is ":2121" and the host is later cut back to
  // its first 5 characters.
  const std::string_view after = std::string_view(url.host).substr(close + 1);
  if (after.empty()) {
    url.port = defaultPort;
    return true;
  }
  if (after.front() != ':' || after.size() == 1) return false;
  const auto port = static_cast<std::uint16_t>(readDecimal(after.substr(1)));
  if (port == 0) return false;
  url.port = port;
  url.host.resize(close + 1);
  return true;
}

/// Takes the port off "host:port"; false when the port text is empty or reads as 0 in 16 bits.
bool splitPort(std::uint16_t defaultPort, FtpUrl& url) {
  // Brackets are handled first because the first colon of "[::1]:21" belongs to the address, not
  // to the port.
  if (!url.host.empty() && url.host.front() == '[') return splitBracketedPort(defaultPort, url);
  const std::size_t colon = url.host.find(':');
  if (colon == std::string::npos) {
    url.port = defaultPort;
    return true;
  }
  const std::string_view portText = std::string_view(url.host).substr(colon + 1);
  if (portText.empty()) return false;
  const auto port = static_cast<std::uint16_t>(readDecimal(portText));
  if (port == 0) return false;
  url.port = port;
  // portText looks into this string, so the port has to be read before the cut.
  url.host.resize(colon);
  return true;
}

// Splits first and decodes each piece afterwards, so "%2Fetc/x" gives "/etc" and "x". Empty pieces
// are dropped: "a//b" gives "a" and "b".
std::vector<std::string> directoryList(std::string_view path) {
  std::vector<std::string> directories;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) directories.push_back(percentDecode(path.substr(start, end - start)));
    start = end + 1;
  }
  return directories;
}

}  // namespace

// None covers plain FTP as well as text with no known scheme; hasUrlScheme tells the two apart.
platform::TlsMode urlTlsMode(std::string_view text) {
  if (startsWithIgnoreCase(text, kExplicitScheme)) return platform::TlsMode::Explicit;
  if (startsWithIgnoreCase(text, kImplicitScheme)) return platform::TlsMode::Implicit;
  return platform::TlsMode::None;
}

std::uint16_t schemeDefaultPort(platform::TlsMode mode) {
  return mode == platform::TlsMode::Implicit ? kImplicitTlsPort : kDefaultPort;
}

bool hasUrlScheme(std::string_view text) {
  return startsWithIgnoreCase(text, kPlainScheme) || urlTlsMode(text) != platform::TlsMode::None;
}

bool parseUrl(std::string_view text, std::uint16_t defaultPort, FtpUrl& url) {
  url.tls = urlTlsMode(text);
  const std::size_t scheme =
      url.tls == platform::TlsMode::None ? kSchemeLength : schemeText(url.tls).size();
  // The min keeps substr from throwing when the text is shorter than its scheme. The kUrlPathMax
  // limit counts the authority together with the path, not the path alone.
  std::string_view rest = text.substr(std::min(text.size(), scheme)).substr(0, kUrlPathMax);
  std::string_view path;
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    path = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
  }
  splitLogin(rest.substr(0, kUrlFieldMax), url);
  if (!splitPort(defaultPort, url)) return false;
  // One slash comes off, no more: "a/b//" is kept as "a/b/" for display, while the directory list
  // is "a", "b" either way.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  url.path = std::string(path);
  // Each field is decoded exactly once. A second pass would turn "%2541" into "A" instead of
  // "%41".
  url.host = percentDecode(url.host);
  url.user = percentDecode(url.user);
  url.password = percentDecode(url.password);
  url.directories = directoryList(path);
  // This has to follow the decoding: "%0D%0A" holds no line break until then.
  if (holdsLineBreak(url.user) || holdsLineBreak(url.password)) return false;
  for (const std::string& directory : url.directories) {
    if (holdsLineBreak(directory)) return false;
  }
  return true;
}

std::string withPasswordMasked(std::string_view text) {
  const std::size_t authorityStart = std::min(text.size(), kSchemeLength);
  const std::size_t authorityEnd = std::min(text.find('/', authorityStart), text.size());
  const std::size_t at = text.substr(0, authorityEnd).find('@', authorityStart);
  if (at == std::string_view::npos) return std::string(text);
  const std::size_t colon = text.substr(0, at).find(':', authorityStart);
  if (colon == std::string_view::npos) return std::string(text);
  std::string masked(text.substr(0, colon + 1));
  masked += "[password]";
  masked += text.substr(at);
  return masked;
}

std::string percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool escape = text[i] == '%' && i + 2 < text.size();
    const int high = escape ? hexValue(text[i + 1]) : -1;
    const int low = escape ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      decoded += text[i];  // not an escape, or not two hex digits: the "%" stays as written
      continue;
    }
    if (const int byte = high * 16 + low; byte != 0) decoded += static_cast<char>(byte);
    // Skips the two hex digits; the loop's own step moves past the "%".
    i += 2;
  }
  return decoded;
}

std::string percentEncode(std::string_view text) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative. As unsigned values they pass the
    // range test and stay as they are, and the shift below gives a valid index: a line feed
    // becomes "%0A".
    const auto byte = static_cast<unsigned char>(c);
    if (c != '%' && byte >= 0x20 && byte != 0x7f) {
      encoded += c;
      continue;
    }
    encoded += '%';
    encoded += kHex[byte >> 4];
    encoded += kHex[byte & 0x0f];
  }
  return encoded;
}

std::string hostForLookup(const std::string& host) {
  // The length is asked first because front() and back() are undefined on an empty string.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::string displayForm(const FtpUrl& url) {
  std::string text(schemeText(url.tls));
  // The mask follows the user name whether or not a password was given, so the text does not tell
  // which.
  if (url.user != kAnonymousUser) text += url.user + ":[password]@";
  text += url.host + ":" + decimal(url.port) + "/" + url.path;
  return cutTo(text, kDisplayUrlMax);
}

}  // namespace pellux
