/*
 * Feeds server reply bytes to a ReplyAssembler in different pieces and checks the lines, codes and
 * progress that come out. One shared table of byte streams is run whole, cut at each inner
 * position and byte by byte through checkPieces, which works out from the piece boundaries which
 * outcome to expect. The same table then runs in FirstOnly scope, where bytes after the first
 * reply must stay available. The remaining tests cover the size cap, NUL bytes, reset and
 * takeReply, and replyCodeValue on its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "ftp/ftp_reply.h"

namespace pellux {
namespace {

struct AssemblyCase {
  std::string name;
  std::string bytes;
  bool complete;  ///< complete once all bytes are fed in any pieces
  /// The lines when complete; for a row that never completes, those of its first reply.
  std::vector<std::string> lines;
  // The three code fields are compared only when the full row completes. Rows that never complete
  // hold zeros here, and checkPieces returns before reading them.
  std::uint16_t code0;
  std::uint16_t code1;
  std::uint16_t codeCount;
  /// Where the first reply alone is complete (0: nowhere before the end). A piece that ends
  /// exactly there completes the call without the second reply.
  std::size_t firstEnd = 0;
  // Number of leading entries in lines that belong to the first reply. It is read only when
  // firstEnd is not 0, and must not exceed lines.size(), since it is added to lines.begin().
  std::size_t firstLineCount = 0;
};

// The table is built on the first call and then shared by reference. A blank after the
// three-character code marks a last line, so "2001 was a good year" stays text and "220" alone
// never ends a reply, while "abc ok" ends one with code 0. A firstEnd counts CR LF too: "150
// Opening" is 11 characters, giving 13.
const std::vector<AssemblyCase>& cases() {
  static const std::vector<AssemblyCase> table = {
      {"single line", "220 Service ready\r\n", true, {"220 Service ready"}, 220, 0, 1},
      {"multi-line",
       "230-Welcome\r\n230-Second line\r\n230 Logged in\r\n",
       true,
       {"230-Welcome", "230-Second line", "230 Logged in"},
       230,
       0,
       1},
      {"multi-line, code with a blank inside a continuation line",
       "220-Hello\r\n 220 not the end\r\n220 End\r\n",
       true,
       {"220-Hello", " 220 not the end", "220 End"},
       220,
       0,
       1},
      {"continuation line beginning with a year is text",
       "211-Status\r\n2001 was a good year\r\n211 End\r\n",
       true,
       {"211-Status", "2001 was a good year", "211 End"},
       211,
       0,
       1},
      {"doubled 150 and 226",
       "150 Opening\r\n226 Done\r\n",
       true,
       {"150 Opening", "226 Done"},
       150,
       226,
       2,
       13,
       1},
      {"multi-line first reply, then a second",
       "150-Opening\r\n150 data\r\n226 Done\r\n",
       true,
       {"150-Opening", "150 data", "226 Done"},
       150,
       226,
       2,
       23,
       2},
      {"second reply multi-line and complete",
       "150 Opening\r\n226-Transfer\r\n226 Done\r\n",
       true,
       {"150 Opening", "226-Transfer", "226 Done"},
       150,
       226,
       2,
       13,
       1},
      {"second reply multi-line, last line missing",
       "150 Opening\r\n226-Transfer\r\n",
       false,
       {"150 Opening"},
       0,
       0,
       0,
       13,
       1},
      {"same code after the end is no second reply",
       "226 Done\r\n226 Again\r\n",
       true,
       {"226 Done", "226 Again"},
       226,
       0,
       1,
       10,
       1},
      {"text line after the end is no second reply",
       "200 OK\r\nhello\r\n",
       true,
       {"200 OK", "hello"},
       200,
       0,
       1,
       8,
       1},
      {"judged only at a line end",
       "230-A\r\n230 B\r\n230-C",
       false,
       {"230-A", "230 B"},
       0,
       0,
       0,
       14,
       2},
      {"bare code never completes", "220\r\n", false, {}, 0, 0, 0},
      {"multi-line without its last line", "230-Welcome\r\n230-More\r\n", false, {}, 0, 0, 0},
      {"year line inside an unfinished reply",
       "211-Status\r\n2001 was a good year\r\n",
       false,
       {},
       0,
       0,
       0},
      {"code that is not a number", "abc ok\r\n", true, {"abc ok"}, 0, 0, 1},
  };
  return table;
}

/// Feeds the pieces in order and checks the outcome the row predicts for these boundaries.
void checkPieces(const AssemblyCase& row, const std::vector<std::string>& pieces) {
  ReplyAssembler assembler;
  std::size_t fed = 0;
  ReplyProgress progress = ReplyProgress::NeedMore;
  for (const std::string& piece : pieces) {
    progress = assembler.feed(piece);
    fed += piece.size();
    // Feeding stops at the first result other than NeedMore, so fed tells after which piece the
    // assembler made its decision.
    if (progress != ReplyProgress::NeedMore) break;
  }
  // Running totals of the piece sizes: pieces of 13 and 10 bytes give boundaries 13 and 23. A row
  // whose firstEnd is 13 is then expected to stop after its first piece.
  std::vector<std::size_t> boundaries(pieces.size());
  std::transform_inclusive_scan(pieces.begin(), pieces.end(), boundaries.begin(), std::plus<>{},
                                [](const std::string& p) { return p.size(); });
  // A firstEnd of 0 has to be ruled out first, as it means that no earlier end exists.
  const bool stopsAtFirst = row.firstEnd != 0 && std::find(boundaries.begin(), boundaries.end(),
                                                           row.firstEnd) != boundaries.end();
  if (stopsAtFirst) {
    ASSERT_EQ(progress, ReplyProgress::Complete);
    // Guards against completion before the last line of the first reply has ended.
    EXPECT_EQ(fed, row.firstEnd);
    const FtpReply& reply = assembler.reply();
    EXPECT_TRUE(reply.valid);
    EXPECT_EQ(reply.lines,
              std::vector<std::string>(row.lines.begin(), row.lines.begin() + row.firstLineCount))
        << "(first reply alone)";
    EXPECT_EQ(reply.codeCount, 1);
    EXPECT_EQ(reply.codes[1], 0);
    return;
  }
  // Also reached by "230-A", "230 B", "230-C" fed whole: the first reply has ended, but the open
  // third line keeps the assembler waiting.
  if (!row.complete) {
    EXPECT_EQ(progress, ReplyProgress::NeedMore);
    EXPECT_FALSE(assembler.reply().valid);
    return;
  }
  ASSERT_EQ(progress, ReplyProgress::Complete);
  // Catches early completion. With "150 Opening" and "226 Done" cut at 14, the first piece ends in
  // a lone "2", so the assembler must wait for the rest of that line, and fed must reach 23.
  EXPECT_EQ(fed, row.bytes.size());
  const FtpReply& reply = assembler.reply();
  EXPECT_TRUE(reply.valid);
  EXPECT_EQ(reply.lines, row.lines);
  EXPECT_EQ(reply.codes[0], row.code0);
  EXPECT_EQ(reply.codes[1], row.code1);
  EXPECT_EQ(reply.codes[2], 0);
  EXPECT_EQ(reply.codeCount, row.codeCount);
}

TEST(ReplyAssembler, FedWhole) {
  for (const AssemblyCase& row : cases()) {
    SCOPED_TRACE(row.name);
    checkPieces(row, {row.bytes});
  }
}

TEST(ReplyAssembler, CutAtEveryBytePosition) {
  for (const AssemblyCase& row : cases()) {
    // Starting at 1 and stopping before the size keeps both pieces non-empty; the uncut stream is
    // covered by FedWhole.
    for (std::size_t cut = 1; cut < row.bytes.size(); ++cut) {
      SCOPED_TRACE(row.name + " cut at " + std::to_string(cut));
      checkPieces(row, {row.bytes.substr(0, cut), row.bytes.substr(cut)});
    }
  }
}

TEST(ReplyAssembler, OneByteAtATime) {
  for (const AssemblyCase& row : cases()) {
    SCOPED_TRACE(row.name + " one byte at a time");
    // Single bytes make each position a boundary, so a row with a firstEnd takes the first-reply
    // branch of checkPieces here.
    std::vector<std::string> pieces;
    for (char c : row.bytes) pieces.emplace_back(1, c);
    checkPieces(row, pieces);
  }
}

// Replies to commands sent together arrive back to back: read alone, each reply ends at its
// own last line, and what follows is left for the next one, however the bytes were cut.
TEST(ReplyAssembler, FirstOnlyEndsAtTheFirstReplyAndLeavesTheRest) {
  for (const AssemblyCase& row : cases()) {
    // A row marked incomplete can still complete in this scope: "150 Opening" followed by an
    // unfinished 226 reply ends at byte 13.
    const bool firstCompletes = row.firstEnd != 0 || row.complete;
    const std::size_t firstEnd = row.firstEnd != 0 ? row.firstEnd : row.bytes.size();
    const std::vector<std::string> firstLines =
        row.firstEnd != 0
            ? std::vector<std::string>(row.lines.begin(), row.lines.begin() + row.firstLineCount)
            : row.lines;
    for (std::size_t cut = 0; cut < row.bytes.size(); ++cut) {
      SCOPED_TRACE(row.name + " cut at " + std::to_string(cut));
      ReplyAssembler assembler(ReplyScope::FirstOnly);
      // Cut 0 stands for the uncut stream, which avoids feeding an empty first piece.
      const std::vector<std::string> pieces =
          cut == 0 ? std::vector<std::string>{row.bytes}
                   : std::vector<std::string>{row.bytes.substr(0, cut), row.bytes.substr(cut)};
      ReplyProgress progress = ReplyProgress::NeedMore;
      std::string unfed;
      for (const std::string& piece : pieces) {
        // Pieces that come after completion are collected instead of fed, as a caller would leave
        // them for the next reply.
        if (progress == ReplyProgress::NeedMore) {
          progress = assembler.feed(piece);
        } else {
          unfed += piece;
        }
      }
      if (!firstCompletes) {
        EXPECT_EQ(progress, ReplyProgress::NeedMore);
        continue;
      }
      ASSERT_EQ(progress, ReplyProgress::Complete);
      // The remainder may be split between the assembler and the unfed pieces. For the 150 and 226
      // row, cut 15 leaves "22" in rest() and "6 Done" with its CR LF in unfed; together they must
      // equal everything from byte 13.
      EXPECT_EQ(std::string(assembler.rest()) + unfed, row.bytes.substr(firstEnd));
      const FtpReply reply = assembler.takeReply();
      EXPECT_TRUE(reply.valid);
      EXPECT_EQ(reply.lines, firstLines);
      EXPECT_EQ(reply.codeCount, 1);
      EXPECT_EQ(reply.codes[1], 0);
    }
  }
}

/// A multi-line reply of exactly the given size: a padded "230-" line, 100-byte filler lines
/// and "230 End".
std::string replyOfSize(std::size_t size) {
  const std::string last = "230 End\r\n";
  // The subtraction is unsigned, so size must be at least 15, the 9 bytes of the last line plus
  // these 6.
  const std::size_t body = size - last.size() - 6;  // 6: "230-" and CR LF of the first line
  const std::size_t fillers = body / 100;
  // The first line absorbs what does not divide into hundreds. For size 300, body is 285: two
  // fillers and 85 padding characters, so 91 + 200 + 9 = 300.
  std::string text = "230-" + std::string(body - fillers * 100, 'x') + "\r\n";
  for (std::size_t i = 0; i < fillers; ++i) text += std::string(98, 'y') + "\r\n";
  return text + last;
}

TEST(ReplyAssembler, LongestReplyFitsAndOneMoreByteIsTooLong) {
  const std::string longest = replyOfSize(kReplyTextMax);
  ASSERT_EQ(longest.size(), kReplyTextMax);
  ReplyAssembler assembler;
  ReplyProgress progress = ReplyProgress::NeedMore;
  // The blocks need not divide the text evenly, because substr shortens the last one.
  for (std::size_t at = 0; at < longest.size(); at += 10240) {
    progress = assembler.feed(std::string_view(longest).substr(at, 10240));
  }
  EXPECT_EQ(progress, ReplyProgress::Complete);
  EXPECT_EQ(assembler.reply().lines.back(), "230 End");

  const std::string tooLong = replyOfSize(kReplyTextMax + 1);
  ASSERT_EQ(tooLong.size(), kReplyTextMax + 1);
  assembler.reset();
  progress = ReplyProgress::NeedMore;
  std::size_t at = 0;
  // The step is added before the condition is tested again, so at ends up past the last block fed.
  // It reaches the full size only if no earlier block was refused.
  for (; at < tooLong.size() && progress == ReplyProgress::NeedMore; at += 10240) {
    progress = assembler.feed(std::string_view(tooLong).substr(at, 10240));
  }
  EXPECT_EQ(progress, ReplyProgress::TooLong);
  EXPECT_GE(at, tooLong.size()) << "only the block that crosses the limit is refused";
  EXPECT_FALSE(assembler.reply().valid);
  // Even a well-formed last line cannot revive the reply; the state lasts until reset().
  EXPECT_EQ(assembler.feed("230 End\r\n"), ReplyProgress::TooLong) << "stays too long";
}

// "220 hello\0world\r\n": taking the NUL as the end of the block lost the CR LF after it.
TEST(ReplyAssembler, NulBytesAreDroppedAndTheRestOfTheBlockKept) {
  ReplyAssembler assembler;
  // The 18 bytes are 17 of text plus the literal's own terminator, so a NUL after the final LF is
  // covered as well.
  EXPECT_EQ(assembler.feed(std::string_view("220 hello\0world\r\n", 18)), ReplyProgress::Complete);
  EXPECT_EQ(assembler.reply().lines, std::vector<std::string>{"220 helloworld"});
  assembler.reset();
  // The literal is split because "\0" directly followed by "230" would be read as the octal escape
  // \023. The length is 7 + 2 + 7 = 16.
  EXPECT_EQ(assembler.feed(std::string_view("230-A\r\n\0\0"
                                            "230 B\r\n",
                                            16)),
            ReplyProgress::Complete);
  EXPECT_EQ(assembler.reply().lines, (std::vector<std::string>{"230-A", "230 B"}));
}

// An over-long first line: its code still counts, so the caller can read the rest of it off
// instead of taking it for the next reply.
TEST(ReplyAssembler, AFirstLinePastTheCapStillNamesItsCode) {
  for (const std::string start : {"220 ", "220-"}) {
    SCOPED_TRACE(start);
    ReplyAssembler assembler;
    // The 4 bytes of start plus the filler hit the cap exactly, which is still allowed; the next
    // piece exceeds it.
    EXPECT_EQ(assembler.feed(start + std::string(kReplyTextMax - 4, 'x')), ReplyProgress::NeedMore);
    EXPECT_EQ(assembler.feed("xx"), ReplyProgress::TooLong);
    EXPECT_EQ(assembler.reply().codes[0], 220);
    EXPECT_FALSE(assembler.reply().valid);
    // A blank after the code means the over-long line is itself the last one, while a hyphen means
    // that more lines follow.
    EXPECT_EQ(assembler.inLastLine(), start == "220 ");
  }
}

TEST(ReplyAssembler, ResetStartsAFreshReply) {
  ReplyAssembler assembler;
  EXPECT_EQ(assembler.feed("230-Welcome\r\n"), ReplyProgress::NeedMore);
  assembler.reset();
  // Without the reset this would be a continuation line of the open 230 reply and the result would
  // be NeedMore.
  EXPECT_EQ(assembler.feed("220 Ready\r\n"), ReplyProgress::Complete);
  EXPECT_EQ(assembler.reply().lines, std::vector<std::string>{"220 Ready"});
  const FtpReply taken = assembler.takeReply();
  EXPECT_EQ(taken.codes[0], 220);
  EXPECT_TRUE(taken.valid);
  // takeReply() hands the reply over and leaves an empty, invalid one behind.
  EXPECT_FALSE(assembler.reply().valid);
  EXPECT_TRUE(assembler.reply().lines.empty());
}

// Reading stops at the first non-digit, so "22x" gives 22, and a leading blank or sign gives 0. A
// result of 0 therefore does not tell "000" from text without a code.
TEST(ReplyCodeValue, LeadingDigitsOfTheFirstThreeCharacters) {
  const std::vector<std::pair<std::string_view, int>> table = {
      {"220", 220}, {"2201", 220}, {"22x", 22}, {"x22", 0}, {"-12", 0},
      {" 22", 0},   {"", 0},       {"000", 0},  {"099", 99}};
  for (const auto& [text, value] : table) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(replyCodeValue(text), value);
  }
}

}  // namespace
}  // namespace pellux
