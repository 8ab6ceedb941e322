#pragma once
// Interpreters of reply texts, pure and table-tested.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace pellux {

/// The numbers of a 227 reply's first line, found from its first comma:
///   "227 Entering Passive Mode (192,168,1,2,19,137)"
///   "227 Entering Passive Mode 192,168,1,2,19,137"
///   "227 =192,168,1,2,19,137"
/// std::nullopt when any piece is not "0" or a non-zero decimal number.
std::optional<platform::Ipv4Endpoint> parsePasvReply(std::string_view firstLine);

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
