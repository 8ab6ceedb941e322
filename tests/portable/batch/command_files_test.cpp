// Loading command files at the end of the queue (appcmd) and behind the running command (cmd).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "batch_fixture.h"
#include "report/failure_cause.h"

namespace pellux {
namespace {

// Command files are created in the scratch directory and loaded with appendFromFile, at the end of
// the queue, or insertFromFile, behind the slot chosen by setPosition. The results are read from
// the queue's renderings, the added and rejected counts, standard output and the session log.
// Tests that check the log call startLogging first and look only at the text beyond the length it
// returns. A refused line is reported and the load goes on, while a failed read ends the load and
// keeps the commands already taken.
class CommandFiles : public testing::QueueTest {
 protected:
  /// The renderings of the queue from slot `from` on.
  std::vector<std::string> renderings(std::uint32_t from = 0) const {
    std::vector<std::string> texts;
    for (std::uint32_t i = from; i < queue_.count(); ++i) {
      // A released slot keeps its index but at() gives null for it; the placeholder keeps the
      // other texts at their slot numbers.
      texts.push_back(queue_.at(i) ? renderCommand(*queue_.at(i)) : "(released)");
    }
    return texts;
  }
  /// Parses each "keyword:value" text onto the queue.
  void queueCommands(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      const std::size_t colon = text.find(':');
      // Each text needs a colon: without one, npos + 1 wraps to 0 and the whole text would be
      // passed both as keyword and as value. A refused text ends this helper only, and the calling
      // test runs on.
      ASSERT_TRUE(queue_.parseCommand(text.substr(0, colon), text.substr(colon + 1)));
    }
  }

  // Starts at a value no test expects, so a check for 0 proves that the load set the count itself.
  std::uint32_t rejected_ = 99;
};

TEST_F(CommandFiles, CommentsAndBlankLinesAreSkippedAndIndentRemoved) {
  const std::string name = file("a.cmd", "# comment\n\n  get:a.txt\n\t!put:b.txt\n   \n  #x\n");
  testing::CapturedStdout out;
  EXPECT_TRUE(queue_.appendFromFile(name, rejected_));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(rejected_, 0u);
  EXPECT_EQ(queue_.added(), 2);
  EXPECT_EQ(renderings(), (std::vector<std::string>{"get:a.txt", "!put:b.txt"}));
  EXPECT_TRUE(queue_.at(1)->critical);
}

TEST_F(CommandFiles, CrLfLineEndsLoadTheSameCommands) {
  const std::string lf = "cwd:/pub\nget:a=b\nnolog\nsleep:5";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The LF text ends without a line end, while this copy closes its last line, so both endings of
  // a file are covered.
  crlf += "\r\n";
  EXPECT_TRUE(queue_.appendFromFile(file("lf.cmd", lf), rejected_));
  const std::vector<std::string> fromLf = renderings();
  EXPECT_TRUE(queue_.appendFromFile(file("crlf.cmd", crlf), rejected_));
  // The first load filled slots 0 to 3, so the second load's commands begin at slot 4.
  EXPECT_EQ(renderings(4), fromLf);
  EXPECT_EQ(fromLf, (std::vector<std::string>{"cwd:/pub", "get:a=b", "nolog", "sleep:5"}));
  // "nolog" has no kind of its own: it is the Log kind with the flag off.
  EXPECT_EQ(queue_.at(2)->kind, CommandKind::Log);
  EXPECT_FALSE(queue_.at(2)->flag);
}

TEST_F(CommandFiles, TrailingBlanksBelongToTheValue) {
  EXPECT_TRUE(queue_.appendFromFile(file("t.cmd", "get:a.txt \n"), rejected_));
  ASSERT_EQ(queue_.count(), 1u);
  EXPECT_EQ(queue_.at(0)->operand1, "a.txt ");
}

TEST_F(CommandFiles, RejectedLinesAreCountedAndLoadingGoesOn) {
  const std::size_t logStart = startLogging();
  const std::string name = file("r.cmd", "get:a\n/get:a.txt\nacct:x\nput:b\n");
  testing::CapturedStdout out;
  // A single refused line makes the result false, although the good lines before and after it are
  // queued.
  EXPECT_FALSE(queue_.appendFromFile(name, rejected_));
  EXPECT_EQ(out.text(), "Invalid command: /get:a.txt\nInvalid command: acct:x\n");
  EXPECT_EQ(logSince(logStart), "Invalid command: /get:a.txt\nInvalid command: acct:x\n");
  EXPECT_EQ(rejected_, 2u);
  EXPECT_EQ(queue_.added(), 2);
  EXPECT_EQ(renderings(), (std::vector<std::string>{"get:a", "put:b"}));
}

TEST_F(CommandFiles, ALineOf1022CharactersLoadsAndOneOf1023StopsTheLoad) {
  const std::string fits = "get:" + std::string(1018, 'x');  // 1022 characters
  const std::string tooLong = "get:" + std::string(1019, 'y');
  const std::size_t logStart = startLogging();
  // The CR before the LF does not count towards the limit, so the line of 1022 characters still
  // loads. "put:b" stands behind the overlong line and must not be reached.
  const std::string name = file("long.cmd", "get:a\r\n" + fits + "\r\n" + tooLong + "\nput:b\n");
  testing::CapturedStdout out;
  EXPECT_FALSE(queue_.appendFromFile(name, rejected_));
  EXPECT_EQ(out.text(), "Error reading file.\n");
  // The cause carries error number 0 because the line's length ended the load, not a failed system
  // call.
  EXPECT_EQ(logSince(logStart),
            "Execution failed: " + causeText(FailureCause::LocalReadFailure, 0) +
                "\nError reading file.\n");
  // The overlong line ends the load as a read failure and is not counted as a rejected command.
  EXPECT_EQ(rejected_, 0u);
  EXPECT_EQ(queue_.added(), 2);
  ASSERT_EQ(queue_.count(), 2u);
  EXPECT_EQ(queue_.at(1)->operand1, std::string(1018, 'x'));
}

TEST_F(CommandFiles, AnInputErrorIsLoggedWithItsErrorNumber) {
  const std::size_t logStart = startLogging();
  testing::CapturedStdout out;
  // The path names a directory: opening it succeeds and the first read fails, so the message
  // speaks of reading and not of opening.
  EXPECT_FALSE(queue_.appendFromFile(dir_.string(), rejected_));
  EXPECT_EQ(out.text(), "Error reading file.\n");
  EXPECT_EQ(logSince(logStart),
            "Execution failed: " + causeText(FailureCause::LocalReadFailure, EISDIR) +
                "\nError reading file.\n");
  EXPECT_EQ(queue_.count(), 0u);
}

TEST_F(CommandFiles, AnEmptyFileAddsNothing) {
  queueCommands({"get:x"});
  testing::CapturedStdout out;
  EXPECT_TRUE(queue_.appendFromFile(file("empty.cmd", ""), rejected_));
  EXPECT_TRUE(queue_.insertFromFile(file("empty.cmd", ""), rejected_));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(queue_.added(), 0);
  EXPECT_EQ(queue_.count(), 1u);
}

TEST_F(CommandFiles, AMissingFileIsReportedAndNothingIsAdded) {
  queueCommands({"get:0", "cmd:missing", "get:2", "get:3"});
  queue_.setPosition(1);
  const std::size_t logStart = startLogging();
  const std::string expectedLog =
      "Execution failed: " + causeText(FailureCause::LocalOpenFailure, ENOENT) +
      "\nUnable to open command file.\n";
  for (bool insert : {false, true}) {
    SCOPED_TRACE(insert ? "insert" : "append");
    // Both passes write to the same log, so the length before each call marks where that pass's
    // own lines begin.
    const std::size_t before = logSince(logStart).size();
    testing::CapturedStdout out;
    const std::string missing = pathOf("missing.cmd");
    EXPECT_FALSE(insert ? queue_.insertFromFile(missing, rejected_)
                        : queue_.appendFromFile(missing, rejected_));
    EXPECT_EQ(out.text(), "Unable to open command file.\n");
    EXPECT_EQ(logSince(logStart).substr(before), expectedLog);
    EXPECT_EQ(queue_.added(), 0);
    // The count is set to 0 even when the file cannot be opened; the caller's old value does not
    // survive.
    EXPECT_EQ(rejected_, 0u);
    EXPECT_EQ(renderings(), (std::vector<std::string>{"get:0", "cmd:missing", "get:2", "get:3"}));
  }
}

TEST_F(CommandFiles, EachLoadStartsItsCountsAfresh) {
  testing::CapturedStdout out;
  EXPECT_FALSE(queue_.appendFromFile(file("one.cmd", "get:a\nxyz\n"), rejected_));
  // A line without a colon is taken as a keyword with an empty value, and the message puts the
  // colon in: "xyz" is reported as "xyz:".
  EXPECT_EQ(out.text(), "Invalid command: xyz:\n");
  EXPECT_EQ(queue_.added(), 1);
  EXPECT_EQ(rejected_, 1u);
  EXPECT_TRUE(queue_.appendFromFile(file("two.cmd", "put:a\nput:b\nput:c\n"), rejected_));
  EXPECT_EQ(queue_.added(), 3);
  // The single rejection of the first load is replaced, not added to.
  EXPECT_EQ(rejected_, 0u);
}

TEST_F(CommandFiles, InsertPutsTheNewCommandsDirectlyBehindTheRunningOne) {
  queueCommands({"get:0", "get:1", "get:2", "get:3", "cmd:more.cmd", "get:5", "get:6", "get:7"});
  // Slot 0 is emptied first to show that inserting leaves released slots in front of the running
  // command as they are.
  queue_.release(0);
  queue_.setPosition(4);
  EXPECT_TRUE(queue_.insertFromFile(file("more.cmd", "put:n1\nput:n2\n"), rejected_));
  EXPECT_EQ(queue_.added(), 2);
  EXPECT_EQ(renderings(),
            (std::vector<std::string>{"(released)", "get:1", "get:2", "get:3", "cmd:more.cmd",
                                      "put:n1", "put:n2", "get:5", "get:6", "get:7"}));
  // The position still names the cmd command, so the slot that follows it is now put:n1.
  EXPECT_EQ(queue_.position(), 4u);
}

TEST_F(CommandFiles, InsertBehindTheLastCommandAppends) {
  queueCommands({"get:0", "cmd:more.cmd"});
  queue_.setPosition(1);
  EXPECT_TRUE(queue_.insertFromFile(file("more.cmd", "put:n1\n"), rejected_));
  EXPECT_EQ(renderings(), (std::vector<std::string>{"get:0", "cmd:more.cmd", "put:n1"}));
}

TEST_F(CommandFiles, InsertGrowsTheQueueForTheCommandsPutBack) {
  // 64 old and 70 new commands make 134, more than twice the starting 64 (128) can hold; the
  // capacity expected below is three times 64, or 192.
  for (int i = 0; i < 64; ++i) queueCommands({"get:old" + std::to_string(i)});
  queue_.setPosition(10);
  std::string lines;
  for (int i = 0; i < 70; ++i) lines += "put:new" + std::to_string(i) + "\n";
  EXPECT_TRUE(queue_.insertFromFile(file("many.cmd", lines), rejected_));
  EXPECT_EQ(queue_.added(), 70);
  ASSERT_EQ(queue_.count(), 134u);
  EXPECT_EQ(queue_.capacity(), 192u);
  for (std::uint32_t i = 0; i < queue_.count(); ++i) {
    // Slots 0 to 10 keep their commands, slots 11 to 80 hold new0 to new69, and the old ones
    // continue at slot 81 with old11 (81 - 70), up to old63 in slot 133.
    const std::string expected = i <= 10   ? "get:old" + std::to_string(i)
                                 : i <= 80 ? "put:new" + std::to_string(i - 11)
                                           : "get:old" + std::to_string(i - 70);
    EXPECT_EQ(renderCommand(*queue_.at(i)), expected) << "slot " << i;
  }
}

TEST_F(CommandFiles, AReadErrorDuringInsertKeepsTheOrder) {
  // No position is set, so the test relies on a new queue standing at slot 0, where the cmd
  // command is.
  queueCommands({"cmd:bad.cmd", "get:after"});
  const std::string name = file("bad.cmd", "put:n1\n" + std::string(1023, 'z') + "\nput:n2\n");
  testing::CapturedStdout out;
  EXPECT_FALSE(queue_.insertFromFile(name, rejected_));
  EXPECT_EQ(out.text(), "Error reading file.\n");
  EXPECT_EQ(queue_.added(), 1);
  // The commands that followed the running one must be put back even when the load breaks off;
  // otherwise get:after would be lost or stand before put:n1.
  EXPECT_EQ(renderings(), (std::vector<std::string>{"cmd:bad.cmd", "put:n1", "get:after"}));
}

TEST_F(CommandFiles, AFailureFileLoadsBackAsTheSameCommands) {
  // The failure file is the renderings one a line behind a cwd line or a comment.
  queueCommands({"!GET:a.txt=b.txt", "appget:@l.txt", "PASSIVE:Y", "type:i", "loccmd:make",
                 "rcmd:STAT=211;213=s.txt", "nolog:x", "log:", "dgappcmd:@c=o", "sleep:5s"});
  std::string failureFile = "# last working directory unknown\n";
  // The texts are all taken from the queue before the file is loaded, so they cover the ten
  // original commands only.
  for (const std::string& line : renderings()) failureFile += line + "\n";
  const std::vector<std::string> written = renderings();
  EXPECT_TRUE(queue_.appendFromFile(file("failed.cmd", failureFile), rejected_));
  EXPECT_EQ(queue_.added(), 10);
  // The loaded copies follow the ten originals, so slot 10 + i is compared with slot i, as
  // commands and not as texts.
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(*queue_.at(10 + i), *queue_.at(i));
  EXPECT_EQ(written[0], "!get:a.txt=b.txt");
  // The parser supplies the success code 0 when none is given, and the rendering writes it out.
  EXPECT_EQ(written[4], "loccmd:make=0");
}

}  // namespace
}  // namespace pellux
