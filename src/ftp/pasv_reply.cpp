#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "core/text.h"
#include "ftp/reply_parsers.h"

namespace pellux {
namespace {

constexpr std::size_t kPasvLineMax = 511;

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

/// A piece is "0" itself or reads as a non-zero number; "00" or " 0" are neither.
bool isNumberPiece(std::string_view piece) { return piece == "0" || readDecimal(piece) != 0; }

}  // namespace

// Seen in the wild, all taken from the first comma on:
//   227 Entering Passive Mode (192,168,1,2,19,137)
//   227 Entering Passive Mode 192,168,1,2,19,137
//   227 =192,168,1,2,19,137
std::optional<platform::Ipv4Endpoint> parsePasvReply(std::string_view firstLine) {
  const std::string_view line = firstLine.substr(0, kPasvLineMax);
  std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::size_t start = comma;
  while (start > 1 && isDigit(line[start - 1])) --start;

  std::array<std::string_view, 6> pieces;
  for (std::size_t i = 0; i < 5; ++i) {
    comma = line.find(',', start);
    if (comma == std::string_view::npos) return std::nullopt;
    pieces[i] = line.substr(start, comma - start);
    if (!isNumberPiece(pieces[i])) return std::nullopt;
    start = comma + 1;
  }
  std::string_view last = line.substr(start);
  if (!last.empty() && last.back() == ')') last.remove_suffix(1);
  if (!isNumberPiece(last)) return std::nullopt;
  pieces[5] = last;

  const std::string dotted = std::string(pieces[0]) + "." + std::string(pieces[1]) + "." +
                             std::string(pieces[2]) + "." + std::string(pieces[3]);
  platform::Ipv4Endpoint endpoint;
  // A text the dotted conversion rejects names no host (255.255.255.255).
  endpoint.address = platform::parseDottedAddress(dotted).value_or(0xFFFFFFFFu);
  const auto high = static_cast<std::uint64_t>(readDecimal(pieces[4]));
  const auto low = static_cast<std::uint64_t>(readDecimal(pieces[5]));
  endpoint.port = static_cast<std::uint16_t>((high * 256 + low) & 0xFFFFu);
  return endpoint;
}

}  // namespace pellux
