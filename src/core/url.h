#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tls.h"

namespace pellux {

inline constexpr std::size_t kUrlFieldMax = 255;
inline constexpr std::size_t kUrlPathMax = 1023;
inline constexpr std::size_t kDisplayUrlMax = 1023;
/// The anonymous password used when PELLUX_EMAILADD is not set.
inline constexpr std::string_view kDefaultAnonymousPassword = "pellux@example.com";

struct FtpUrl {
  platform::TlsMode tls = platform::TlsMode::None;  ///< from the scheme
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string password;
  std::string account;         ///< written only by the acct option (or a netrc entry)
  bool userGiven = false;      ///< the URL names a user ("user@host")
  bool passwordGiven = false;  ///< ... and a password, perhaps empty ("user:@host")
  std::string path;            ///< undecoded, without one trailing "/"; for the display form only
  std::vector<std::string> directories;  ///< decoded pieces of the path, in order
};

/// The schemes with TLS: "ftpes://" (explicit, AUTH TLS after the greeting) and "ftps://"
/// (implicit, TLS from the first byte), in any letter case. Anything else is taken as plain
/// FTP with a six-character scheme, as "ftp://" is.
platform::TlsMode urlTlsMode(std::string_view text);
/// The port of a URL that names none and no PELLUX_REMOTEPORT: 990 for ftps://, else 21.
std::uint16_t schemeDefaultPort(platform::TlsMode mode);
/// True when the text begins with one of the three schemes (any letter case).
bool hasUrlScheme(std::string_view text);

/// Parses "ftp://[user[:password]@]host[:port][/path]" (also ftps:// and ftpes://); another
/// scheme's first six characters are skipped unchecked. The host may be an IPv6 literal in
/// brackets ("[::1]", "[fe80::1%25eth0]"), which keeps them. Reads PELLUX_EMAILADD when the URL
/// names no user. False when invalid, also when the user, the password or a directory decodes
/// to a text holding CR or LF: sent to the server, the rest of such a text would run as a
/// command of its own.
[[nodiscard]] bool parseUrl(std::string_view text, std::uint16_t defaultPort, FtpUrl& url);

/// Decodes %XX escapes; %00 yields nothing; a "%" with fewer than two characters after it
/// stays. Never longer than the input.
std::string percentDecode(std::string_view text);

/// The inverse of percentDecode: "%" and every control character (below 0x20, and DEL) as
/// %XX, so that decoding gives the text back byte for byte (a NUL, which decoding drops,
/// cannot come back). Other characters stay.
std::string percentEncode(std::string_view text);

/// The URL text as typed with its password, if it has one, shown as "[password]" the way the
/// display form shows it: "ftp://u:secret@h/" gives "ftp://u:[password]@h/".
std::string withPasswordMasked(std::string_view text);

/// The host as the resolver takes it: a bracketed IPv6 literal without its brackets.
std::string hostForLookup(const std::string& host);

/// "ftp://" (or the TLS scheme) [user ":[password]@"] host ":" port "/" path, the password
/// masked.
std::string displayForm(const FtpUrl& url);

}  // namespace pellux
