// Bad local input: command and list files that are missing, unreadable or empty, lines of 1022
// (the longest kept) and 1023 characters, a 10,000-line command file, an appcmd of 5,000
// commands, and names written with every kind of percent escape.
//
// The tests run as root, for whom a file with mode 000 is readable all the same; a directory
// in the file's place is what cannot be read there. The mode-000 case runs only for other users.
#include <unistd.h>

#include <algorithm>
#include <string>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

/// A line of exactly `length` characters that loads as `command`: blanks lead it.
std::string paddedLine(const std::string& command, std::size_t length) {
  return std::string(length - command.size(), ' ') + command;
}

using LocalInput = FaultRun;

TEST_F(LocalInput, CommandFilesThatAreMissingUnreadableOrEmpty) {
  fs::create_directory(path("dir.cmd"));
  writeFile(path("empty.cmd"), "");
  const RunResult result =
      runPellux({url(), "/ilog:session.log", "/cmd:missing.cmd", "/appcmd:dir.cmd",
                 "/cmd:empty.cmd", "/!appcmd:missing.cmd", "/rcmd:NOOP=200"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"cmd:missing.cmd\"\n"
                                "Inserting commands from \"missing.cmd\":\n"
                                "Unable to open command file.\n"
                                "Complete failure.\n"
                                "[2] \"appcmd:dir.cmd\"\n"
                                "Adding commands from \"dir.cmd\":\n"
                                "Error reading file.\n"
                                "Complete failure.\n"
                                "[3] \"cmd:empty.cmd\"\n"
                                "Inserting commands from \"empty.cmd\":\n"
                                "Complete success: 0 command(s) added.\n"
                                "[4] \"!appcmd:missing.cmd\"\n"
                                "Adding commands from \"missing.cmd\":\n"
                                "Unable to open command file.\n"
                                "Complete failure.\n"
                                "\nAborting further commands.\n" +
                                kLogout);
  EXPECT_EQ(
      maskedLog(),
      kLogOpening +
          logCommand("cmd:missing.cmd",
                     "Execution failed: local file open failure (errno = 2)\n"
                     "No such file or directory\nUnable to open command file.\n"
                     "Complete failure.\n") +
          logCommand("appcmd:dir.cmd",
                     "Execution failed: local file read failure (errno = 21)\n"
                     "Is a directory\nError reading file.\nComplete failure.\n") +
          logCommand("cmd:empty.cmd", "Complete success: 0 command(s) added.\n" + kSuccessful) +
          logCommand("!appcmd:missing.cmd",
                     "Execution failed: local file open failure (errno = 2)\n"
                     "No such file or directory\nUnable to open command file.\n"
                     "Complete failure.\n") +
          "[*] - Abort due to critical command failure.\n" + kLogSeparator + "\n" + kLogClosing);
  EXPECT_EQ(lastSession(), Lines{});
}

TEST_F(LocalInput, ACommandFileWithoutReadPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000; see the directory case";
  writeFile(path("locked.cmd"), "rcmd:NOOP=200\n");
  fs::permissions(path("locked.cmd"), fs::perms::none);
  const RunResult result = runPellux({url(), "/cmd:locked.cmd"});
  EXPECT_EQ(masked(result), kOpening +
                                "[1] \"cmd:locked.cmd\"\n"
                                "Inserting commands from \"locked.cmd\":\n"
                                "Unable to open command file.\n"
                                "Complete failure.\n" +
                                kLogout);
  fs::permissions(path("locked.cmd"), fs::perms::owner_all);
}

TEST_F(LocalInput, CommandFileLinesOf1022AreKeptAndOf1023EndTheLoad) {
  writeFile(path("long.cmd"), paddedLine("type:ascii", 1022) + "\n" +
                                  paddedLine("passive:no", 1023) + "\n" + "restart:no\n");
  const RunResult result = runPellux({url(), "/ilog:session.log", "/cmd:long.cmd"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"cmd:long.cmd\"\n"
                                "Inserting commands from \"long.cmd\":\n"
                                "Error reading file.\n"
                                "Partial failure: 1 commands added; 0 commands rejected.\n"
                                "[2] \"type:ASCII\"\n"
                                "Transfer mode set to ASCII.\n" +
                                kLogout);
  const std::string log = maskedLog();
  EXPECT_NE(
      log.find("Error reading file.\nPartial failure: 1 commmands added; 0 command rejected.\n"),
      std::string::npos)
      << log;
}

TEST_F(LocalInput, ListFilesThatAreMissingUnreadableEmptyOrTooLong) {
  server.setFile("a.txt", "alpha\n");
  server.setFile("c.txt", "gamma\n");
  fs::create_directory(path("dir.lst"));
  writeFile(path("empty.lst"), "");
  writeFile(path("long.lst"),
            paddedLine("a.txt", 1022) + "\n" + paddedLine("b.txt", 1023) + "\nc.txt\n");
  const RunResult result =
      runPellux({url(), "/ilog:session.log", "/restart:no", "/tmstamp:no", "/get:@missing.lst",
                 "/get:@dir.lst", "/get:@empty.lst", "/get:@long.lst"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"restart:no\"\nTransfer restart attempts disabled.\n"
                                "[2] \"tmstamp:no\"\nDownloaded file timestamping disabled.\n"
                                "[3] \"get:@missing.lst\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Reading files to download from \"missing.lst\":\n"
                                "[4] \"get:@dir.lst\"\n"
                                "Reading files to download from \"dir.lst\":\n"
                                "Error reading file.\n"
                                "0 files total; 0 successful; 0 failed.\n"
                                "[5] \"get:@empty.lst\"\n"
                                "Reading files to download from \"empty.lst\":\n"
                                "0 files total; 0 successful; 0 failed.\n"
                                "[6] \"get:@long.lst\"\n"
                                "Reading files to download from \"long.lst\":\n"
                                "Connecting data socket in passive mode... Done\n"
                                "Downloading binary file \"a.txt\" from server.\n"
                                "Transfer complete - 6 bytes in * seconds (* bytes/sec).\n"
                                "Error reading file.\n"
                                "1 files total; 1 successful; 0 failed.\n" +
                                kLogout);
  // A missing list prints nothing beyond its heading; the log has the cause. A line that is too
  // long ends the list (c.txt is not read); no system call failed, so its error number is 0.
  EXPECT_EQ(maskedLog(), kLogOpening + logCommand("restart:no", kSuccessful) +
                             logCommand("tmstamp:no", kSuccessful) +
                             logCommand("get:@missing.lst",
                                        "Execution failed: local file open failure (errno = 2)\n"
                                        "No such file or directory\nList open failure.\n") +
                             logCommand("get:@dir.lst",
                                        "Execution failed: local file read failure (errno = 21)\n"
                                        "Is a directory\nError reading file.\n") +
                             logCommand("get:@empty.lst", kSuccessful) +
                             logCommand("get:@long.lst",
                                        "Execution failed: local file read failure (errno = 0)\n"
                                        "Success\nError reading file.\n") +
                             kLogClosing);
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "PASV", "RETR a.txt"}));
  EXPECT_FALSE(fs::exists(path("c.txt")));
  EXPECT_EQ(readFile(path("a.txt")), "alpha\n");
}

TEST_F(LocalInput, ACommandFileOfTenThousandLines) {
  std::string file;
  for (int i = 0; i < 10000; ++i) file += i % 2 == 0 ? "passive:yes\n" : "passive:no\n";
  writeFile(path("big.cmd"), file);
  const TimedRun run = timedRun({url(), "/cmd:big.cmd", "/rcmd:NOOP=200"});
  RecordProperty("seconds", std::to_string(run.seconds));
  EXPECT_LT(run.seconds, 15.0);
  EXPECT_EQ(run.result.exitCode, 0);
  const std::string out = masked(run.result);
  EXPECT_NE(out.find("[1] \"cmd:big.cmd\"\nInserting commands from \"big.cmd\":\n"
                     "Complete success: 10000 command(s) added.\n"
                     "[2] \"passive:yes\"\nPassive mode transfers enabled.\n"
                     "[3] \"passive:no\"\nPassive mode transfers disabled.\n"),
            std::string::npos);
  // The inserted commands run before the one behind cmd, numbered without a gap.
  EXPECT_NE(out.find("[10001] \"passive:no\"\nPassive mode transfers disabled.\n"
                     "[10002] \"rcmd:NOOP=200\"\nExecuting remote command: \"NOOP\"... Done\n" +
                     kLogout),
            std::string::npos);
  EXPECT_EQ(occurrences(out, "Passive mode transfers "), 10000);
  EXPECT_EQ(lastSession(), (Lines{"NOOP"}));
}

TEST_F(LocalInput, AnAppcmdOfFiveThousandServerCommands) {
  std::string file;
  for (int i = 0; i < 5000; ++i) file += "rcmd:NOOP=200\n";
  writeFile(path("many.cmd"), file);
  const TimedRun run = timedRun({url(), "/ilog:session.log", "/appcmd:many.cmd", "/passive:no"});
  RecordProperty("seconds", std::to_string(run.seconds));
  EXPECT_LT(run.seconds, 15.0);
  EXPECT_EQ(run.result.exitCode, 0);
  const std::string out = masked(run.result);
  // appcmd appends: the switch behind it runs first.
  EXPECT_NE(out.find("Complete success: 5000 command(s) added.\n"
                     "[2] \"passive:no\"\nPassive mode transfers disabled.\n"
                     "[3] \"rcmd:NOOP=200\"\n"),
            std::string::npos);
  EXPECT_NE(
      out.find("[5002] \"rcmd:NOOP=200\"\nExecuting remote command: \"NOOP\"... Done\n" + kLogout),
      std::string::npos);
  EXPECT_EQ(occurrences(out, "Executing remote command: \"NOOP\"... Done\n"), 5000);
  const Lines session = lastSession();
  EXPECT_EQ(session.size(), 5000u);
  EXPECT_EQ(std::count(session.begin(), session.end(), "NOOP"), 5000);
  const std::string log = maskedLog();
  EXPECT_EQ(occurrences(log, "\"rcmd:NOOP=200\"\nCommand execution successful.\n"), 5000);
  EXPECT_EQ(log.substr(log.size() - kLogClosing.size()), kLogClosing);
}

TEST_F(LocalInput, NamesWithEveryKindOfPercentEscape) {
  for (const std::string name : {"a b.txt", "a=b.txt", "a:b.txt", "100%.txt", "dir/file.txt",
                                 "ab.txt", "50%", "%zz.txt", "x=y.txt"}) {
    server.setFile(name, "content of " + name);
  }
  const RunResult result =
      runPellux({url(), "/ilog:session.log", "/cmdfail:rest.cmd", "/restart:no", "/tmstamp:no",
                 "/get:a%20b.txt", "/get:a%3Db.txt=eq.txt", "/get:a%3Ab.txt", "/get:100%25.txt",
                 "/get:dir%2Ffile.txt", "/get:a%00b.txt", "/get:50%", "/get:%zz.txt",
                 "/get:x%3dy.txt=lower.txt", "/!get:no%20such.txt", "/get:after%3D.txt=b%25"});
  EXPECT_EQ(result.exitCode, 3);
  // The announcement and the log show the command as written; the server and the files see
  // the decoded names. A "%" without two hex digits after it stays as it is; %00 is dropped.
  EXPECT_EQ(masked(result),
            kLoggedOpening +
                "[1] \"restart:no\"\n"
                "Transfer restart attempts disabled.\n"
                "[2] \"tmstamp:no\"\n"
                "Downloaded file timestamping disabled.\n"
                "[3] \"get:a%20b.txt\"\n"
                "Setting binary transfer mode... Done\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"a b.txt\" from server.\n"
                "Transfer complete - 18 bytes in * seconds (* bytes/sec).\n"
                "[4] \"get:a%3Db.txt=eq.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"a=b.txt\" (as \"eq.txt\") from server.\n"
                "Transfer complete - 18 bytes in * seconds (* bytes/sec).\n"
                "[5] \"get:a%3Ab.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"a:b.txt\" from server.\n"
                "Transfer complete - 18 bytes in * seconds (* bytes/sec).\n"
                "[6] \"get:100%25.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"100%.txt\" from server.\n"
                "Transfer complete - 19 bytes in * seconds (* bytes/sec).\n"
                "[7] \"get:dir%2Ffile.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"dir/file.txt\" from server.\n"
                "Transfer complete - 23 bytes in * seconds (* bytes/sec).\n"
                "[8] \"get:a%00b.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"ab.txt\" from server.\n"
                "Transfer complete - 17 bytes in * seconds (* bytes/sec).\n"
                "[9] \"get:50%\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"50%\" from server.\n"
                "Transfer complete - 14 bytes in * seconds (* bytes/sec).\n"
                "[10] \"get:%zz.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"%zz.txt\" from server.\n"
                "Transfer complete - 18 bytes in * seconds (* bytes/sec).\n"
                "[11] \"get:x%3dy.txt=lower.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"x=y.txt\" (as \"lower.txt\") from server.\n"
                "Transfer complete - 18 bytes in * seconds (* bytes/sec).\n"
                "[12] \"!get:no%20such.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"no such.txt\" from server.\n"
                "RETR command failed; response = 550\n"
                "\nAborting further commands.\n"
                "\nWriting remaining commands to \"rest.cmd\"... Done\n" +
                kLogout);
  std::string log =
      kLogOpening + logCommand("restart:no", kSuccessful) + logCommand("tmstamp:no", kSuccessful);
  for (const std::string rendered : {"get:a%20b.txt", "get:a%3Db.txt=eq.txt", "get:a%3Ab.txt",
                                     "get:100%25.txt", "get:dir%2Ffile.txt", "get:a%00b.txt",
                                     "get:50%", "get:%zz.txt", "get:x%3dy.txt=lower.txt"}) {
    log += logCommand(rendered, kSuccessful);
  }
  log += logCommand("!get:no%20such.txt",
                    "Execution failed: FTP command failure (server response = 550)\n"
                    "no such.txt\n") +
         "[*] - Abort due to critical command failure.\n" + kLogSeparator + "\n";
  EXPECT_EQ(maskedLog(), log + kLogClosing);
  EXPECT_EQ(readFile(path("a b.txt")), "content of a b.txt");
  EXPECT_EQ(readFile(path("eq.txt")), "content of a=b.txt");
  EXPECT_EQ(readFile(path("b.txt")), "content of a:b.txt");
  EXPECT_EQ(readFile(path("100%.txt")), "content of 100%.txt");
  EXPECT_EQ(readFile(path("file.txt")), "content of dir/file.txt");
  EXPECT_EQ(readFile(path("ab.txt")), "content of ab.txt");
  EXPECT_EQ(readFile(path("50%")), "content of 50%");
  EXPECT_EQ(readFile(path("%zz.txt")), "content of %zz.txt");
  EXPECT_EQ(readFile(path("lower.txt")), "content of x=y.txt");
  // The failure file keeps the commands as they were written, escapes and all.
  EXPECT_EQ(readFile(path("rest.cmd")),
            "cwd:/\n" + failureFileState(localDirectory(), {"restart:no", "tmstamp:no"}) +
                "!get:no%20such.txt\nget:after%3D.txt=b%25\n");
  EXPECT_EQ(lastSession(),
            (Lines{"TYPE I",       "PASV", "RETR a b.txt",    "PASV", "RETR a=b.txt",      "PASV",
                   "RETR a:b.txt", "PASV", "RETR 100%.txt",   "PASV", "RETR dir/file.txt", "PASV",
                   "RETR ab.txt",  "PASV", "RETR 50%",        "PASV", "RETR %zz.txt",      "PASV",
                   "RETR x=y.txt", "PASV", "RETR no such.txt"}));
}

}  // namespace
}  // namespace pellux::test
