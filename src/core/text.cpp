/*
 * Holds the shared number, case and length helpers. The two number readers treat odd input
 * differently: parseByteRate refuses the whole text, while readDecimal stops at the first
 * character that does not fit and keeps what it has.
 */
#include "core/text.h"

#include <charconv>
#include <limits>

#include "platform/platform.h"

namespace pellux {
namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<std::uint64_t> parseByteRate(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k':
      case 'K':
        unit = 1024;
        break;
      case 'm':
      case 'M':
        unit = 1024 * 1024;
        break;
      case 'g':
      case 'G':
        unit = 1024 * 1024 * 1024;
        break;
      default:
        break;
    }
  }
  // A unit of 1 doubles as "no suffix seen". One suffix comes off, so "1kk" leaves "1k" and fails
  // the digit check, and a lone "k" leaves nothing.
  if (unit != 1) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Asked before multiplying, because unsigned arithmetic would wrap silently past 64 bits.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // The suffix can overflow as well: 17179869183g still fits, one more would be 2^64.
  if (value > kMax / unit) return std::nullopt;
  return value * unit;
}

long long readDecimal(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && isSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Accumulate towards the sign so the most negative value is reachable too.
  constexpr long long kMax = std::numeric_limits<long long>::max();
  constexpr long long kMin = std::numeric_limits<long long>::min();
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    if (negative) {
      // At -922337203685477580 a digit 8 still reaches the minimum exactly, and a 9 saturates.
      // Once a limit is reached, further digits leave the value there.
      value = value < (kMin + digit) / 10 ? kMin : value * 10 - digit;
    } else {
      value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
  }
  return value;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return platform::equalsIgnoreCase(a, b);
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::string cutTo(std::string_view text, std::size_t max) {
  return std::string(text.substr(0, max));
}

std::string decimal(std::uint64_t value) {
  // A 64-bit value takes at most 20 characters, sign included, so the conversion cannot run out of
  // room. to_chars writes no terminator; the end comes from result.ptr.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string signedDecimal(std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace pellux
