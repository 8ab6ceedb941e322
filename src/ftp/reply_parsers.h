#pragma once
// Interpreters of reply texts, pure and table-tested.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace pellux {

/// The decimal digits at the start of a reply text: their value (saturating after nine
/// digits) and how many there are; std::nullopt when the text does not begin with a digit.
struct ReplyNumber {
  std::uint64_t value = 0;
  std::size_t length = 0;
};
std::optional<ReplyNumber> readReplyNumber(std::string_view text);

/// The numbers of a 227 reply's first line, found from its first comma:
///   "227 Entering Passive Mode (192,168,1,2,19,137)"
///   "227 Entering Passive Mode 192,168,1,2,19,137"
///   "227 =192,168,1,2,19,137"
/// std::nullopt when a piece is not blanks followed by a decimal number.
std::optional<platform::Ipv4Endpoint> parsePasvReply(std::string_view firstLine);

/// The port of a 229 reply's first line, "229 Entering Extended Passive Mode (|||6446|)":
/// three equal delimiters ('!' to '~'), the port (1 to 65535), the delimiter, ")".
std::optional<std::uint16_t> parseEpsvReply(std::string_view firstLine);

struct MdtmFields {
  int year, month, day, hour, minute, second;
};
/// The fields of "213 YYYYMMDDhhmmss[.fff]"; std::nullopt when year, month or day is 0.
std::optional<MdtmFields> parseMdtmReply(std::string_view firstLine);

/// The directory of a 257 reply's first line: from its first double quote to the closing one,
/// a doubled quote inside standing for one ("257 \"/a\"\"b\"" names /a"b); the whole line
/// when no closing quote follows.
std::string parsePwdReply(std::string_view firstLine);

/// The size after the first blank of a 213 reply line: "0" is 0; otherwise a non-zero leading
/// number (64-bit); std::nullopt otherwise.
std::optional<std::uint64_t> parseSizeReply(std::string_view firstLine);
/// The fifth blank-separated word of a STAT listing line, read as parseSizeReply reads it.
std::optional<std::uint64_t> parseStatListingSize(std::string_view listingLine);

}  // namespace pellux
