/*
 * Checks that the client's single-command calls send the right line, judge the reply by its code
 * and leave the expected traces on the console, in the log and in the client's failure. Within a
 * table test the rows share one client, but each takes a fresh scripted server, sets its replies
 * before the call and then compares the result with what the server and the log received. Because
 * the failure cause can outlive a row, tests reset it first or compare it only after a call that
 * failed. A second fixture runs the same kinds of call against a real vsftpd and looks at the
 * files on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "core/success_codes.h"
#include "platform/platform.h"
#include "support/vsftpd_server.h"

namespace pellux::test {
namespace {

using CommandsTest = ClientTest;

// The client records the type that was asked for, whatever the answer: after 504 to TYPE I,
// binaryType() is true although it was false before the call. Code that reads binaryType()
// therefore learns the last request, not what the server agreed to.
TEST_F(CommandsTest, SetTypeKeepsTheRequestedTypeEvenWhenRefused) {
  struct Row {
    std::string name;
    bool binary;
    std::string reply;  ///< empty: the server's default; "close": the server closes
    bool accepted;
    std::string console;
    FailureCause cause;
    Lines log;
  };
  const std::string typeFailed = "Failed while setting binary transfer mode.";
  const std::vector<Row> rows = {
      {"binary",
       true,
       "",
       true,
       "Setting binary transfer mode... Done\n",
       FailureCause::NoFailure,
       {}},
      {"ASCII",
       false,
       "",
       true,
       "Setting ASCII transfer mode... Done\n",
       FailureCause::NoFailure,
       {}},
      {"binary refused",
       true,
       "504 No\r\n",
       false,
       "Setting binary transfer mode... Failed\n",
       FailureCause::ServerReplyFailure,
       {replyFailure(504), typeFailed}},
      {"ASCII refused: the same entry text",
       false,
       "504 No\r\n",
       false,
       "Setting ASCII transfer mode... Failed\n",
       FailureCause::ServerReplyFailure,
       {replyFailure(504), typeFailed}},
      {"binary unreadable",
       true,
       "close",
       false,
       "Setting binary transfer mode... Failed\n",
       FailureCause::SocketFailure,
       {kSocketFailureEntry + "*", typeFailed}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedFtpServer& s = freshServer();
    const std::string line = row.binary ? "TYPE I" : "TYPE A";
    // With an empty reply nothing is scripted, so the accepted rows rest on the server's default
    // answer to TYPE being a success.
    if (!row.reply.empty()) script(s, line, row.reply);
    // The other type first, so that the type kept is the one asked for now.
    const std::string other = row.binary ? "TYPE A" : "TYPE I";
    s.on(other).reply("200 OK\r\n").times(1);
    {
      CoutCapture quiet;
      ASSERT_TRUE(client.setType(!row.binary));
    }
    // Confirms the opposite type as the starting point, so the check after the call cannot pass
    // merely because nothing changed.
    ASSERT_EQ(client.binaryType(), !row.binary);
    // The cause compared below must come from the call under test, not from the setup call or an
    // earlier row on the same client.
    client.adoptFailure(Failure{FailureCause::NoFailure});
    CoutCapture capture;
    EXPECT_EQ(client.setType(row.binary), row.accepted);
    EXPECT_EQ(capture.text(), row.console);
    EXPECT_EQ(client.binaryType(), row.binary);
    EXPECT_EQ(client.failure().cause, row.cause);
    EXPECT_EQ(s.transcript(), (Lines{other, line}));
    expectLogLines(newLogLines(), row.log);
  }
}

// The directory is the first quoted text of the reply, with a doubled quote inside it standing for
// one quote: "/a""b" gives /a"b. Without a closed pair of quotes the whole line, code included, is
// taken instead. Text longer than kDirectoryMax is cut and still counts as success.
TEST_F(CommandsTest, PrintDirectoryQuoteRules) {
  struct Row {
    std::string reply;
    bool result;
    std::string directory;
    Lines log = {};
  };
  // A line break in the directory would start a command of the server's in the failure file.
  const Lines refused = {"Execution failed: socket error encountered; error code = 0",
                         "Reply refused: the directory holds a line break."};
  // The line break rule also covers the unquoted fallback, as the row with "/no\nquotes" shows. A
  // lone \n or \r does not end a reply line here; it stays inside the text, which is how it could
  // reach the directory. In the two-line reply the first line's quotes win over those of the last
  // line.
  const std::vector<Row> rows = {
      {"257 \"/home/user\" is the current directory\r\n", true, "/home/user"},
      {"257 Directory is \"/srv/a b\" now\r\n", true, "/srv/a b"},
      {"257 \"/a\"\"b\"\r\n", true, "/a\"b"},
      {"257 \"/pub\nloccmd:id > x\" is current\r\n", false, "unchanged", refused},
      {"257 \"/pub\rx\"\r\n", false, "unchanged", refused},
      {"257 /no\nquotes\r\n", false, "unchanged", refused},
      {"257 /no/quotes\r\n", true, "257 /no/quotes"},
      {"257 \"/only/opening\r\n", true, "257 \"/only/opening"},
      {"257-\"/first\" line\r\n257 \"/second\"\r\n", true, "/first"},
      {"257 \"" + std::string(1100, 'x') + "\"\r\n", true, std::string(kDirectoryMax, 'x')},
      {"550 Not allowed\r\n", false, "unchanged", {replyFailure(550)}},
  };
  for (const Row& row : rows) {
    // Keeps the trace short for the row with 1100 letters.
    SCOPED_TRACE(row.reply.substr(0, 40));
    freshServer().on("PWD").reply(row.reply);
    // A marker that no row's reply contains: a failed call must leave the caller's string as it
    // was, and a successful one must replace it.
    std::string directory = "unchanged";
    EXPECT_EQ(client.printDirectory(directory), row.result);
    EXPECT_EQ(directory, row.directory);
    expectLogLines(newLogLines(), row.log);
  }
}

// The result speaks for CWD alone. If CWD is accepted and the PWD after it is refused, the call
// still returns true, but the working directory becomes empty and the failure records the 550. If
// CWD itself fails, no PWD is sent and the directory known before is kept.
TEST_F(CommandsTest, ChangeDirectoryRefreshesTheWorkingDirectory) {
  struct Row {
    std::string name;
    std::string cwdReply;  ///< "close": the server closes
    std::string pwdReply;
    bool result;
    std::string workingDirectory;
    FailureCause cause;
    Lines dialogue;
    Lines log;
  };
  const std::vector<Row> rows = {
      {"accepted",
       "250 OK\r\n",
       "257 \"/pub\"\r\n",
       true,
       "/pub",
       FailureCause::NoFailure,
       {"CWD pub", "PWD"},
       {}},
      {"accepted, PWD refused",
       "250 OK\r\n",
       "550 No\r\n",
       true,
       "",
       FailureCause::ServerReplyFailure,
       {"CWD pub", "PWD"},
       {replyFailure(550)}},
      {"refused: no PWD",
       "550 No such directory\r\n",
       "",
       false,
       "/before",
       FailureCause::ServerReplyFailure,
       {"CWD pub"},
       {replyFailure(550)}},
      {"unreadable",
       "close",
       "",
       false,
       "/before",
       FailureCause::SocketFailure,
       {"CWD pub"},
       {kSocketFailureEntry + "*"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedFtpServer& s = freshServer();
    script(s, "CWD pub", row.cwdReply);
    if (!row.pwdReply.empty()) s.on("PWD").reply(row.pwdReply);
    // The directory known before, from a change that worked.
    s.on("CWD before").reply("250 OK\r\n");
    // Set after the row's own PWD reply and good for one use, this answer is taken first: the
    // setup call gets "/before", and the next PWD falls back to the row's reply. Without times(1)
    // the row's reply would never be reached.
    s.on("PWD").reply("257 \"/before\"\r\n").times(1);
    ASSERT_TRUE(client.changeDirectory("before"));
    ASSERT_EQ(client.workingDirectory(), "/before");
    client.adoptFailure(Failure{FailureCause::NoFailure});
    EXPECT_EQ(client.changeDirectory("pub"), row.result);
    EXPECT_EQ(client.workingDirectory(), row.workingDirectory);
    EXPECT_EQ(client.failure().cause, row.cause);
    const Lines all = s.transcript();
    // The iterator below skips two entries, so a shorter transcript has to end the test here
    // rather than step past the end of the list.
    ASSERT_GE(all.size(), 2u);
    // The first two entries, "CWD before" and "PWD", belong to the setup call.
    EXPECT_EQ(Lines(all.begin() + 2, all.end()), row.dialogue);
    expectLogLines(newLogLines(), row.log);
  }
}

// Each command has its own success code: 250 satisfies DELE and RMD, while MKD needs 257 and
// treats 250 as a failure. A failed call logs the cause first and then the name it was given, so
// the log tells which file or directory was concerned.
TEST_F(CommandsTest, FileAndDirectoryCommands) {
  struct Row {
    std::string name;
    std::function<bool(FtpClient&)> call;
    std::string line;
    std::string reply;
    bool result;
    Lines log;
  };
  const std::vector<Row> rows = {
      {"DELE accepted",
       [](FtpClient& c) { return c.deleteFile("a.txt"); },
       "DELE a.txt",
       "250 Deleted\r\n",
       true,
       {}},
      {"DELE refused",
       [](FtpClient& c) { return c.deleteFile("a.txt"); },
       "DELE a.txt",
       "550 No\r\n",
       false,
       {replyFailure(550), "a.txt"}},
      {"MKD accepted",
       [](FtpClient& c) { return c.makeDirectory("d"); },
       "MKD d",
       "257 \"/d\" created\r\n",
       true,
       {}},
      {"MKD answered 250 is no success",
       [](FtpClient& c) { return c.makeDirectory("d"); },
       "MKD d",
       "250 OK\r\n",
       false,
       {replyFailure(250), "d"}},
      {"RMD accepted",
       [](FtpClient& c) { return c.removeDirectory("d"); },
       "RMD d",
       "250 Removed\r\n",
       true,
       {}},
      {"RMD refused",
       [](FtpClient& c) { return c.removeDirectory("d"); },
       "RMD d",
       "550 Not empty\r\n",
       false,
       {replyFailure(550), "d"}},
      {"DELE unreadable",
       [](FtpClient& c) { return c.deleteFile("a.txt"); },
       "DELE a.txt",
       "close",
       false,
       {kSocketFailureEntry + "*", "a.txt"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedFtpServer& s = freshServer();
    script(s, row.line, row.reply);
    CoutCapture capture;
    EXPECT_EQ(row.call(client), row.result);
    EXPECT_EQ(capture.text(), "") << "the callers print the progress";
    // Exactly one line per call, so neither a retry nor a follow-up command goes unnoticed.
    EXPECT_EQ(s.transcript(), Lines{row.line});
    if (!row.result) {
      // An answer with the wrong code and a connection that ends without one are kept apart, even
      // though both calls return false.
      EXPECT_EQ(client.failure().cause, row.reply == "close" ? FailureCause::SocketFailure
                                                             : FailureCause::ServerReplyFailure);
    }
    expectLogLines(newLogLines(), row.log);
  }
}

// A rename takes two steps with different codes: RNFR must be answered 350 before RNTO is sent,
// and RNTO must be answered 250. A failure at either step logs the cause followed by the old and
// the new name.
TEST_F(CommandsTest, RenameSendsRntoOnlyAfterRnfrWasAccepted) {
  struct Row {
    std::string name;
    std::string rnfrReply;  ///< "close": the server closes
    std::string rntoReply;
    bool result;
    Lines dialogue;
    Lines log;
  };
  const std::vector<Row> rows = {
      {"accepted", "350 Ready\r\n", "250 Renamed\r\n", true, {"RNFR old", "RNTO new"}, {}},
      {"RNFR refused",
       "550 No such file\r\n",
       "250 Renamed\r\n",
       false,
       {"RNFR old"},
       {replyFailure(550), "old", "new"}},
      {"RNTO refused",
       "350 Ready\r\n",
       "553 Bad name\r\n",
       false,
       {"RNFR old", "RNTO new"},
       {replyFailure(553), "old", "new"}},
      {"RNFR unreadable",
       "close",
       "",
       false,
       {"RNFR old"},
       {kSocketFailureEntry + "*", "old", "new"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedFtpServer& s = freshServer();
    script(s, "RNFR old", row.rnfrReply);
    // The row with RNFR refused scripts a good RNTO answer too, so a client that went on
    // regardless would succeed and be caught by both the result and the transcript.
    if (!row.rntoReply.empty()) s.on("RNTO new").reply(row.rntoReply);
    EXPECT_EQ(client.renameFile("old", "new"), row.result);
    EXPECT_EQ(s.transcript(), row.dialogue);
    expectLogLines(newLogLines(), row.log);
  }
}

// The caller's list alone decides: the same 200 passes with "250;200" and fails with an empty
// list. The command is given without a line end, unlike the text for sendCommand.
TEST_F(CommandsTest, RunCommandMatchesTheSuccessCodesAndKeepsTheReply) {
  const SuccessCodeList codes = *parseSuccessCodes("250;200");
  struct Row {
    std::string name;
    std::string reply;  ///< "close": the server closes
    // Points at one of the two lists declared outside the table, which must therefore outlive the
    // rows.
    const SuccessCodeList* list;
    bool result;
    Lines lines;
    Lines log;
  };
  const SuccessCodeList empty;
  const std::vector<Row> rows = {
      {"200 is in the list", "200 Done\r\n", &codes, true, {"200 Done"}, {}},
      {"250 is in the list", "250 Done\r\n", &codes, true, {"250 Done"}, {}},
      {"550 is not",
       "550-Not\r\n550 allowed\r\n",
       &codes,
       false,
       {"550-Not", "550 allowed"},
       {replyFailure(550)}},
      {"an empty list never matches",
       "200 Done\r\n",
       &empty,
       false,
       {"200 Done"},
       {replyFailure(200)}},
      {"unreadable", "close", &codes, false, {}, {kSocketFailureEntry + "*"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedFtpServer& s = freshServer();
    script(s, "SITE CHMOD 644 a", row.reply);
    EXPECT_EQ(client.runCommand("SITE CHMOD 644 a", *row.list), row.result);
    // A refused command keeps its reply, all lines of it, so that a caller can still show what the
    // server said. Only an unreadable reply leaves the lines empty.
    EXPECT_EQ(client.reply.lines, row.lines);
    EXPECT_EQ(s.transcript(), Lines{"SITE CHMOD 644 a"});
    expectLogLines(newLogLines(), row.log);
  }
}

// The offset must travel as a 64-bit number: cut to 32 bits, 5000000000 would be sent as 705032704
// and a transfer would resume at the wrong place. An offset of 0 is sent as well, not skipped.
TEST_F(CommandsTest, SetRestartSendsTheWholeOffsetAndLogsNothing) {
  struct Row {
    std::uint64_t offset;
    std::string reply;
    bool result;
    std::string console;
  };
  const std::vector<Row> rows = {
      {5000000000ULL, "", true, "Setting restart marker... Done\n"},
      {0, "", true, "Setting restart marker... Done\n"},
      {1234, "502 No\r\n", false, "Setting restart marker... Failed\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.offset);
    ScriptedFtpServer& s = freshServer();
    const std::string line = "REST " + std::to_string(row.offset);
    if (!row.reply.empty()) s.on(line).reply(row.reply);
    CoutCapture capture;
    EXPECT_EQ(client.setRestart(row.offset), row.result);
    EXPECT_EQ(capture.text(), row.console);
    EXPECT_EQ(s.transcript(), Lines{line});
    if (!row.result) {
      EXPECT_EQ(client.failure().cause, FailureCause::ServerReplyFailure);
    }
    // Holds for the refused row too: the failure is recorded in the client and shown on the
    // console, but no log entry is written.
    expectLogLines(newLogLines(), Lines{});
  }
}

// A name sent cut could delete another file; a line break inside would send a second command.
TEST_F(CommandsTest, ArgumentsThatDoNotFitTheirLineAreRefusedAndNothingIsSent) {
  ScriptedFtpServer& s = freshServer();
  // Every command would be accepted with 250, so a false result below for a single-line command
  // comes from the client's own check and not from the server.
  s.on("*").reply("250 OK\r\n");
  const std::string path(kPathArgumentMax, 'p');
  const std::string name(kNameArgumentMax, 'n');
  const std::string command(kUserCommandMax, 'c');
  // One value is a byte too long; the others hold CR LF, a lone LF, a lone CR and a NUL. The
  // explicit length 3 keeps the NUL inside the last string, which would otherwise end up as just
  // "a".
  for (const std::string& bad :
       {std::string(kPathArgumentMax + 1, 'p'), std::string("sub\r\nDELE victim"),
        std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
    // runCommand has a limit of its own, kUserCommandMax, which is tried after the loop; a value
    // too long for a name may still fit there.
    const bool longName = bad.size() > kNameArgumentMax;
    EXPECT_FALSE(client.changeDirectory(bad));
    EXPECT_EQ(client.failure().cause, FailureCause::BadCommandSyntax);
    EXPECT_FALSE(client.deleteFile(bad));
    EXPECT_FALSE(client.makeDirectory(bad));
    EXPECT_FALSE(client.removeDirectory(bad));
    // The old name fits, so RNFR goes out. Its answer of 250 is not the 350 a rename needs, and
    // the call ends there.
    EXPECT_FALSE(client.renameFile(name, bad));
    EXPECT_FALSE(client.renameFile(bad, name));
    if (!longName) {
      EXPECT_FALSE(client.runCommand(bad, *parseSuccessCodes("250")));
    }
  }
  EXPECT_FALSE(client.runCommand(command + "c", *parseSuccessCodes("250")));
  EXPECT_EQ(client.failure().cause, FailureCause::BadCommandSyntax);
  // The longest arguments that fit are sent whole.
  EXPECT_TRUE(client.deleteFile(name));
  EXPECT_TRUE(client.removeDirectory(path));
  EXPECT_TRUE(client.runCommand(command, *parseSuccessCodes("250")));
  // Five bad values give five RNFR lines, one for each rename whose old name fits. The renames
  // with a bad old name and the other refused calls leave no line at all.
  const Lines expected = {"RNFR " + name, "RNFR " + name, "RNFR " + name, "RNFR " + name,
                          "RNFR " + name, "DELE " + name, "RMD " + path,  command};
  EXPECT_EQ(s.transcript(), expected) << "RNFR answered 250 stops each rename";
}

}  // namespace
}  // namespace pellux::test

namespace pellux::test {
namespace {

/// The single-reply commands, MDTM and SIZE against vsftpd on 127.0.0.1.
class VsftpdCommandsTest : public ::testing::Test {
 protected:
  // The server comes first because its port is needed to configure the client. A failed assertion
  // here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(VsftpdServer::available()) << "vsftpd is not installed";
    server = std::make_unique<VsftpdServer>();
    ASSERT_TRUE(server->running()) << server->error();
    configureClient(client, server->port(), testLog.log);
    changeSettings(client, [](ClientSettings& s) {
      s.user = "anonymous";
      s.password = "pellux";
    });
    // Takes the login's console output, so the text compared at the end of the test starts with
    // the test's own first command.
    CoutCapture quiet;
    ASSERT_TRUE(client.login());
  }
  std::string remote(const std::string& name) const { return server->root() + "/" + name; }

  // Members are destroyed in reverse order: the client goes first, while the log it was given and
  // the server still exist.
  std::unique_ptr<VsftpdServer> server;
  TestLog testLog;
  FtpClient client;
};

TEST_F(VsftpdCommandsTest, DirectoriesFilesDateAndSize) {
  namespace fs = std::filesystem;
  // The stream is a temporary and closes at the end of this statement. The bytes have to be
  // written before the time is set below, since a later write would change it again.
  std::ofstream(remote("a.txt"), std::ios::binary) << std::string(1234, 'a');
  constexpr std::time_t kStamp = 1000557296;  // 2001-09-15 12:34:56 UTC
  ASSERT_TRUE(platform::setFileTimes(remote("a.txt"), kStamp));
  // A sparse file past 4 GiB: its size must not be cut to 32 bits.
  { std::ofstream(remote("big.bin"), std::ios::binary); }
  fs::resize_file(remote("big.bin"), 5000000000ULL);

  CoutCapture console;
  EXPECT_EQ(client.workingDirectory(), server->root()) << "PWD after login";
  // The answer to SIZE depends on the transfer type; in binary it is the number of bytes stored.
  ASSERT_TRUE(client.setType(true));
  EXPECT_EQ(client.fileSize("a.txt"), 1234u);
  EXPECT_EQ(client.fileSize("big.bin"), 5000000000ULL);
  EXPECT_EQ(client.fileSize("missing"), std::nullopt);
  EXPECT_EQ(client.failure().cause, FailureCause::ServerReplyFailure);
  EXPECT_EQ(client.modificationTime("a.txt", true), kStamp) << "vsftpd answers MDTM in UTC";
  EXPECT_TRUE(client.setRestart(5000000000ULL));
  // Puts the marker back to the start after the large offset.
  EXPECT_TRUE(client.setRestart(0));

  ASSERT_TRUE(client.makeDirectory("sub"));
  EXPECT_TRUE(fs::is_directory(remote("sub")));
  ASSERT_TRUE(client.changeDirectory("sub"));
  EXPECT_EQ(client.workingDirectory(), remote("sub"));
  ASSERT_TRUE(client.changeDirectory(".."));
  EXPECT_EQ(client.workingDirectory(), server->root());
  // The failed change leaves the session in the root, so "sub" in the next call still names the
  // directory made above.
  EXPECT_FALSE(client.changeDirectory("missing"));
  EXPECT_TRUE(client.removeDirectory("sub"));
  EXPECT_FALSE(fs::exists(remote("sub")));

  EXPECT_TRUE(client.renameFile("a.txt", "b.txt"));
  EXPECT_TRUE(fs::exists(remote("b.txt")));
  EXPECT_FALSE(client.renameFile("missing", "c.txt"));
  EXPECT_TRUE(client.deleteFile("b.txt"));
  EXPECT_FALSE(fs::exists(remote("b.txt")));
  EXPECT_FALSE(client.deleteFile("b.txt"));
  EXPECT_EQ(client.failure().cause, FailureCause::ServerReplyFailure);

  EXPECT_TRUE(client.runCommand("NOOP", *parseSuccessCodes("200")));
  EXPECT_TRUE(client.logout());
  // Only type, size, date, restart marker and logout report on the console. The directory, file
  // and free commands in between add nothing.
  EXPECT_EQ(console.text(),
            "Setting binary transfer mode... Done\n"
            "Retrieving file size... Done (1,234 bytes)\n"
            "Retrieving file size... Done (5,000,000,000 bytes)\n"
            "Retrieving file size... Failed\n"
            "Getting last modification date & time... Done\n"
            "Setting restart marker... Done\n"
            "Setting restart marker... Done\n"
            "Logging out... Done\n");
  // Four calls were refused but only three 550 entries appear: fileSize("missing") sets the
  // failure without logging. The first entry is the directory change, which logs no name; the
  // others are the rename with both names and the second delete.
  EXPECT_EQ(testLog.lines(), (Lines{replyFailure(550), replyFailure(550), "missing", "c.txt",
                                    replyFailure(550), "b.txt"}));
}

}  // namespace
}  // namespace pellux::test
