// The URL parser, the percent-decoder and the display form. Any text: limits hold and the
// display form reads back to the same login, host, port and directories. A URL built from
// the input's fields, every special character escaped, gives back exactly those fields, unless
// a user, password or directory holds CR or LF: such a URL is invalid.
#include <cstdlib>
#include <vector>

#include "core/text.h"
#include "core/url.h"
#include "fuzz_support.h"

namespace {

using pellux::FtpUrl;
using pellux::fuzz::check;

constexpr std::string_view kSpecial = "%:@/";

/// The scheme a URL of the mode is shown with, and the length its parser skips.
std::string_view schemeOf(pellux::platform::TlsMode mode) {
  switch (mode) {
    case pellux::platform::TlsMode::Explicit:
      return "ftpes://";
    case pellux::platform::TlsMode::Implicit:
      return "ftps://";
    case pellux::platform::TlsMode::None:
      break;
  }
  return "ftp://";
}

bool hasAny(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

/// A bracket is syntax in a host ("[::1]:21"), so an escaped one ("%5B") reads back as syntax:
/// true unless the host was written as one pair of brackets with none inside.
bool bracketsReadAsSyntax(std::string_view text, std::string_view host, std::size_t scheme) {
  if (!hasAny(host, "[]")) return false;
  std::string_view authority = text.substr(std::min(scheme, text.size()));
  authority = authority.substr(0, authority.find('/'));
  const std::size_t at = authority.find('@');
  const bool written = authority.substr(at == std::string_view::npos ? 0 : at + 1).starts_with('[');
  const std::string_view inside = host.substr(1, host.size() - 2);
  return !written || host.front() != '[' || host.back() != ']' || hasAny(inside, "[]");
}

/// Every byte that is not a letter or digit as %XX, the hex digits in either case.
std::string percentEncode(std::string_view text, bool lowerCase) {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += digits[byte >> 4];
      encoded += digits[byte & 15];
    }
  }
  return encoded;
}

void checkDecoder(std::string_view text) {
  const std::string decoded = pellux::percentDecode(text);
  check(decoded.size() <= text.size(), "decoding never lengthens");
  if (!hasAny(text, "%")) check(decoded == text, "a text without % decodes to itself");
  const std::string plain = pellux::fuzz::without(text, std::string_view("\0", 1));
  check(pellux::percentDecode(percentEncode(plain, text.size() % 2 == 0)) == plain,
        "decoding undoes encoding");
}

void checkParsed(std::string_view text, const FtpUrl& url) {
  check(url.port != 0, "an accepted URL has a port");
  check(url.host.size() <= pellux::kUrlFieldMax && url.user.size() <= pellux::kUrlFieldMax &&
            url.password.size() <= pellux::kUrlFieldMax,
        "login fields keep their limit");
  check(url.path.size() <= pellux::kUrlPathMax, "the path keeps its limit");
  for (const std::string& directory : url.directories) {
    // Only a piece of escaped zero bytes ("%00") decodes to nothing.
    check(!directory.empty() || url.path.find("%00") != std::string::npos,
          "empty path pieces are no directories");
  }
  const std::string display = pellux::displayForm(url);
  const std::string_view scheme = schemeOf(url.tls);
  check(display.starts_with(scheme) && display.size() <= pellux::kDisplayUrlMax,
        "the display form keeps its scheme, shape and limit");
  if (url.user != "anonymous") {
    check(display.find(":[password]@") != std::string::npos, "the password is masked");
  }

  // Read back, where nothing in the fields would be taken for a separator or an escape.
  const std::size_t authorityEnd = display.find('/', scheme.size());
  if (display.size() >= pellux::kDisplayUrlMax ||
      authorityEnd - scheme.size() > pellux::kUrlFieldMax || hasAny(url.user, kSpecial) ||
      hasAny(url.host, kSpecial) ||
      bracketsReadAsSyntax(
          text, url.host,
          url.tls == pellux::platform::TlsMode::None ? std::size_t{6} : scheme.size())) {
    return;
  }
  FtpUrl again;
  check(pellux::parseUrl(display, 21, again), "the display form parses");
  check(again.tls == url.tls && again.user == url.user && again.host == url.host &&
            again.port == url.port && again.directories == url.directories,
        "the display form reads back to the same URL");
}

/// scheme user ":" password "@" host ":" port "/" dir "/" dir ... from the input's lines, in
/// any of the three schemes.
void checkBuilt(pellux::fuzz::InputBytes input) {
  const std::uint16_t port = std::max<std::uint16_t>(input.word(), 1);
  const std::uint8_t choices = input.byte();
  const bool lowerCase = choices % 2 == 0;
  const auto mode = static_cast<pellux::platform::TlsMode>(choices / 2 % 3);
  std::vector<std::string> fields;
  std::string_view rest = input.rest();
  while (!rest.empty() && fields.size() < 8) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    fields.push_back(pellux::fuzz::without(rest.substr(0, end), std::string_view("\0", 1)));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  fields.resize(std::max<std::size_t>(fields.size(), 3));
  std::string authority;
  if (!fields[0].empty()) {
    authority =
        percentEncode(fields[0], lowerCase) + ":" + percentEncode(fields[1], lowerCase) + "@";
  }
  authority += percentEncode(fields[2], lowerCase) + ":" + pellux::decimal(port);
  std::string path;
  std::vector<std::string> directories;
  for (std::size_t i = 3; i < fields.size(); ++i) {
    if (fields[i].empty()) continue;
    path += (path.empty() ? "" : "/") + percentEncode(fields[i], lowerCase);
    directories.push_back(fields[i]);
  }
  if (authority.size() > pellux::kUrlFieldMax ||
      authority.size() + 1 + path.size() > pellux::kUrlPathMax) {
    return;
  }
  // A user, password or directory holding a line break would carry a second command.
  bool lineBreak = !fields[0].empty() && (hasAny(fields[0], "\r\n") || hasAny(fields[1], "\r\n"));
  for (const std::string& directory : directories)
    lineBreak = lineBreak || hasAny(directory, "\r\n");
  FtpUrl url;
  const bool parsed =
      pellux::parseUrl(std::string(schemeOf(mode)) + authority + "/" + path, 21, url);
  check(parsed != lineBreak, "a built URL parses unless a field holds a line break");
  if (!parsed) return;
  if (fields[0].empty()) {
    check(url.user == "anonymous", "no user is the anonymous login");
    if (std::getenv("PELLUX_EMAILADD") == nullptr) {
      check(url.password == pellux::kDefaultAnonymousPassword, "the default anonymous password");
    }
  } else {
    check(url.user == fields[0] && url.password == fields[1], "user and password come back");
  }
  check(url.tls == mode, "the scheme gives the TLS mode");
  check(url.host == fields[2] && url.port == port, "host and port come back");
  check(url.path == path && url.directories == directories, "the directories come back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkDecoder(text);
  FtpUrl url;
  if (pellux::parseUrl(text, 21, url)) checkParsed(text, url);
  checkBuilt(pellux::fuzz::InputBytes(data, size));
  return 0;
}
