/*
 * Parses a LIST line in the DOS/IIS form, and picks the reader for a LIST line whose form is not
 * yet known. Date, time and size or <DIR> are taken off the front one word at a time, and what
 * remains is the name. When a helper cannot read its word, parsing stops and the result keeps its
 * default kind, Unreadable. Nothing is kept between calls.
 */
#include "core/text.h"
#include "ftp/listing.h"
#include "ftp/listing_fields.h"

namespace pellux {
namespace {

using namespace listing_fields;

// "01-05-27" or "01-05-2027": month, day, year; two-digit years 70 to 99 are 19xx, the others
// 20xx.
bool readDosDate(std::string_view word, ListedTime& time) {
  // The length is checked first because the fixed positions read below exist only in a word of 8
  // or 10 characters.
  if (word.size() != 8 && word.size() != 10) return false;
  if (word[2] != '-' || word[5] != '-') return false;
  const auto month = numberIn(word.substr(0, 2), 1, 12);
  const auto day = numberIn(word.substr(3, 2), 1, 31);
  const std::string_view yearText = word.substr(6);
  auto year = numberIn(yearText, 0, 9999);
  if (!month || !day || !year) return false;
  if (yearText.size() == 2) *year += *year >= 70 ? 1900 : 2000;
  // Refuses a four-digit year such as "0099"; a two-digit year is at least 1970 by now.
  if (*year < 1900) return false;
  time.year = *year;
  time.month = *month;
  time.day = *day;
  return true;
}

// "02:21PM", "12:05AM" or "14:21".
bool readDosTime(std::string_view word, ListedTime& time) {
  bool pm = false;
  bool twelveHour = false;
  if (word.size() > 2 && (word.ends_with("AM") || word.ends_with("PM") || word.ends_with("am") ||
                          word.ends_with("pm"))) {
    pm = word[word.size() - 2] == 'P' || word[word.size() - 2] == 'p';
    twelveHour = true;
    word.remove_suffix(2);
  }
  const std::size_t colon = word.find(':');
  // At most two hour digits and exactly two minute digits: "9:05" passes, "9:5" does not.
  if (colon == std::string_view::npos || colon > 2 || word.size() - colon != 3) return false;
  auto hour = numberIn(word.substr(0, colon), twelveHour ? 1 : 0, twelveHour ? 12 : 23);
  const auto minute = numberIn(word.substr(colon + 1), 0, 59);
  if (!hour || !minute) return false;
  // The remainder turns 12 into 0 before the afternoon's 12 is added: "12:05AM" gives hour 0,
  // "12:05PM" 12 and "02:21PM" 14.
  if (twelveHour) *hour = *hour % 12 + (pm ? 12 : 0);
  time.hour = *hour;
  time.minute = *minute;
  time.precision = ListedTime::Precision::Minute;
  return true;
}

// "1234", "1,234,567" or "1.234.567": groups of three digits after the first.
std::optional<std::uint64_t> readDosSize(std::string_view word) {
  if (allDigits(word)) return decimalValue(word);
  const std::size_t first = word.find_first_of(",.");
  if (first == 0 || first > 3) return std::nullopt;
  const char separator = word[first];
  std::string digits(word.substr(0, first));
  // Each step covers one separator and three digits. "1,234,567" is checked at offsets 1 and 5 and
  // ends at 9, its length; "1,234.567" fails at 5, where the separator changes.
  for (std::size_t at = first; at < word.size(); at += 4) {
    if (word[at] != separator || at + 4 > word.size()) return std::nullopt;
    const std::string_view group = word.substr(at + 1, 3);
    if (!allDigits(group)) return std::nullopt;
    digits += group;
  }
  return decimalValue(digits);
}

}  // namespace

ListingLine readDosListLine(std::string_view line) {
  ListingLine read;
  std::string_view rest = line;
  ListedTime time;
  time.precision = ListedTime::Precision::Minute;
  if (!readDosDate(takeWord(rest), time) || !readDosTime(takeWord(rest), time)) return read;
  const std::string_view sizeOrDirectory = takeWord(rest);
  if (sizeOrDirectory == "<DIR>") {
    read.entry.type = EntryType::Directory;
  } else {
    read.entry.size = readDosSize(sizeOrDirectory);
    if (!read.entry.size) return read;
  }
  // The name follows the blanks that pad the column.
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) return read;
  if (rest == "." || rest == "..") return {LineKind::Skipped, {}};
  read.entry.name = std::string(rest);
  read.entry.modified = time;
  read.kind = LineKind::Entry;
  return read;
}

ListingLine readListLine(std::string_view line) {
  // The DOS form begins with its date's digits; no Unix mode does.
  const std::size_t start = line.find_first_not_of(" \t");
  // A line of blanks only has no start and goes to the Unix reader, which skips it.
  if (start != std::string_view::npos && isDigit(line[start])) return readDosListLine(line);
  return readUnixListLine(line);
}

}  // namespace pellux
