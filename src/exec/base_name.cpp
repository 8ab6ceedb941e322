/*
 * Cuts names down to their last part and judges from the text alone whether a listed name may be
 * used locally. isSafeEntryName is the stricter gate: it refuses separators, then asks
 * isListSafeLocalName. Only under Windows rules does it go on to reserved characters, endings and
 * device names.
 */
#include "exec/base_name.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace pellux {

std::string_view baseName(std::string_view name) {
  const std::size_t last = name.find_last_of("/\\:");
  return last == std::string_view::npos ? name : name.substr(last + 1);
}

bool isListSafeLocalName(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\')) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  for (const char c : name) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare below 0x20 and
    // be refused.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    // In "a/../b" the parts are "a", ".." and "b", and the second refuses the name; "a..b" is one
    // part and passes.
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

namespace {

bool isWindowsDeviceName(std::string_view name) {
  // "NUL.txt" and "nul .tar.gz" name the device as well.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  constexpr std::array<std::string_view, 4> kDevices{"CON", "PRN", "AUX", "NUL"};
  for (const std::string_view device : kDevices) {
    if (equalsIgnoreCase(name, device)) return true;
  }
  // "com1.log" arrives here as "com1" and is a device; "com10" has five characters and is not.
  return name.size() == 4 &&
         (startsWithIgnoreCase(name, "COM") || startsWithIgnoreCase(name, "LPT")) &&
         name[3] >= '1' && name[3] <= '9';
}

}  // namespace

bool isSafeEntryName(std::string_view name, LocalNameRules rules) {
  if (name.empty() || name == "." || name.find_first_of("/\\") != std::string_view::npos) {
    return false;
  }
  if (!isListSafeLocalName(name)) return false;
  if (rules == LocalNameRules::Posix) return true;
  if (name.find_first_of("<>:\"|?*") != std::string_view::npos) return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  return !isWindowsDeviceName(name);
}

}  // namespace pellux
