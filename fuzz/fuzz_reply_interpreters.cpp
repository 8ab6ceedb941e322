// The interpreters of MDTM, SIZE, STAT and PWD replies. Any line: the fields stay in their
// ranges and the results are pieces of the line. Replies built from the input's numbers and
// text must give exactly those numbers and that directory.
#include "core/text.h"
#include "ftp/reply_parsers.h"
#include "fuzz_support.h"

namespace {

/// A name as a 257 reply quotes it: every quote doubled.
std::string doubledQuotes(std::string_view name) {
  // Other characters, control bytes included, pass through unchanged: a"b becomes a""b, and an
  // empty name stays empty.
  std::string doubled;
  for (const char c : name) {
    doubled += c;
    if (c == '"') doubled += '"';
  }
  return doubled;
}

using pellux::fuzz::check;

// Pads by one zero at most, so 7 gives "07"; the value must lie in 0 to 99 for the result to be
// two characters.
std::string twoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

void checkAnyLine(std::string_view line) {
  if (const auto fields = pellux::parseMdtmReply(line)) {
    check(fields->year >= 1 && fields->year <= 9999, "a year of four digits, not 0");
    check(fields->month >= 1 && fields->month <= 99 && fields->day >= 1 && fields->day <= 99,
          "month and day of two digits, not 0");
    for (const int field : {fields->hour, fields->minute, fields->second}) {
      check(field >= 0 && field <= 99, "time fields of two digits");
    }
  }
  // An empty directory passes the next check on any line, since an empty string is found at
  // position 0.
  const std::string directory = pellux::parsePwdReply(line);
  // With its quotes doubled again, a quoted directory stands in the line as it was sent.
  check(line.find(doubledQuotes(directory)) != std::string_view::npos ||
            line.find(directory) != std::string_view::npos,
        "the directory is a piece of the line");
  if (const auto size = pellux::parseSizeReply(line)) {
    check(line.find(' ') != std::string_view::npos, "a size follows a blank");
    // Zero is exempt from the search, so the parser may return it without the line spelling it
    // out. Leading zeros do no harm: "007" still contains "7".
    if (*size != 0)
      check(line.find(pellux::decimal(*size)) != std::string_view::npos,
            "the size is written in the line");
  }
  if (const auto size = pellux::parseStatListingSize(line)) {
    if (*size != 0)
      check(line.find(pellux::decimal(*size)) != std::string_view::npos,
            "the listed size is written in the line");
  }
}

// Takes the reader by value and consumes 15 bytes in declaration order: two for the year, five for
// the other time fields, eight for the size. Exhausted input reads as zeros, so an empty input
// still tests year 1, January 1, 00:00:00 and size 0.
void checkBuilt(pellux::fuzz::InputBytes input) {
  const int year = 1 + input.word() % 9999;
  const int month = 1 + input.byte() % 12;
  // The day ignores the month, so February 31 occurs: the parser has to return the fields as
  // written, without checking the calendar.
  const int day = 1 + input.byte() % 31;
  const int hour = input.byte() % 24;
  const int minute = input.byte() % 60;
  const int second = input.byte() % 60;
  const std::uint64_t size = input.quad();
  // Year 7 becomes "0007". The range 1 to 9999 keeps the subtraction from wrapping below zero.
  const std::string yearText =
      std::string(4 - std::to_string(year).size(), '0') + std::to_string(year);
  const std::string stamp = yearText + twoDigits(month) + twoDigits(day) + twoDigits(hour) +
                            twoDigits(minute) + twoDigits(second);
  // As many fives as payload bytes remain, up to three; two bytes give ".55" after the stamp, none
  // gives no dot. rest() consumes nothing, so the same bytes also form the name below.
  const std::string fraction(input.rest().substr(0, 3).size(), '5');
  const auto fields =
      pellux::parseMdtmReply("213 " + stamp + (fraction.empty() ? "" : "." + fraction));
  check(fields && fields->year == year && fields->month == month && fields->day == day &&
            fields->hour == hour && fields->minute == minute && fields->second == second,
        "an MDTM time stamp gives its fields");

  const auto sized = pellux::parseSizeReply("213 " + pellux::decimal(size));
  check(sized && *sized == size, "a SIZE reply gives its number");
  // The link count, day, time and blanks in the name are decoys around the size, which stands just
  // before the month.
  const std::string listing =
      "-rw-r--r--   1 owner    group " + pellux::decimal(size) + " Mar  4 05:06 name with blanks";
  const auto listed = pellux::parseStatListingSize(listing);
  check(listed && *listed == size, "a STAT listing line gives its size");

  const std::string name(input.rest());
  check(
      pellux::parsePwdReply("257 \"" + doubledQuotes(name) + "\" is the current directory") == name,
      "a PWD reply gives the quoted directory, a doubled quote standing for one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkAnyLine(std::string_view(reinterpret_cast<const char*>(data), size));
  checkBuilt(pellux::fuzz::InputBytes(data, size));
  return 0;
}
