// log and nolog, command-file loads with their summaries, the rcmd command list, and the
// failure lines of list and nlist, through executeCommand.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "executor_fixture.h"

namespace pellux::test {
namespace {

using Lines = std::vector<std::string>;
const std::string kSeparator(60, '-');
const std::string kUrl = "ftp://u:[password]@127.0.0.1:21/";

Lines linesOf(const std::string& text) { return maskedLogLines(text); }

// ---- log and nolog ------------------------------------------------------------------------

TEST_F(ExecutorTest, NologWhileLoggingIsOffSaysSo) {
  EXPECT_FALSE(execute("nolog", "ignored", 1));
  EXPECT_EQ(output, "[1] \"nolog\"\nLogging already disabled.\n");
  EXPECT_FALSE(session.settings.logging);
  EXPECT_EQ(session.client.linkedLog(), nullptr);
}

TEST_F(ExecutorTest, LogSwitchesFilesMidRunAndHandsTheLogToTheClient) {
  session.displayUrl = kUrl;
  writeFile(path("second.log"), "older run\n");
  const std::string second = std::filesystem::canonical(path("second.log")).string();

  // A missing file cannot be resolved, so its name stays as written.
  EXPECT_FALSE(execute("log", "first.log", 1));
  EXPECT_EQ(output, "[1] \"log:first.log\"\nLogging to \"first.log\" successfully initiated.\n");
  EXPECT_TRUE(session.settings.logging);
  EXPECT_EQ(session.client.linkedLog(), &session.log);

  execute("passive", "no", 2);
  EXPECT_FALSE(execute("log", "second.log", 3));
  EXPECT_EQ(output,
            "[3] \"log:second.log\"\nLogging to \"first.log\" successfully disabled.\n"
            "Logging to \"" +
                second + "\" successfully initiated.\n");
  execute("cwd", "nowhere", 4);
  EXPECT_FALSE(execute("nolog", "", 5));
  EXPECT_EQ(output, "[5] \"nolog\"\nLogging to \"" + second + "\" successfully disabled.\n");
  EXPECT_FALSE(session.settings.logging);
  EXPECT_EQ(session.client.linkedLog(), nullptr);
  execute("passive", "yes", 6);

  // The opening record does not count as a separator written, so the log command's own
  // closing separator follows it on a log that had never written one.
  EXPECT_EQ(linesOf(readFile(path("first.log"))),
            (Lines{"[*] - Log begginning for URL:", kUrl, kSeparator, kSeparator,
                   "[*] - Executing command:", "\"passive:no\"", "Command execution successful.",
                   kSeparator, "[*] - End of session.", kSeparator}));
  // The client's own failure entry reaches the new log through the link.
  EXPECT_EQ(linesOf(readFile(path("second.log"))),
            (Lines{"older run", "[*] - Log begginning for URL:", kUrl, kSeparator,
                   "[*] - Executing command:", "\"cwd:nowhere\"",
                   "Execution failed: FTP command failure (server response = 550)", kSeparator,
                   "[*] - End of session.", kSeparator}));
}

TEST_F(ExecutorTest, ALogThatCannotStartStopsTheRunOnlyWhenCritical) {
  const std::string bad = path("no-such-dir").string() + "/x.log";
  EXPECT_FALSE(execute("log", bad, 1));
  EXPECT_EQ(output, "[1] \"log:" + bad + "\"\nError initializing logging to \"" + bad + "\".\n");
  EXPECT_FALSE(session.settings.logging);
  EXPECT_TRUE(execute("!log", bad, 2));
  EXPECT_EQ(session.client.linkedLog(), nullptr);
}

// ---- cmd and appcmd -----------------------------------------------------------------------

TEST_F(ExecutorTest, AppcmdAppendsAndSummarisesACompleteSuccess) {
  startLogging();
  writeFile(path("more.cmd"), "# two commands\r\n  passive:no\r\n\r\n!type:a\r\n");
  EXPECT_FALSE(execute("appcmd", "more.cmd", 1));
  EXPECT_EQ(output,
            "[1] \"appcmd:more.cmd\"\nAdding commands from \"more.cmd\":\n"
            "Complete success: 2 command(s) added.\n");
  ASSERT_EQ(session.queue.count(), 3u);
  EXPECT_EQ(renderCommand(*session.queue.at(1)), "passive:no");
  EXPECT_EQ(renderCommand(*session.queue.at(2)), "!type:ASCII");
  EXPECT_EQ(logAfterOpening(), (Lines{"[*] - Executing command:", "\"appcmd:more.cmd\"",
                                      "Complete success: 2 command(s) added.",
                                      "Command execution successful.", kSeparator}));
}

TEST_F(ExecutorTest, CmdInsertsBehindTheRunningCommand) {
  writeFile(path("ins.cmd"), "update:yes\nchkdate:yes\n");
  capture([&] {
    ASSERT_TRUE(session.queue.parseCommand("cmd", "ins.cmd"));
    ASSERT_TRUE(session.queue.parseCommand("type", "a"));
    ASSERT_TRUE(session.queue.parseCommand("passive", "no"));
  });
  session.queue.setPosition(0);
  EXPECT_FALSE(executeQueued(1));
  EXPECT_EQ(output,
            "[1] \"cmd:ins.cmd\"\nInserting commands from \"ins.cmd\":\n"
            "Complete success: 2 command(s) added.\n");
  Lines order;
  for (std::uint32_t i = 0; i < session.queue.count(); ++i) {
    order.push_back(renderCommand(*session.queue.at(i)));
  }
  EXPECT_EQ(order, (Lines{"cmd:ins.cmd", "update:yes", "chkdate:yes", "type:ASCII", "passive:no"}));
}

TEST_F(ExecutorTest, CommandFileFailuresSummariseInTheirThreeForms) {
  startLogging();
  writeFile(path("partial.cmd"), "passive:no\nbogus:x\nstatus:no\n");
  writeFile(path("none.cmd"), "bogus:x\n/get:a.txt\n");

  EXPECT_FALSE(execute("cmd", "partial.cmd", 1));
  EXPECT_EQ(output,
            "[1] \"cmd:partial.cmd\"\nInserting commands from \"partial.cmd\":\n"
            "Invalid command: bogus:x\nPartial failure: 2 commands added; 1 commands rejected.\n");
  EXPECT_FALSE(execute("appcmd", "none.cmd", 2));
  EXPECT_EQ(output,
            "[2] \"appcmd:none.cmd\"\nAdding commands from \"none.cmd\":\n"
            "Invalid command: bogus:x\nInvalid command: /get:a.txt\n"
            "Complete failure: 2 commands rejected.\n");
  EXPECT_TRUE(execute("!appcmd", "missing.cmd", 3));
  EXPECT_EQ(output,
            "[3] \"!appcmd:missing.cmd\"\nAdding commands from \"missing.cmd\":\n"
            "Unable to open command file.\nComplete failure.\n");

  const std::string noEntry = std::strerror(ENOENT);
  // The summaries stand in for the closing line, with the log's own words.
  EXPECT_EQ(logAfterOpening(),
            (Lines{"[*] - Executing command:", "\"cmd:partial.cmd\"", "Invalid command: bogus:x",
                   "Partial failure: 2 commmands added; 1 command rejected.", kSeparator,
                   "[*] - Executing command:", "\"appcmd:none.cmd\"", "Invalid command: bogus:x",
                   "Invalid command: /get:a.txt", "Complete failure: 2 commands rejected.",
                   kSeparator, "[*] - Executing command:", "\"!appcmd:missing.cmd\"",
                   "Execution failed: local file open failure (errno = 2)", noEntry,
                   "Unable to open command file.", "Complete failure.", kSeparator}));
}

// ---- rcmd command list --------------------------------------------------------------------

TEST_F(ExecutorTest, RcmdListRunsEveryLineAndWritesResponseFiles) {
  startLogging();
  writeFile(path("remote.txt"), "NOOP=200\r\nSYST=200;215=syst.txt\n");
  EXPECT_FALSE(execute("rcmd", "@remote.txt", 1));
  EXPECT_EQ(output,
            "[1] \"rcmd:@remote.txt\"\nReading remote commands from \"remote.txt\"...\n"
            "Executing remote command: \"NOOP\"... Done\n"
            "Executing remote command: \"SYST\"... Done\n"
            "Command reponse written to \"syst.txt\".\n");
  EXPECT_EQ(commands(), (Lines{"NOOP", "SYST"}));
  EXPECT_EQ(readFile(path("syst.txt")), "215 UNIX Type: L8\n");
  EXPECT_EQ(logAfterOpening(), (Lines{"[*] - Executing command:", "\"rcmd:@remote.txt\"",
                                      "Command execution successful.", kSeparator}));
}

TEST_F(ExecutorTest, RcmdListStopsAtABadLineWithoutTrimmingOrSkipping) {
  startLogging();
  writeFile(path("empty-line.txt"), "NOOP=200\n\nSYST=215\n");
  EXPECT_TRUE(execute("!rcmd", "@empty-line.txt", 1));
  EXPECT_EQ(output,
            "[1] \"!rcmd:@empty-line.txt\"\nReading remote commands from \"empty-line.txt\"...\n"
            "Executing remote command: \"NOOP\"... Done\nInvalid command syntax: \n");
  EXPECT_EQ(commands(), (Lines{"NOOP"}));

  // A "#" line is a command like any other: the server refuses it.
  writeFile(path("hash.txt"), "#note=200\nNOOP=200\n");
  EXPECT_FALSE(execute("rcmd", "@hash.txt", 2));
  EXPECT_EQ(output,
            "[2] \"rcmd:@hash.txt\"\nReading remote commands from \"hash.txt\"...\n"
            "Executing remote command: \"#note\"... Failed\nServer response code: 500\n");

  EXPECT_EQ(logAfterOpening(),
            (Lines{"[*] - Executing command:", "\"!rcmd:@empty-line.txt\"",
                   "Invalid command syntax: ", "Execution failed: bad command syntax", kSeparator,
                   "[*] - Executing command:", "\"rcmd:@hash.txt\"",
                   "Execution failed: FTP command failure (server response = 500)",
                   "Execution failed: FTP command failure (server response = 500)", kSeparator}));
}

TEST_F(ExecutorTest, RcmdListLinesAtTheLimitAndBeyond) {
  std::string atLimit = "NOOP=200";
  for (int i = 0; i < 506; ++i) atLimit += ";0";
  atLimit += ";20";
  ASSERT_EQ(atLimit.size(), 1023u);
  writeFile(path("limit.txt"), atLimit + "\n");
  EXPECT_FALSE(execute("rcmd", "@limit.txt", 1));
  EXPECT_EQ(commands(), (Lines{"NOOP"}));

  startLogging();
  writeFile(path("long.txt"), atLimit + "0\nSYST=215\n");
  EXPECT_FALSE(execute("rcmd", "@long.txt", 2));
  EXPECT_EQ(output, "[2] \"rcmd:@long.txt\"\nReading remote commands from \"long.txt\"...\n");
  EXPECT_EQ(commands(), (Lines{"NOOP"}));
  const Lines log = logAfterOpening();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2], "Execution failed: local file read failure (errno = 0)");
}

TEST_F(ExecutorTest, RcmdListThatCannotBeOpened) {
  startLogging();
  EXPECT_FALSE(execute("rcmd", "@absent.txt", 1));
  EXPECT_EQ(output,
            "[1] \"rcmd:@absent.txt\"\nReading remote commands from \"absent.txt\"...\n"
            "Error opening command list.\n");
  const std::string noEntry = std::strerror(ENOENT);
  EXPECT_EQ(logAfterOpening(), (Lines{"[*] - Executing command:", "\"rcmd:@absent.txt\"",
                                      "Execution failed: local file open failure (errno = 2)",
                                      noEntry, noEntry, kSeparator}));
}

TEST_F(ExecutorTest, SingleRcmdFailureGetsTheClosingEntryWithTheResponseFileCause) {
  startLogging();
  EXPECT_FALSE(execute("rcmd", "NOOP=200=no-dir/out.txt", 1));
  const Lines log = logAfterOpening();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2], "Execution failed: local file open failure (errno = 2)");
}

// ---- list and nlist -----------------------------------------------------------------------

TEST_F(ExecutorTest, ListFailuresNameTheReplyOrTheSocket) {
  server.on("LIST*").reply("550 No listing here.\r\n");
  EXPECT_FALSE(execute("list", "listing.txt", 1));
  ASSERT_GE(output.size(), 1u);
  EXPECT_TRUE(output.ends_with("\nList retrieval failed - server response: 550\n")) << output;

  server.on("NLST*").closeControl();
  EXPECT_TRUE(execute("!nlist", "names.txt=*.txt", 2));
  EXPECT_TRUE(output.ends_with("\nName list retrieval failed - connection closed by the server.\n"))
      << output;
}

}  // namespace
}  // namespace pellux::test
