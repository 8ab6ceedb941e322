#pragma once
// The number, case and length rules every folder shares.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellux {

/// The documented number rule: optional leading white space and sign, then the digits up to
/// the first other character; no digits give 0. Saturates instead of overflowing.
long long readDecimal(std::string_view text);

/// A byte rate: decimal digits and at most one suffix k, m or g (1024-based, either case), and
/// nothing else; std::nullopt for any other text or a value past 64 bits.
std::optional<std::uint64_t> parseByteRate(std::string_view text);

/// Compares without regard to letter case (ASCII).
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);

/// The most characters a command operand holds (a keyword's value, a list line's name); a longer
/// one is cut.
inline constexpr std::size_t kOperandMax = 1023;

/// The silent cut of a text to a field's limit.
std::string cutTo(std::string_view text, std::size_t max);
/// Where the limit is reported instead of applied.
inline bool fitsIn(std::string_view text, std::size_t max) { return text.size() <= max; }

/// Unsigned decimal text of a number.
std::string decimal(std::uint64_t value);
std::string signedDecimal(std::int64_t value);

}  // namespace pellux
