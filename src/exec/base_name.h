#pragma once
// How a second name is derived from a path, and which local names a list may not choose.
#include <string>
#include <string_view>

namespace pellux {

/// The part of a name after its last "/", "\\" or ":"; the whole name when it holds none of
/// them; the empty text when the name ends in one of them.
std::string_view baseName(std::string_view name);

/// False for a local name that a list (often a server's listing) must not choose: an absolute
/// path (a leading "/" or "\\", a drive letter), a ".." component, or a control character.
bool isListSafeLocalName(std::string_view name);

/// Which local file system's name rules apply.
enum class LocalNameRules { Posix, Windows };
/// False for a name from a listing that must not become one component of a local path (a
/// directory tree's entry): empty, "." or "..", a "/" or "\\" in it, and whatever
/// isListSafeLocalName refuses; under Windows rules also the device names (CON, PRN, AUX, NUL,
/// COM1 to COM9, LPT1 to LPT9, in any case and with any extension), the characters
/// < > : " | ? * and a trailing dot or blank, which Windows would drop.
bool isSafeEntryName(std::string_view name, LocalNameRules rules);

}  // namespace pellux
