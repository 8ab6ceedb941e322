#pragma once
// How a second name is derived from a path, and how a list entry names its two files.
#include <string>
#include <string_view>

namespace pellux {

/// The part of a name after its last "/", "\\" or ":"; the whole name when it holds none of
/// them; the empty text when the name ends in one of them.
std::string_view baseName(std::string_view name);

/// A list-file entry: the name, and the second name after its first "=" (kept even when
/// empty), or the base name of the first name when the entry holds no "=".
struct NamePair {
  std::string first;
  std::string second;
};
NamePair splitListEntry(std::string_view entry);

/// False for a local name that a list (often a server's listing) must not choose: an absolute
/// path (a leading "/" or "\\", a drive letter), a ".." component, or a control character.
bool isListSafeLocalName(std::string_view name);

}  // namespace pellux
