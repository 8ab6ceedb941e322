/*
 * Checks the parsers that pull one value out of a single reply line: a modification time, a
 * directory or a file size. Each test walks a table of lines and expected results. The time and
 * size parsers report failure as std::nullopt, while the directory parser falls back to the line
 * it was given.
 */
#include "ftp/reply_parsers.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pellux {
namespace {

// Year, month and day must be present and non-zero, but missing or unreadable time parts become 0:
// "2001091512" gives 12:00:00. Digits or a fraction after the seconds are ignored.
TEST(ParseMdtmReply, FieldsByPosition) {
  struct Row {
    std::string_view line;
    std::optional<MdtmFields> fields;
  };
  const std::vector<Row> table = {
      {"213 20010915123456", MdtmFields{2001, 9, 15, 12, 34, 56}},
      {"213 20010915123456.789", MdtmFields{2001, 9, 15, 12, 34, 56}},
      {"213 20010915123456789", MdtmFields{2001, 9, 15, 12, 34, 56}},
      {"213 2001091512", MdtmFields{2001, 9, 15, 12, 0, 0}},
      {"213 20011345250000", MdtmFields{2001, 13, 45, 25, 0, 0}},  // no range check
      {"213 20010915 23456",
       MdtmFields{2001, 9, 15, 0, 34, 56}},  // " 2" does not begin with a digit
      {"213 00000000000000", std::nullopt},
      {"213 20010015123456", std::nullopt},
      {"213 20010900123456", std::nullopt},
      {"213 2001x915123456", std::nullopt},
      {"213 200109", std::nullopt},
      {"213 ", std::nullopt},
      {"213", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(std::string(row.line));
    const auto fields = parseMdtmReply(row.line);
    // Stops the test on a mismatch, so that row.fields is known to hold a value whenever fields
    // does.
    ASSERT_EQ(fields.has_value(), row.fields.has_value());
    if (!fields) continue;
    EXPECT_EQ(fields->year, row.fields->year);
    EXPECT_EQ(fields->month, row.fields->month);
    EXPECT_EQ(fields->day, row.fields->day);
    EXPECT_EQ(fields->hour, row.fields->hour);
    EXPECT_EQ(fields->minute, row.fields->minute);
    EXPECT_EQ(fields->second, row.fields->second);
  }
}

// Inside the quotes a doubled quote stands for one. Six quotes are the outer two around two pairs,
// giving two quote characters; with seven, the pairs use up all that follow the opening one,
// nothing closes the name, and the whole line comes back.
TEST(ParsePwdReply, QuoteRules) {
  const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {"257 \"/home/user\" is current directory.", "/home/user"},
      {"257 Current directory is \"/srv/ftp\" now", "/srv/ftp"},
      {"257 \"\"", ""},
      {"257 \"a\"\"b\" doubled quote", "a\"b"},
      {"257 \"\"\"\"\"\"", "\"\""},
      {"257 \"\"\"\"\"\"\"", "257 \"\"\"\"\"\"\""},
      {"257 \"/a\"\"b", "257 \"/a\"\"b"},
      {"257 /home/user", "257 /home/user"},
      {"257 \"/unterminated", "257 \"/unterminated"},
      {"257", "257"},
  };
  for (const auto& [line, directory] : table) {
    SCOPED_TRACE(std::string(line));
    EXPECT_EQ(parsePwdReply(line), directory);
  }
}

// Further blanks are skipped and reading ends at the first non-digit. A lone "0" is a real size,
// but "00" is rejected. One above the 64-bit maximum gives std::nullopt instead of wrapping.
TEST(ParseSizeReply, TextAfterTheFirstBlank) {
  const std::vector<std::pair<std::string_view, std::optional<std::uint64_t>>> table = {
      {"213 0", 0},
      {"213 1234567", 1234567},
      {"213 3221225472", 3221225472ULL},
      {"213 5000000000", 5000000000ULL},
      {"213 18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"213 18446744073709551616", std::nullopt},
      {"213 12abc", 12},
      {"213  77", 77},
      {"213 00", std::nullopt},
      {"213 -5", std::nullopt},
      {"213 abc", std::nullopt},
      {"213 ", std::nullopt},
      {"213", std::nullopt},
  };
  for (const auto& [line, size] : table) {
    SCOPED_TRACE(std::string(line));
    EXPECT_EQ(parseSizeReply(line), size);
  }
}

// Leading blanks and runs of blanks do not count as words, and the fifth word may end the line.
// Four words, or a fifth that is no number, give std::nullopt.
TEST(ParseStatListingSize, FifthWord) {
  const std::vector<std::pair<std::string_view, std::optional<std::uint64_t>>> table = {
      {"-rw-r--r--   1 owner group 12345 Sep 15 12:34 name", 12345},
      {"   -rw-r--r-- 1 owner group 0 Sep 15 12:34 empty", 0},
      {"-rw-r--r-- 1 owner group 3221225472 Sep 15 12:34 big", 3221225472ULL},
      {"-rw-r--r-- 1 owner group 42", 42},
      {"-rw-r--r-- 1 owner group", std::nullopt},
      {"-rw-r--r-- 1 owner group size Sep 15 name", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, size] : table) {
    SCOPED_TRACE(std::string(line));
    EXPECT_EQ(parseStatListingSize(line), size);
  }
}

}  // namespace
}  // namespace pellux
