// dpcmd, dgcmd and dgappcmd with single commands and command lists, list and nlist, and rcmd
// with its success codes and response files, against the scripted server.
#include <string>
#include <vector>

#include "handler_test_fixture.h"
#include "platform/platform.h"

namespace pellux::test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kSetBinary = "Setting binary transfer mode... Done\n";
constexpr const char* kSetAscii = "Setting ASCII transfer mode... Done\n";
constexpr const char* kPassiveDone = "Connecting data socket in passive mode... Done\n";

std::string complete(const std::string& grouped) {
  return "Transfer complete - " + grouped + " bytes in * seconds (* bytes/sec).\n";
}

using UserCommandTest = HandlerTest;

TEST_F(UserCommandTest, DpcmdUploadsThroughASingleCommand) {
  writeFile(path("up.txt"), "payload");
  ASSERT_TRUE(run(putByCommand, "dpcmd:STOR target.txt=up.txt"));
  EXPECT_EQ(output, std::string(kSetBinary) + kPassiveDone +
                        "Uploading binary file \"up.txt\" via user command: STOR target.txt\n" +
                        "Executing remote command: \"STOR target.txt\"... Done\n" + complete("7"));
  EXPECT_EQ(commands(), (Lines{"TYPE I", "PASV", "STOR target.txt"}));
  EXPECT_EQ(server.file("target.txt"), "payload");
}

TEST_F(UserCommandTest, CommandListRunsPlainLinesThenTheDataLineAndReadsNoFurther) {
  server.setFile("data.txt", "DATA");
  server.on("SITE CHMOD 644 x").reply("200 SITE ok.\r\n");
  writeFile(path("cmds.txt"),
            "# set up first\n\nSITE CHMOD 644 x=200;250\r\n  NOOP=200;500\n  *RETR data.txt\n"
            "SITE NEVER=200\n");
  ASSERT_TRUE(run(getByCommand, "dgcmd:@cmds.txt=out.txt"));
  EXPECT_EQ(output,
            std::string(kSetBinary) + kPassiveDone +
                "Downloading binary file \"out.txt\" via user commands from file \"cmds.txt\".\n" +
                "Executing remote command: \"SITE CHMOD 644 x\"... Done\n" +
                "Executing remote command: \"  NOOP\"... Done\n" +
                "Executing remote command: \"RETR data.txt\"... Done\n" + complete("4"));
  // The data connection is prepared before the plain commands; the leading blanks of a plain
  // line stay part of its command.
  EXPECT_EQ(commands(), (Lines{"TYPE I", "PASV", "SITE CHMOD 644 x", "  NOOP", "RETR data.txt"}));
  EXPECT_EQ(readFile(path("out.txt")), "DATA");
}

TEST_F(UserCommandTest, InvalidPlainLinesStopTheListWithoutTransfer) {
  startLogging();
  const std::vector<std::string> invalid = {"NO EQUALS SIGN", "NOOP=abc", "NOOP=", "\t NOOP=1;;2"};
  for (const std::string& line : invalid) {
    SCOPED_TRACE(line);
    writeFile(path("cmds.txt"), "NOOP=200\n" + line + "\n*RETR data.txt\n");
    failure = {};
    const std::size_t before = commands().size();
    EXPECT_FALSE(run(putByCommand, "dpcmd:@cmds.txt=up.txt"));
    const std::string shown = line.substr(line.find_first_not_of(" \t"));
    EXPECT_TRUE(
        output.ends_with("Executing remote command: \"NOOP\"... Done\n"
                         "Invalid command syntax: " +
                         shown + "\n"))
        << output;
    const Lines all = commands();
    EXPECT_EQ(Lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()).back(), "NOOP");
    EXPECT_EQ(failure.failure.cause, FailureCause::BadCommandSyntax);
    EXPECT_EQ(logAfterOpening().back(), "Invalid command syntax: " + shown);
  }
}

TEST_F(UserCommandTest, FailedPlainCommandStopsTheList) {
  server.on("SITE X").reply("500 Unknown SITE command.\r\n");
  writeFile(path("cmds.txt"), "SITE X=200\n*RETR data.txt\n");
  EXPECT_FALSE(run(getByCommand, "dgcmd:@cmds.txt=out.txt"));
  EXPECT_TRUE(
      output.ends_with("Executing remote command: \"SITE X\"... Failed\n"
                       "Server response code: 500\n"))
      << output;
  EXPECT_EQ(commands(), (Lines{"TYPE I", "PASV", "SITE X"}));
}

TEST_F(UserCommandTest, ListWithoutDataLineOrUnopenableListFails) {
  startLogging();
  writeFile(path("cmds.txt"), "NOOP=200\n# no data line\n");
  EXPECT_FALSE(run(getByCommand, "dgcmd:@cmds.txt=out.txt"));
  EXPECT_TRUE(
      output.ends_with("Executing remote command: \"NOOP\"... Done\n"
                       "No data command found in the command list.\n"))
      << output;

  EXPECT_FALSE(run(getByCommand, "dgcmd:@absent.txt=out.txt"));
  EXPECT_EQ(
      output,
      std::string(kPassiveDone) +
          "Downloading binary file \"out.txt\" via user commands from file \"absent.txt\".\n");
  const Lines log = logAfterOpening();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(Lines(log.end() - 3, log.end()),
            (Lines{"Execution failed: local file open failure (errno = 2)", platform::errorText(2),
                   "List open failure."}));
}

TEST_F(UserCommandTest, CommandListLinesMayHold1023Characters) {
  startLogging();
  server.setFile("data.txt", "DATA");
  const std::string codes = "=200;500";
  const std::string longest = "SITE " + std::string(1023 - 5 - codes.size(), 'x') + codes;
  ASSERT_EQ(longest.size(), 1023u);
  writeFile(path("cmds.txt"), longest + "\n*RETR data.txt\n");
  ASSERT_TRUE(run(getByCommand, "dgcmd:@cmds.txt=out.txt"));
  EXPECT_EQ(readFile(path("out.txt")), "DATA");

  writeFile(path("cmds.txt"), "x" + longest + "\n*RETR data.txt\n");
  EXPECT_FALSE(run(getByCommand, "dgcmd:@cmds.txt=out.txt"));
  EXPECT_TRUE(output.ends_with("via user commands from file \"cmds.txt\".\nError reading file.\n"))
      << output;
  EXPECT_EQ(commands().back(), "PASV");
  const Lines log = logAfterOpening();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "Execution failed: local file read failure (errno = 0)");
  EXPECT_EQ(log.back(), "Error reading file.");
}

TEST_F(UserCommandTest, DgappcmdAppendsAndDgcmdReplaces) {
  server.setFile("data.txt", "DATA");
  writeFile(path("out.txt"), "old-");
  ASSERT_TRUE(run(getByCommand, "dgappcmd:RETR data.txt=out.txt"));
  EXPECT_EQ(output,
            std::string(kSetBinary) + kPassiveDone +
                "Appending to local binary file \"out.txt\" via user command: RETR data.txt\n" +
                "Executing remote command: \"RETR data.txt\"... Done\n" + complete("4"));
  EXPECT_EQ(readFile(path("out.txt")), "old-DATA");
  ASSERT_TRUE(run(getByCommand, "dgcmd:RETR data.txt=out.txt"));
  EXPECT_EQ(readFile(path("out.txt")), "DATA");
}

TEST_F(UserCommandTest, RefusedDataCommandPrintsTheResponseCode) {
  EXPECT_FALSE(run(getByCommand, "dgcmd:RETR missing=out.txt"));
  EXPECT_EQ(output, std::string(kSetBinary) + kPassiveDone +
                        "Downloading binary file \"out.txt\" via user command: RETR missing\n" +
                        "Executing remote command: \"RETR missing\"... Failed\n" +
                        "Remote command failed with response code 550.\n");
}

TEST_F(UserCommandTest, ListingsAreAlwaysAsciiAndNameTheirMask) {
  server.setFile("a.txt", "1");
  server.setFile("b.txt", "2");
  server.setFile("c.bin", "3");
  ASSERT_TRUE(run(saveListing, "nlist:names.txt=*.txt"));
  EXPECT_EQ(output, std::string(kSetAscii) + kPassiveDone +
                        "Retrieving name listing of \"*.txt\" to \"names.txt\".\n" +
                        complete("14"));
  EXPECT_EQ(readFile(path("names.txt")), "a.txt\nb.txt\n");

  // Already ASCII: TYPE A is sent again all the same.
  ASSERT_TRUE(run(saveListing, "list:list.txt"));
  EXPECT_TRUE(output.starts_with(std::string(kSetAscii) + kPassiveDone +
                                 "Retrieving listing to \"list.txt\".\n"))
      << output;
  EXPECT_NE(readFile(path("list.txt")).find("c.bin\n"), std::string::npos);

  // The next binary transfer sets the type back.
  session.settings.restart = false;
  session.settings.tmstamp = false;
  ASSERT_TRUE(run(getFiles, "get:a.txt"));
  EXPECT_EQ(commands(), (Lines{"TYPE A", "PASV", "NLST *.txt", "TYPE A", "PASV", "LIST", "TYPE I",
                               "PASV", "RETR a.txt"}));
}

TEST_F(UserCommandTest, RemoteCommandMatchesItsSuccessCodes) {
  server.on("SITE GOOD").reply("250 Fine.\r\n");
  server.on("SITE BAD").reply("550 Not allowed.\r\n");
  ASSERT_TRUE(run(remoteCommand, "rcmd:SITE GOOD=200;250"));
  EXPECT_EQ(output, "Executing remote command: \"SITE GOOD\"... Done\n");

  EXPECT_FALSE(run(remoteCommand, "rcmd:SITE BAD=200;250"));
  EXPECT_EQ(output,
            "Executing remote command: \"SITE BAD\"... Failed\nServer response code: 550\n");
  EXPECT_EQ(failure.failure.cause, FailureCause::ServerReplyFailure);
  EXPECT_EQ(failure.failure.detail, 550);
  EXPECT_FALSE(failure.failure.systemText);
  EXPECT_EQ(commands(), (Lines{"SITE GOOD", "SITE BAD"}));
}

TEST_F(UserCommandTest, RemoteCommandWritesEveryReplyLineToTheResponseFile) {
  server.on("STAT").reply("211-Status:\r\n     Logged in as u\r\n211 End of status\r\n");
  writeFile(path("resp.txt"), "earlier content that is longer than the reply\n");
  ASSERT_TRUE(run(remoteCommand, "rcmd:STAT=211=resp.txt"));
  EXPECT_EQ(output,
            "Executing remote command: \"STAT\"... Done\n"
            "Command reponse written to \"resp.txt\".\n");
  EXPECT_EQ(readFile(path("resp.txt")), "211-Status:\n     Logged in as u\n211 End of status\n");
}

TEST_F(UserCommandTest, ResponseFileFailuresRecordTheLocalCause) {
  server.on("NOOP").reply("200 ok.\r\n");
  EXPECT_FALSE(run(remoteCommand, "rcmd:NOOP=200=no-dir/r.txt"));
  EXPECT_EQ(output,
            "Executing remote command: \"NOOP\"... Done\n"
            "Unable to open \"no-dir/r.txt\" for writing.\n");
  EXPECT_EQ(failure.failure.cause, FailureCause::LocalOpenFailure);
  EXPECT_EQ(failure.failure.detail, 2);
  EXPECT_TRUE(failure.failure.systemText);

  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to make a write fail";
  failure = {};
  EXPECT_FALSE(run(remoteCommand, "rcmd:NOOP=200=/dev/full"));
  EXPECT_EQ(output, "Executing remote command: \"NOOP\"... Done\nError writing to file.\n");
  EXPECT_EQ(failure.failure.cause, FailureCause::LocalWriteFailure);
  EXPECT_EQ(failure.failure.detail, 28);  // ENOSPC
  EXPECT_TRUE(failure.failure.systemText);
}

}  // namespace
}  // namespace pellux::test
