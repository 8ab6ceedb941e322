#pragma once
// The netrc file: login, password and account per host, as most Unix FTP tools read them.
#include <optional>
#include <string>
#include <string_view>

namespace pellux {

/// What an entry gives; a token the entry lacks stays empty (std::nullopt).
struct NetrcEntry {
  std::optional<std::string> login;
  std::optional<std::string> password;
  std::optional<std::string> account;
};

/// The entry for a host in a netrc text: the first "machine" entry whose name equals the host
/// (letters compared without case) and, when a user is given, whose login equals it; else the
/// "default" entry on the same login condition; std::nullopt when there is none. Tokens are
/// separated by white space; a token in double quotes may hold white space and the escapes
/// \" \\ \n \r \t. A "macdef" body is skipped up to the first empty line. Values are returned
/// as written: whether they may be sent is the caller's question.
std::optional<NetrcEntry> findNetrcEntry(std::string_view text, std::string_view host,
                                         std::optional<std::string_view> user);

/// True when a login, password or account holds CR or LF, which would end its command line.
bool holdsLineBreak(const NetrcEntry& entry);

}  // namespace pellux
