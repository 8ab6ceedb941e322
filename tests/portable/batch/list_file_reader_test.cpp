// The shared line reader of command files, list files and command lists.
#include "batch/list_file_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "batch_fixture.h"

namespace pellux {
namespace {

// Most tests write bytes to a scratch file and let readAll collect lines until the reader answers
// End or Error; ReadOutcome carries the lines, that last answer and the error number. The tests on
// missing files, directories and reopening drive a reader directly. Default options drop blank
// lines, comments and indents and allow 1022 characters a line, while kUntrimmed keeps every line
// and allows 1023. Error together with number 0 means that a line was too long; a failed system
// call gives its own number.
struct ReadOutcome {
  std::vector<std::string> lines;
  ListFileReader::Next last = ListFileReader::Next::End;  ///< End or Error
  int error = 0;
};

class ListFileReading : public testing::ScratchTest {
 protected:
  ReadOutcome readAll(const std::string& bytes, ListFileReader::Options options = {}) {
    ListFileReader reader(options);
    ReadOutcome outcome;
    // Each call rewrites list.txt from the start, so a test can call readAll repeatedly without
    // bytes left from the call before.
    if (!reader.open(file("list.txt", bytes))) {
      ADD_FAILURE() << "cannot open";
      return outcome;
    }
    std::string line;
    // The answer is stored before it is compared, so after the loop it holds the End or Error that
    // stopped it.
    while ((outcome.last = reader.next(line)) == ListFileReader::Next::Line) {
      outcome.lines.push_back(line);
    }
    outcome.error = reader.error();
    // Reading has ended: a further call gives the same answer.
    EXPECT_EQ(reader.next(line), outcome.last);
    return outcome;
  }
};

// The first value is the longest line allowed; false turns off the trimming and the skipping of
// blank and comment lines.
constexpr ListFileReader::Options kUntrimmed{1023, false};
using Next = ListFileReader::Next;
using Lines = std::vector<std::string>;

TEST_F(ListFileReading, TheListFileFormat) {
  const struct {
    std::string name;
    std::string bytes;
    Lines lines;
  } rows[] = {
      {"list file", "  # comment\n\na.txt\nb.txt=c.txt\nd.txt", {"a.txt", "b.txt=c.txt", "d.txt"}},
      {"indent and trailing blanks", " \t x = y \n\t\n", {"x = y "}},
      {"CR only before the line end", "a\r\nb\r\r\nc\rd\ne\r", {"a", "b\r", "c\rd", "e"}},
      {"hash after text", "a#b\n #c\n", {"a#b"}},
      {"empty file", "", {}},
      {"only line ends", "\n\r\n\n", {}},
      {"blank last line", "a\n  ", {"a"}},
  };
  // Just one CR goes with a line end: "b\r\r\n" gives "b\r", and the CR inside "c\rd" stays. A
  // single CR at the end of the file is dropped as well, so "e\r" gives "e".
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ReadOutcome outcome = readAll(row.bytes);
    EXPECT_EQ(outcome.lines, row.lines);
    EXPECT_EQ(outcome.last, Next::End);
  }
}

TEST_F(ListFileReading, TheUntrimmedModeKeepsEveryLine) {
  const ReadOutcome outcome = readAll("  # x\n\n  a\r\n#b\n\r\n", kUntrimmed);
  EXPECT_EQ(outcome.lines, (Lines{"  # x", "", "  a", "#b", ""}));
  EXPECT_EQ(outcome.last, Next::End);
  EXPECT_EQ(readAll("", kUntrimmed).lines, Lines{});
  // A lone line end makes one empty line, while an empty file has none; the final line end does
  // not start another line.
  EXPECT_EQ(readAll("\n", kUntrimmed).lines, Lines{""});
}

TEST_F(ListFileReading, LinesLongerThanTheLimitEndReadingWithAnError) {
  const std::string fits(1022, 'a');
  const std::string over(1023, 'b');
  const struct {
    std::string name;
    std::string bytes;
    ListFileReader::Options options;
    Lines lines;
    Next last;
  } rows[] = {
      {"1022 with LF", "x\n" + fits + "\ny\n", {}, {"x", fits, "y"}, Next::End},
      {"1022 with CR LF", fits + "\r\n", {}, {fits}, Next::End},
      {"1022 and CR at the end", fits + "\r", {}, {fits}, Next::End},
      {"1022 at the end", "x\n" + fits, {}, {"x", fits}, Next::End},
      {"1023", "x\n" + over + "\ny\n", {}, {"x"}, Next::Error},
      {"1023 with CR LF", over + "\r\ny\n", {}, {}, Next::Error},
      {"1023 at the end", "x\n" + over, {}, {"x"}, Next::Error},
      {"1022 and two CR", fits + "\r\r\n", {}, {}, Next::Error},
      {"indent counts", " " + fits + "\n", {}, {}, Next::Error},
      {"a long comment too", "#" + over + "\ny\n", {}, {}, Next::Error},
      {"1023 allowed", over + "\r\n" + over, kUntrimmed, {over, over}, Next::End},
      {"1024 over 1023", std::string(1024, 'c') + "\n", kUntrimmed, {}, Next::Error},
  };
  // Length is measured before trimming, so one blank before 1022 characters is already too much
  // and a long comment fails too. The CR of a CR LF is free, but a second CR counts: 1022 + 1 =
  // 1023.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ReadOutcome outcome = readAll(row.bytes, row.options);
    EXPECT_EQ(outcome.lines, row.lines);
    EXPECT_EQ(outcome.last, row.last);
    EXPECT_EQ(outcome.error, 0);
  }
}

TEST_F(ListFileReading, AnEndlessLineFailsWithoutReadingItWhole) {
  // The line is 20 MiB long, and the "b" behind it must not appear: reading does not resume after
  // an overlong line.
  const ReadOutcome outcome = readAll("a\n" + std::string(20 * 1024 * 1024, 'x') + "\nb\n");
  EXPECT_EQ(outcome.lines, Lines{"a"});
  EXPECT_EQ(outcome.last, Next::Error);
}

TEST_F(ListFileReading, LinesAcrossBlockBoundariesAreWhole) {
  // Lengths of 0 to 1022 with mixed line ends, far more than one read block.
  Lines expected;
  std::string bytes;
  for (int i = 0; i < 20000; ++i) {
    // The leading "n" keeps each line from being blank, which would be skipped. Lengths run from 1
    // to 1000, below the limit: i = 27 gives 999 + 1.
    const std::string line =
        "n" + std::string(static_cast<std::size_t>(i * 37 % 1000), 'a' + i % 26);
    expected.push_back(line);
    bytes += line + (i % 3 == 0 ? "\r\n" : "\n");
  }
  const ReadOutcome outcome = readAll(bytes);
  EXPECT_EQ(outcome.last, Next::End);
  ASSERT_EQ(outcome.lines.size(), expected.size());
  // A plain truth check keeps a failure from printing the long lines.
  EXPECT_TRUE(outcome.lines == expected);
}

TEST_F(ListFileReading, AMissingFileCannotBeOpened) {
  ListFileReader reader;
  EXPECT_FALSE(reader.open(pathOf("missing.txt")));
  EXPECT_EQ(reader.error(), ENOENT);
  std::string line;
  // Without an open file the answer is Error and not End, so a failed open cannot pass for an
  // empty file.
  EXPECT_EQ(reader.next(line), Next::Error);
}

TEST_F(ListFileReading, AnInputErrorEndsReadingWithTheErrorNumber) {
  // A directory opens for reading on Linux, but reading it fails.
  ListFileReader reader;
  ASSERT_TRUE(reader.open(dir_.string()));
  std::string line;
  EXPECT_EQ(reader.next(line), Next::Error);
  EXPECT_EQ(reader.error(), EISDIR);
  EXPECT_EQ(reader.next(line), Next::Error);
}

TEST_F(ListFileReading, AReaderCanBeOpenedAgain) {
  ListFileReader reader;
  // 2000 characters exceed the limit and leave the reader in its failed state, which the second
  // open must clear.
  ASSERT_TRUE(reader.open(file("one.txt", std::string(2000, 'q'))));
  std::string line;
  EXPECT_EQ(reader.next(line), Next::Error);
  ASSERT_TRUE(reader.open(file("two.txt", "ok\n")));
  EXPECT_EQ(reader.next(line), Next::Line);
  EXPECT_EQ(line, "ok");
  EXPECT_EQ(reader.next(line), Next::End);
}

}  // namespace
}  // namespace pellux
