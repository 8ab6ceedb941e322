#include "ftp/reply_parsers.h"

#include <algorithm>
#include <charconv>

namespace pellux {
namespace {

constexpr std::size_t kTimeTextMax = 511;
constexpr std::size_t kTimeTextUsed = 14;  // YYYYMMDDhhmmss; fractions of a second are ignored
constexpr std::size_t kSizeWord = 5;       // permissions, links, owner, group, size, ...

/// The characters [from, from + count) of a text, or fewer where it is shorter.
std::string_view piece(std::string_view text, std::size_t from, std::size_t count) {
  return from < text.size() ? text.substr(from, count) : std::string_view{};
}

/// The leading digits of a field; 0 when it does not begin with a digit.
int fieldValue(std::string_view field) {
  int value = 0;
  if (field.empty() || field.front() < '0' || field.front() > '9') return 0;
  std::from_chars(field.data(), field.data() + field.size(), value);
  return value;
}

/// A size text: exactly "0" is 0; otherwise a non-zero leading number (leading blanks
/// skipped), else nothing.
std::optional<std::uint64_t> sizeFromText(std::string_view text) {
  if (text == "0") return 0;
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  std::uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<MdtmFields> parseMdtmReply(std::string_view firstLine) {
  const std::string_view text = piece(piece(firstLine, 4, kTimeTextMax), 0, kTimeTextUsed);
  const MdtmFields fields{fieldValue(piece(text, 0, 4)),  fieldValue(piece(text, 4, 2)),
                          fieldValue(piece(text, 6, 2)),  fieldValue(piece(text, 8, 2)),
                          fieldValue(piece(text, 10, 2)), fieldValue(piece(text, 12, 2))};
  if (fields.year == 0 || fields.month == 0 || fields.day == 0) return std::nullopt;
  return fields;
}

std::string parsePwdReply(std::string_view firstLine) {
  const auto open = firstLine.find('"');
  if (open == std::string_view::npos) return std::string(firstLine);
  std::string directory;
  for (std::size_t at = open + 1; at < firstLine.size(); ++at) {
    if (firstLine[at] != '"') {
      directory += firstLine[at];
    } else if (at + 1 < firstLine.size() && firstLine[at + 1] == '"') {
      directory += '"';
      ++at;
    } else {
      return directory;
    }
  }
  return std::string(firstLine);
}

std::optional<std::uint64_t> parseSizeReply(std::string_view firstLine) {
  const auto blank = firstLine.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  return sizeFromText(firstLine.substr(blank + 1));
}

std::optional<std::uint64_t> parseStatListingSize(std::string_view listingLine) {
  std::size_t word = 0;
  std::size_t at = listingLine.find_first_not_of(' ');
  while (at != std::string_view::npos) {
    const std::size_t end = std::min(listingLine.find(' ', at), listingLine.size());
    if (++word == kSizeWord) return sizeFromText(listingLine.substr(at, end - at));
    at = listingLine.find_first_not_of(' ', end);
  }
  return std::nullopt;
}

}  // namespace pellux
