// Every rejection of the parser: the console bytes, the plain log line, and a queue left as it
// was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch_fixture.h"

namespace pellux {
namespace {

// One refused input with both of its outputs. They are kept apart because messages about a switch
// choice or a transfer type begin with an empty line on the console that the log line lacks; for
// the others the console text is the log line plus a line end.
struct Rejection {
  std::string keyword;
  std::string value;
  std::string console;  ///< exact standard output
  std::string logLine;  ///< exact plain log line, without the line end
};

// Longer than the 1023 characters a field keeps, so a message built from the cut value would
// differ.
const std::string kLong(1100, 'a');

// Syntax messages repeat the keyword as typed ("!Ren"), while choice messages use a fixed name:
// "PASSIVE" is reported as "passive" and "chkdate" as "date check". The value is shown unchanged,
// so " y" leaves two blanks after the colon. The code rows mark the limits of a list: an empty
// entry as in "1;;2" is refused, and so are "x" and "00" for loccmd.
const std::vector<Rejection>& rejections() {
  static const std::vector<Rejection> table{
      {"xyz", "1", "Invalid command: xyz:1\n", "Invalid command: xyz:1"},
      {"!!get", "a", "Invalid command: !!get:a\n", "Invalid command: !!get:a"},
      {"/get", "a.txt", "Invalid command: /get:a.txt\n", "Invalid command: /get:a.txt"},
      {"acct", "x", "Invalid command: acct:x\n", "Invalid command: acct:x"},
      {"", "", "Invalid command: :\n", "Invalid command: :"},
      {"ren", "a", "Invalid command syntax: ren:a\n", "Invalid command syntax: ren:a"},
      {"!Ren", "a", "Invalid command syntax: !Ren:a\n", "Invalid command syntax: !Ren:a"},
      {"locren", "a", "Invalid command syntax: locren:a\n", "Invalid command syntax: locren:a"},
      {"size", "r", "Invalid command syntax: size:r\n", "Invalid command syntax: size:r"},
      {"rcmd", "NOOP", "Invalid command syntax: rcmd:NOOP\n", "Invalid command syntax: rcmd:NOOP"},
      {"rcmd", "STAT=", "Invalid command syntax: rcmd:STAT=\n",
       "Invalid command syntax: rcmd:STAT="},
      {"rcmd", "STAT=1;;2=f", "Invalid command syntax: rcmd:STAT=1;;2=f\n",
       "Invalid command syntax: rcmd:STAT=1;;2=f"},
      {"rcmd", "STAT==f", "Invalid command syntax: rcmd:STAT==f\n",
       "Invalid command syntax: rcmd:STAT==f"},
      {"dgcmd", "x", "Invalid command syntax: dgcmd:x\n", "Invalid command syntax: dgcmd:x"},
      {"dgappcmd", "x", "Invalid command syntax: dgappcmd:x\n",
       "Invalid command syntax: dgappcmd:x"},
      {"dpcmd", "@x", "Invalid command syntax: dpcmd:@x\n", "Invalid command syntax: dpcmd:@x"},
      {"loccmd", "make=", "Invalid command syntax: loccmd:make=\n",
       "Invalid command syntax: loccmd:make="},
      {"loccmd", "make=x", "Invalid command syntax: loccmd:make=x\n",
       "Invalid command syntax: loccmd:make=x"},
      {"loccmd", "make=00", "Invalid command syntax: loccmd:make=00\n",
       "Invalid command syntax: loccmd:make=00"},
      {"passive", "1", "\nInvalid passive choice: 1\n", "Invalid passive choice: 1"},
      {"PASSIVE", "yess", "\nInvalid passive choice: yess\n", "Invalid passive choice: yess"},
      {"epsv", "maybe", "\nInvalid epsv choice: maybe\n", "Invalid epsv choice: maybe"},
      {"pipeline", "on", "\nInvalid pipeline choice: on\n", "Invalid pipeline choice: on"},
      {"restart", "", "\nInvalid restart choice: \n", "Invalid restart choice: "},
      {"status", "on", "\nInvalid status choice: on\n", "Invalid status choice: on"},
      {"update", "x", "\nInvalid update choice: x\n", "Invalid update choice: x"},
      {"chkdate", "x", "\nInvalid date check choice: x\n", "Invalid date check choice: x"},
      {"tmstamp", "x", "\nInvalid timestamp choice: x\n", "Invalid timestamp choice: x"},
      {"utcstamp", " y", "\nInvalid UTC timestamp conversion choice:  y\n",
       "Invalid UTC timestamp conversion choice:  y"},
      {"type", "ebcdic", "\nInvalid transfer type: ebcdic\n", "Invalid transfer type: ebcdic"},
      {"type", "", "\nInvalid transfer type: \n", "Invalid transfer type: "},
      {"sleep", "0", "Invalid sleep time: 0\n", "Invalid sleep time: 0"},
      {"sleep", "abc", "Invalid sleep time: abc\n", "Invalid sleep time: abc"},
      {"sleep", "", "Invalid sleep time: \n", "Invalid sleep time: "},
      // The message shows the value as given, not as cut to the field size.
      {"ren", kLong, "Invalid command syntax: ren:" + kLong + "\n",
       "Invalid command syntax: ren:" + kLong},
  };
  return table;
}

using RejectionTest = testing::QueueTest;

TEST_F(RejectionTest, EachRejectionPrintsAndLogsItsMessageAndQueuesNothing) {
  // One accepted command goes in first, so the checks can tell a queue left alone from one that
  // was emptied.
  ASSERT_TRUE(queue_.parseCommand("get", "first"));
  const std::size_t logStart = startLogging();
  // Marks the end of the log text already checked; it starts behind the opening lines.
  std::size_t logged = logStart;
  for (const Rejection& row : rejections()) {
    SCOPED_TRACE(row.keyword + ":" + row.value.substr(0, 20));
    // Created anew for each row, so the text compared below is the output of this one call.
    testing::CapturedStdout out;
    EXPECT_FALSE(queue_.parseCommand(row.keyword, row.value));
    EXPECT_EQ(out.text(), row.console);
    // Compares everything added since the last row, so a missing line fails as well as a second
    // one.
    EXPECT_EQ(logSince(logged), row.logLine + "\n");
    // Moves on by what was really written, not by the expected length, so one wrong row does not
    // make the following rows fail too.
    logged += logSince(logged).size();
    EXPECT_EQ(queue_.count(), 1u);
  }
  // The count alone would not show that the command in the slot had been replaced.
  EXPECT_EQ(queue_.at(0)->operand1, "first");
}

TEST_F(RejectionTest, NothingIsLoggedWhileLoggingIsOff) {
  const std::size_t logStart = startLogging();
  // The log stays open and only the setting changes. The queue was built before this, so the test
  // also requires that it reads the setting at the time of the command.
  settings_.logging = false;
  testing::CapturedStdout out;
  EXPECT_FALSE(queue_.parseCommand("xyz", "1"));
  // The switch affects the log alone; the console message must still appear.
  EXPECT_EQ(out.text(), "Invalid command: xyz:1\n");
  EXPECT_EQ(logSince(logStart), "");
}

TEST_F(RejectionTest, AcceptedCommandsPrintNothing) {
  testing::CapturedStdout out;
  EXPECT_TRUE(queue_.parseCommand("!GET", "a=b"));
  // A command without a value is accepted here and queued like any other, which the count of 2
  // below confirms.
  EXPECT_TRUE(queue_.parseCommand("nolog", ""));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(queue_.count(), 2u);
}

}  // namespace
}  // namespace pellux
