#pragma once
// The small readers the listing forms share. Internal to the listing readers.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pellux::listing_fields {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

inline bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

/// The value of a text of decimal digits only; std::nullopt for anything else or past 64 bits.
inline std::optional<std::uint64_t> decimalValue(std::string_view text) {
  if (!allDigits(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// The value of digits in a range; std::nullopt outside it.
inline std::optional<int> numberIn(std::string_view text, int low, int high) {
  if (text.size() > 4) return std::nullopt;
  const auto value = decimalValue(text);
  if (!value || *value < static_cast<std::uint64_t>(low) ||
      *value > static_cast<std::uint64_t>(high)) {
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

/// Takes the next blank-separated word off the front, and the blanks before it.
inline std::string_view takeWord(std::string_view& text) {
  std::size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !isBlank(text[end])) ++end;
  const std::string_view word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
}

}  // namespace pellux::listing_fields
