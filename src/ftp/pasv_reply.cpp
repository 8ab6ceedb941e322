// The two passive-mode replies: 227 (PASV) and 229 (EPSV). Both read their numbers with the
// same reader, so a 0 is a number like any other in both.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "ftp/reply_parsers.h"

namespace pellux {
namespace {

constexpr std::size_t kPasvLineMax = 511;
/// More digits than any valid number has; the value saturates there instead of overflowing.
constexpr std::size_t kDigitsMax = 9;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// A 227 piece: blanks, then at least one digit; what follows the digits is not looked at
/// (")" or ")." after the last number).
std::optional<std::uint64_t> pasvPiece(std::string_view piece) {
  piece.remove_prefix(std::min(piece.find_first_not_of(' '), piece.size()));
  const auto number = readReplyNumber(piece);
  if (!number) return std::nullopt;
  return number->value;
}

}  // namespace

std::optional<ReplyNumber> readReplyNumber(std::string_view text) {
  ReplyNumber number;
  while (number.length < text.size() && isDigit(text[number.length])) {
    if (number.length < kDigitsMax) number.value = number.value * 10 + (text[number.length] - '0');
    ++number.length;
  }
  if (number.length == 0) return std::nullopt;
  return number;
}

// Seen in the wild, all taken from the first comma on:
//   227 Entering Passive Mode (192,168,1,2,19,137)
//   227 Entering Passive Mode (192,168,1,2,19,0).
//   227 Entering Passive Mode 192,168,1,2,19,137
//   227 =192,168,1,2,19,137
std::optional<platform::Ipv4Endpoint> parsePasvReply(std::string_view firstLine) {
  const std::string_view line = firstLine.substr(0, kPasvLineMax);
  std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::size_t start = comma;
  while (start > 1 && isDigit(line[start - 1])) --start;

  std::array<std::string_view, 6> pieces;
  std::array<std::uint64_t, 6> values{};
  for (std::size_t i = 0; i < 6; ++i) {
    comma = i < 5 ? line.find(',', start) : line.size();
    if (comma == std::string_view::npos) return std::nullopt;
    pieces[i] = line.substr(start, comma - start);
    const auto value = pasvPiece(pieces[i]);
    if (!value) return std::nullopt;
    values[i] = *value;
    start = comma + 1;
  }

  const std::string dotted = std::string(pieces[0]) + "." + std::string(pieces[1]) + "." +
                             std::string(pieces[2]) + "." + std::string(pieces[3]);
  platform::Ipv4Endpoint endpoint;
  // A text the dotted conversion rejects names no host (255.255.255.255).
  endpoint.address = platform::parseDottedAddress(dotted).value_or(0xFFFFFFFFu);
  endpoint.port = static_cast<std::uint16_t>((values[4] * 256 + values[5]) & 0xFFFFu);
  return endpoint;
}

// RFC 2428: "229 Entering Extended Passive Mode (|||6446|)". The delimiter may be any
// printable character but the blank, a digit or ")" too; the same one stands in all four
// places, so the port ends where the delimiter and ")" first follow each other.
std::optional<std::uint16_t> parseEpsvReply(std::string_view firstLine) {
  const std::string_view line = firstLine.substr(0, kPasvLineMax);
  const std::size_t open = line.find('(');
  if (open == std::string_view::npos || line.size() - open < 6) return std::nullopt;
  const char delimiter = line[open + 1];
  if (delimiter < '!' || delimiter > '~' || line[open + 2] != delimiter ||
      line[open + 3] != delimiter) {
    return std::nullopt;
  }
  const std::string_view rest = line.substr(open + 4);
  const std::size_t end = rest.find(std::string{delimiter, ')'});
  if (end == std::string_view::npos) return std::nullopt;
  const auto number = readReplyNumber(rest.substr(0, end));
  if (!number || number->length != end || number->value == 0 || number->value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(number->value);
}

}  // namespace pellux
