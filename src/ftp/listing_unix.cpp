#include <array>

#include "core/text.h"
#include "ftp/listing.h"
#include "ftp/listing_fields.h"

namespace pellux {
namespace {

using namespace listing_fields;

constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::optional<int> monthNamed(std::string_view word) {
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (equalsIgnoreCase(word, kMonths[i])) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

std::optional<EntryType> typeOfMode(std::string_view mode) {
  // Ten characters, and one more where ls marks an ACL or a security context.
  if (mode.size() == 11 && (mode[10] == '+' || mode[10] == '.' || mode[10] == '@')) {
    mode.remove_suffix(1);
  }
  if (mode.size() != 10) return std::nullopt;
  for (const char c : mode.substr(1)) {
    if (std::string_view("rwxsStTl-").find(c) == std::string_view::npos) return std::nullopt;
  }
  switch (mode[0]) {
    case '-':
      return EntryType::File;
    case 'd':
      return EntryType::Directory;
    case 'l':
      return EntryType::Link;
    case 'c':
    case 'b':
    case 'p':
    case 's':
    case 'D':
      return EntryType::Other;
    default:
      return std::nullopt;
  }
}

struct Word {
  std::string_view text;
  std::size_t end;  ///< offset in the line just after the word
};

// "10:00" or "9:05": the minute of a date in the last six months; "2020": the year of an
// older one.
bool readTimeOrYear(std::string_view word, ListedTime& time) {
  const std::size_t colon = word.find(':');
  if (colon == std::string_view::npos) {
    const auto year = word.size() == 4 ? numberIn(word, 1900, 9999) : std::nullopt;
    if (!year) return false;
    time.year = *year;
    time.precision = ListedTime::Precision::Day;
    return true;
  }
  const auto hour = colon <= 2 ? numberIn(word.substr(0, colon), 0, 23) : std::nullopt;
  const std::string_view minutes = word.substr(colon + 1);
  const auto minute = minutes.size() == 2 ? numberIn(minutes, 0, 59) : std::nullopt;
  if (!hour || !minute) return false;
  time.hour = *hour;
  time.minute = *minute;
  time.precision = ListedTime::Precision::Minute;
  return true;
}

// The size before the date, or a device's "major, minor" (then no size).
bool readSizeBefore(const std::vector<Word>& words, std::size_t month, ListingEntry& entry) {
  const std::string_view last = words[month - 1].text;
  if (entry.type == EntryType::Other) {
    return allDigits(last) || (month >= 2 && words[month - 2].text.ends_with(','));
  }
  entry.size = decimalValue(last);
  return entry.size.has_value();
}

}  // namespace

ListingLine readUnixListLine(std::string_view line) {
  ListingLine read;
  std::string_view rest = line;
  const std::string_view first = takeWord(rest);
  if (first.empty()) return {LineKind::Skipped, {}};
  if (first == "total" && allDigits(takeWord(rest)) && takeWord(rest).empty()) {
    return {LineKind::Skipped, {}};
  }
  const auto type = typeOfMode(first);
  if (!type) return read;
  read.entry.type = *type;
  // The words up to the date: mode, links, owner, [group,] size, month, day, time or year.
  std::vector<Word> words{{first, first.size()}};
  for (std::size_t i = 0; i < 9 && !rest.empty(); ++i) {
    const std::string_view word = takeWord(rest);
    if (word.empty()) break;
    words.push_back({word, line.size() - rest.size()});
  }
  // The date follows at least the mode, link count, owner and size.
  for (std::size_t month = 4; month + 2 < words.size(); ++month) {
    const auto monthNumber = monthNamed(words[month].text);
    const auto day = numberIn(words[month + 1].text, 1, 31);
    ListedTime time;
    if (!monthNumber || !day || !readTimeOrYear(words[month + 2].text, time)) continue;
    if (!readSizeBefore(words, month, read.entry)) return {};
    time.month = *monthNumber;
    time.day = *day;
    read.entry.modified = time;
    // The name begins one blank after the time or year: blanks after that are its own.
    const std::size_t start = words[month + 2].end + 1;
    if (start >= line.size()) return {};
    std::string_view name = line.substr(start);
    if (read.entry.type == EntryType::Link) {
      const std::size_t arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) {
        read.entry.linkTarget = std::string(name.substr(arrow + 4));
        name = name.substr(0, arrow);
      }
    }
    if (name.empty()) return {};
    if (name == "." || name == "..") return {LineKind::Skipped, {}};
    read.entry.name = std::string(name);
    if (read.entry.type != EntryType::File) read.entry.size.reset();
    read.kind = LineKind::Entry;
    return read;
  }
  return {};
}

}  // namespace pellux
