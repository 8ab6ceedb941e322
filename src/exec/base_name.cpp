/*
 * Derives names from paths and list entries, and decides whether a list may choose a given local
 * name, without keeping any state.
 */
#include "exec/base_name.h"

#include <algorithm>

namespace pellux {

std::string_view baseName(std::string_view name) {
  const std::size_t last = name.find_last_of("/\\:");
  return last == std::string_view::npos ? name : name.substr(last + 1);
}

NamePair splitListEntry(std::string_view entry) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos) {
    return {std::string(entry), std::string(baseName(entry))};
  }
  // Only the first "=" splits: "a=b=c" gives "a" and "b=c".
  return {std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1))};
}

bool isListSafeLocalName(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\')) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  for (const char c : name) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    // Whole components are compared, so "a/../b" is refused while "..a" passes.
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace pellux
