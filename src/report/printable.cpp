/*
 * Rewrites control characters as visible hex escapes, byte by byte, except those the caller asks
 * to keep.
 */
#include "report/printable.h"

#include <algorithm>

namespace pellux {
namespace {

bool isControl(char c) {
  // Without the cast, bytes from 0x80 up could be negative and pass for controls; as it is, UTF-8
  // text stays unchanged.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

}  // namespace

std::string printableKeeping(std::string_view text, std::string_view kept) {
  const auto needsEscape = [kept](char c) {
    return isControl(c) && kept.find(c) == std::string_view::npos;
  };
  // Most texts hold no control character: hand them back without rebuilding.
  if (std::none_of(text.begin(), text.end(), needsEscape)) return std::string(text);
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size() + 8);
  for (const char c : text) {
    if (!needsEscape(c)) {
      shown += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    shown += "\\x";
    // The high half comes first: byte 27 splits into 1 and 11 and shows as \x1b.
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0x0f];
  }
  return shown;
}

std::string printable(std::string_view text) { return printableKeeping(text, {}); }

}  // namespace pellux
