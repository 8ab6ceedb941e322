#include "report/printable.h"

#include <algorithm>

namespace pellux {
namespace {

constexpr char kC1Lead = '\xc2';

bool isControl(char c) {
  // Without the cast, bytes from 0x80 up could be negative and pass for controls; as it is, UTF-8
  // text stays unchanged.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

/// U+0080 to U+009F in UTF-8: C2 and a second byte of 80 to 9F. Terminals that read UTF-8 act
/// on some of them (U+009B opens a control sequence as ESC [ does).
bool isC1At(std::string_view text, std::size_t at) {
  if (text[at] != kC1Lead || at + 1 >= text.size()) return false;
  const auto next = static_cast<unsigned char>(text[at + 1]);
  return next >= 0x80 && next <= 0x9f;
}

void appendHex(std::string& shown, char c) {
  constexpr std::string_view kHex = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  shown += "\\x";
  shown += kHex[byte >> 4];
  shown += kHex[byte & 0x0f];
}

}  // namespace

std::string printableKeeping(std::string_view text, std::string_view kept) {
  const auto needsEscape = [kept](char c) {
    return (isControl(c) && kept.find(c) == std::string_view::npos) || c == kC1Lead;
  };
  // Most texts hold no control character: hand them back without rebuilding.
  if (std::none_of(text.begin(), text.end(), needsEscape)) return std::string(text);
  std::string shown;
  shown.reserve(text.size() + 8);
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (isC1At(text, at)) {
      appendHex(shown, c);
      appendHex(shown, text[++at]);
    } else if (isControl(c) && kept.find(c) == std::string_view::npos) {
      appendHex(shown, c);
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string printable(std::string_view text) { return printableKeeping(text, {}); }

}  // namespace pellux
