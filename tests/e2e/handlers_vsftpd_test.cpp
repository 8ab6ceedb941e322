// The built program against vsftpd: every handler kind in its main and its list form, resumed
// transfers after a run that was stopped mid-transfer, the skips, and passive mode refused by
// the server with the fallback to active mode.
#include <signal.h>

#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vsftpd_run.h"

namespace pellux::test {
namespace {

/// The lines of a listing file, as a set (the server's order is its own).
std::set<std::string> lineSet(const std::string& text) {
  // getline splits at '\n' only, so a final newline adds no empty entry, while a '\r' would stay
  // in the text and make a comparison fail. Duplicate lines collapse into one, so a comparison
  // shows which names are present, not how often each appears.
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

/// The size of a LIST reply depends on the server's dates and owners.
std::string maskListingCount(const std::string& text) {
  // Group 1 keeps the text from the listing message up to the dash, and just the digits and commas
  // after it become N: "Transfer complete - 1,234 bytes" turns into "Transfer complete - N bytes".
  // Name listings print "Retrieving name listing of", which this pattern doesn't match, so their
  // byte counts stay checked. The pattern is static, so it is built once and reused.
  static const std::regex count(
      R"((Retrieving listing to "[^"]*"\.\nTransfer complete - )[0-9,]+)");
  return std::regex_replace(text, count, "$1N");
}

// Base of the fixtures below. It adds one masking step on top of the run helper, so whole
// transcripts can be compared as exact text even when they contain a directory listing.
class VsftpdHandlers : public VsftpdRun {
 protected:
  // Hides the base version of the same name and calls it first, then masks the listing size in
  // what it returns. Tests deriving from this class therefore get both steps from a plain
  // masked(result).
  std::string masked(const RunResult& result) const {
    return maskListingCount(VsftpdRun::masked(result));
  }
};

// All eighteen handlers run in one session, and later ones use what earlier ones left behind.
// Changing the order of the arguments changes the byte counts, the name listing and the final file
// contents expected below.
TEST_F(VsftpdHandlers, EveryHandlerKindInItsMainForm) {
  const std::string data = randomBytes(100000, 11);
  writeFile(remote("data.bin"), data);
  writeFile(remote("report.txt"), "report\n");
  writeFile(remote("old-name.txt"), "renamed");
  writeFile(remote("doomed.txt"), "d");
  // An empty directory on the server for /rmd to remove. Its local counterpart, locrmd-dir, is
  // created below for /locrmd.
  fs::create_directory(remote("olddir"));
  writeFile(path("up.txt"), "uploaded\n");
  writeFile(path("localdel.txt"), "x");
  writeFile(path("locren-from.txt"), "y");
  fs::create_directory(path("locrmd-dir"));

  // The appends need their targets in place: /get creates the local data.bin before /appget adds
  // to it, and /dgcmd writes dg.txt before /dgappcmd extends it. The two listings come before /ren
  // and /del, so they still see old-name.txt and doomed.txt.
  const RunResult result =
      runPellux({url(), "/get:data.bin", "/appget:report.txt=data.bin", "/put:up.txt",
                 "/appput:up.txt=report.txt", "/list:listing.txt", "/nlist:names.txt=*.txt",
                 "/dgcmd:RETR report.txt=dg.txt", "/dgappcmd:RETR report.txt=dg.txt",
                 "/dpcmd:STOR via-dpcmd.txt=up.txt", "/rcmd:STAT=211=stat.txt",
                 "/ren:old-name.txt=new-name.txt", "/del:doomed.txt", "/mkd:newdir", "/rmd:olddir",
                 "/locdel:localdel.txt", "/locren:locren-from.txt=locren-to.txt", "/locmkd:made",
                 "/locrmd:locrmd-dir"});
  // The run counts as successful although the transcript has a "Failed" line: the size query
  // before /put finds no up.txt on the server yet, and the upload goes ahead.
  EXPECT_EQ(result.exitCode, 0);
  // The transfer mode is part of the expected state. Binary is set at step 1 and not repeated
  // until the listings have switched to ASCII, so step 7 has to set it again, while steps 8 and 9
  // don't. The name listing's 46 bytes are the four names, 10 + 12 + 10 + 6 = 38 characters, plus
  // a two-byte CRLF for each as sent over the connection.
  EXPECT_EQ(masked(result),
            kVsftpdOpening +
                "[1] \"get:data.bin\"\n"
                "Setting binary transfer mode... Done\n"
                "Retrieving file size... Done (100,000 bytes)\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"data.bin\" from server.\n"
                "Transfer complete - 100,000 bytes in * seconds (* bytes/sec).\n"
                "Getting last modification date & time... Done\n"
                "[2] \"appget:report.txt=data.bin\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Appending data from binary file \"report.txt\" (as \"data.bin\") from server.\n"
                "Transfer complete - 7 bytes in * seconds (* bytes/sec).\n"
                "Getting last modification date & time... Done\n"
                "[3] \"put:up.txt\"\n"
                "Retrieving file size... Failed\n"
                "Connecting data socket in passive mode... Done\n"
                "Uploading binary file \"up.txt\" to server.\n"
                "Transfer complete - 9 bytes in * seconds (* bytes/sec).\n"
                "[4] \"appput:up.txt=report.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Appending data from binary file \"up.txt\" (as \"report.txt\") to server.\n"
                "Transfer complete - 9 bytes in * seconds (* bytes/sec).\n"
                "[5] \"list:listing.txt\"\n"
                "Setting ASCII transfer mode... Done\n"
                "Connecting data socket in passive mode... Done\n"
                "Retrieving listing to \"listing.txt\".\n"
                "Transfer complete - N bytes in * seconds (* bytes/sec).\n"
                "[6] \"nlist:names.txt=*.txt\"\n"
                "Setting ASCII transfer mode... Done\n"
                "Connecting data socket in passive mode... Done\n"
                "Retrieving name listing of \"*.txt\" to \"names.txt\".\n"
                "Transfer complete - 46 bytes in * seconds (* bytes/sec).\n"
                "[7] \"dgcmd:RETR report.txt=dg.txt\"\n"
                "Setting binary transfer mode... Done\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"dg.txt\" via user command: RETR report.txt\n"
                "Executing remote command: \"RETR report.txt\"... Done\n"
                "Transfer complete - 16 bytes in * seconds (* bytes/sec).\n"
                "[8] \"dgappcmd:RETR report.txt=dg.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Appending to local binary file \"dg.txt\" via user command: RETR report.txt\n"
                "Executing remote command: \"RETR report.txt\"... Done\n"
                "Transfer complete - 16 bytes in * seconds (* bytes/sec).\n"
                "[9] \"dpcmd:STOR via-dpcmd.txt=up.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Uploading binary file \"up.txt\" via user command: STOR via-dpcmd.txt\n"
                "Executing remote command: \"STOR via-dpcmd.txt\"... Done\n"
                "Transfer complete - 9 bytes in * seconds (* bytes/sec).\n"
                "[10] \"rcmd:STAT=211=stat.txt\"\n"
                "Executing remote command: \"STAT\"... Done\n"
                "Command reponse written to \"stat.txt\".\n"
                "[11] \"ren:old-name.txt=new-name.txt\"\n"
                "Renaming remote file \"old-name.txt\" to \"new-name.txt\"... Done\n"
                "[12] \"del:doomed.txt\"\n"
                "Deleting remote file \"doomed.txt\"... Done\n"
                "[13] \"mkd:newdir\"\n"
                "Creating remote directory \"newdir\"... Done\n"
                "[14] \"rmd:olddir\"\n"
                "Removing remote directory \"olddir\"... Done\n"
                "[15] \"locdel:localdel.txt\"\n"
                "Deleting local file \"localdel.txt\"... Done\n"
                "[16] \"locren:locren-from.txt=locren-to.txt\"\n"
                "Renaming local file \"locren-from.txt\" to \"locren-to.txt\"... Done\n"
                "[17] \"locmkd:made\"\n"
                "Creating local directory \"made\"... Done\n"
                "[18] \"locrmd:locrmd-dir\"\n"
                "Removing local directory \"locrmd-dir\"... Done\n" +
                kLogout);

  // Compared with == inside EXPECT_TRUE so that a mismatch doesn't print 100,000 random bytes. The
  // extra 7 bytes are the server's report.txt as it was at step 2, before /appput made it longer.
  EXPECT_TRUE(readFile(path("data.bin")) == data + "report\n");
  EXPECT_EQ(readFile(remote("up.txt")), "uploaded\n");
  // The original 7 bytes plus the 9 appended from up.txt give 16, which is the size steps 7 and 8
  // report when they fetch this file.
  EXPECT_EQ(readFile(remote("report.txt")), "report\nuploaded\n");
  // The same 16 bytes twice: /dgcmd created the file and /dgappcmd added to its end instead of
  // replacing it.
  EXPECT_EQ(readFile(path("dg.txt")), "report\nuploaded\nreport\nuploaded\n");
  EXPECT_EQ(readFile(remote("via-dpcmd.txt")), "uploaded\n");
  // This is the state of the server at step 6. up.txt is there because /put ran before,
  // via-dpcmd.txt is absent because it is stored at step 9, and data.bin doesn't match *.txt.
  EXPECT_EQ(lineSet(readFile(path("names.txt"))),
            (std::set<std::string>{"doomed.txt", "old-name.txt", "report.txt", "up.txt"}));
  const std::string listing = readFile(path("listing.txt"));
  // Dates and owners vary, so just the end of one entry is checked. The space before the name and
  // the newline directly after it show that the name is a whole field at the end of its line.
  EXPECT_NE(listing.find(" data.bin\n"), std::string::npos) << listing;
  // The server ends listing lines with CRLF, and the ASCII transfer has to store them locally with
  // a bare newline.
  EXPECT_EQ(listing.find('\r'), std::string::npos);
  // An FTP reply of several lines starts with its code and a hyphen, so this shows that the file
  // holds the reply from its first line on, code included. The number matches the 211 given in the
  // /rcmd argument.
  EXPECT_TRUE(readFile(path("stat.txt")).starts_with("211-")) << readFile(path("stat.txt"));
  // The old content under the new name, together with the missing old name below, shows a rename
  // and not a newly made file.
  EXPECT_EQ(readFile(remote("new-name.txt")), "renamed");
  EXPECT_FALSE(fs::exists(remote("old-name.txt")));
  EXPECT_FALSE(fs::exists(remote("doomed.txt")));
  EXPECT_TRUE(fs::is_directory(remote("newdir")));
  EXPECT_FALSE(fs::exists(remote("olddir")));
  EXPECT_FALSE(fs::exists(path("localdel.txt")));
  EXPECT_EQ(readFile(path("locren-to.txt")), "y");
  EXPECT_TRUE(fs::is_directory(path("made")));
  EXPECT_FALSE(fs::exists(path("locrmd-dir")));
}

// The same handlers reading their work from list files, again in one session where order matters:
// /rmd removes a directory that /mkd made, and /locrmd one that /locmkd made.
TEST_F(VsftpdHandlers, EveryHandlerKindInItsListForm) {
  const std::string one = randomBytes(20000, 12);
  const std::string two = randomBytes(30000, 13);
  writeFile(remote("one.bin"), one);
  writeFile(remote("two.bin"), two);
  writeFile(remote("a"), "a-content");
  writeFile(remote("doomed.txt"), "d");
  fs::create_directory(remote("olddir"));
  writeFile(path("up.txt"), "uploaded\n");
  writeFile(path("x1"), "1");
  writeFile(path("r1"), "2");
  // This list covers the parsing rules: a line starting with # is a comment, leading blanks are
  // dropped, and a CRLF ending is accepted. The transcript's "2 files total" shows that the
  // comment isn't counted, and copy.bin must come out without a trailing '\r'.
  writeFile(path("get.lst"), "# downloads\none.bin\n  two.bin=copy.bin\r\n");
  writeFile(path("put.lst"), "up.txt\nup.txt=up2.txt\n");
  // missing.txt exists nowhere, so one entry of this list has to fail. It comes after a good
  // entry, and the summary must count one of each.
  writeFile(path("del.lst"), "doomed.txt\nmissing.txt\n");
  writeFile(path("ren.lst"), "a=b\n");
  writeFile(path("mkd.lst"), "d1\nd2\n");
  // d1 comes from mkd.lst and olddir from the setup above. d2 is left out on purpose of this list,
  // so it can be checked as still present at the end.
  writeFile(path("rmd.lst"), "d1\nolddir\n");
  writeFile(path("locdel.lst"), "x1\n");
  writeFile(path("locren.lst"), "r1=r2\n");
  writeFile(path("locmkd.lst"), "m1\n");
  writeFile(path("locrmd.lst"), "m1\n");
  // NOOP=200 pairs a command with its reply code. The starred line is the command that moves the
  // data. Neither the star nor the code appears in the command text the transcript shows.
  writeFile(path("cmds.lst"), "NOOP=200\n*RETR one.bin\n");
  writeFile(path("pcmds.lst"), "TYPE I=200\n*STOR via-list.txt\n");
  writeFile(path("rcmds.lst"), "NOOP=200\nSTAT=211=stat.txt\n");
  const RunResult result =
      runPellux({url(), "/get:@get.lst", "/put:@put.lst", "/del:@del.lst", "/ren:@ren.lst",
                 "/mkd:@mkd.lst", "/rmd:@rmd.lst", "/locdel:@locdel.lst", "/locren:@locren.lst",
                 "/locmkd:@locmkd.lst", "/locrmd:@locrmd.lst", "/dgcmd:@cmds.lst=fromlist.bin",
                 "/dpcmd:@pcmds.lst=up.txt", "/rcmd:@rcmds.lst"});
  // The failed deletion of missing.txt shows up in that list's summary, but it neither stops the
  // handlers after it nor changes the exit code.
  EXPECT_EQ(result.exitCode, 0);
  // Binary mode is set once, in the first handler, and no listing switches it away, so no later
  // handler repeats that line. Each list handler prints a heading and closes with totals, except
  // the command lists: /dgcmd and /dpcmd run their whole list as one transfer, and /rcmd prints no
  // totals.
  EXPECT_EQ(
      masked(result),
      kVsftpdOpening +
          "[1] \"get:@get.lst\"\n"
          "Setting binary transfer mode... Done\n"
          "Reading files to download from \"get.lst\":\n"
          "Retrieving file size... Done (20,000 bytes)\n"
          "Connecting data socket in passive mode... Done\n"
          "Downloading binary file \"one.bin\" from server.\n"
          "Transfer complete - 20,000 bytes in * seconds (* bytes/sec).\n"
          "Getting last modification date & time... Done\n"
          "Retrieving file size... Done (30,000 bytes)\n"
          "Connecting data socket in passive mode... Done\n"
          "Downloading binary file \"two.bin\" (as \"copy.bin\") from server.\n"
          "Transfer complete - 30,000 bytes in * seconds (* bytes/sec).\n"
          "Getting last modification date & time... Done\n"
          "2 files total; 2 successful; 0 failed.\n"
          "[2] \"put:@put.lst\"\n"
          "Reading files to upload from \"put.lst\":\n"
          "Retrieving file size... Failed\n"
          "Connecting data socket in passive mode... Done\n"
          "Uploading binary file \"up.txt\" to server.\n"
          "Transfer complete - 9 bytes in * seconds (* bytes/sec).\n"
          "Retrieving file size... Failed\n"
          "Connecting data socket in passive mode... Done\n"
          "Uploading binary file \"up.txt\" (as \"up2.txt\") to server.\n"
          "Transfer complete - 9 bytes in * seconds (* bytes/sec).\n"
          "2 files total; 2 successful; 0 failed.\n"
          "[3] \"del:@del.lst\"\n"
          "Reading files to delete from \"del.lst\":\n"
          "Deleting remote file \"doomed.txt\"... Done\n"
          "Deleting remote file \"missing.txt\"... Failed\n"
          "2 files total; 1 successful; 1 failed.\n"
          "[4] \"ren:@ren.lst\"\n"
          "Reading files to rename from \"ren.lst\":\n"
          "Renaming remote file \"a\" to \"b\"... Done\n"
          "1 files total; 1 successful; 0 failed.\n"
          "[5] \"mkd:@mkd.lst\"\n"
          "Reading directories to create from \"mkd.lst\":\n"
          "Creating remote directory \"d1\"... Done\n"
          "Creating remote directory \"d2\"... Done\n"
          "2 directories total; 2 successful; 0 failed.\n"
          "[6] \"rmd:@rmd.lst\"\n"
          "Reading directories to remove from \"rmd.lst\":\n"
          "Removing remote directory \"d1\"... Done\n"
          "Removing remote directory \"olddir\"... Done\n"
          "2 directories total; 2 successful; 0 failed.\n"
          "[7] \"locdel:@locdel.lst\"\n"
          "Reading files to delete from \"locdel.lst\":\n"
          "Deleting local file \"x1\"... Done\n"
          "1 files total; 1 successful; 0 failed.\n"
          "[8] \"locren:@locren.lst\"\n"
          "Reading files to rename from \"locren.lst\":\n"
          "Renaming local file \"r1\" to \"r2\"... Done\n"
          "1 files total; 1 successful; 0 failed.\n"
          "[9] \"locmkd:@locmkd.lst\"\n"
          "Reading directories to create from \"locmkd.lst\":\n"
          "Creating local directory \"m1\"... Done\n"
          "1 directories total; 1 successful; 0 failed.\n"
          "[10] \"locrmd:@locrmd.lst\"\n"
          "Reading directories to remove from \"locrmd.lst\":\n"
          "Removing local directory \"m1\"... Done\n"
          "1 directories total; 1 successful; 0 failed.\n"
          "[11] \"dgcmd:@cmds.lst=fromlist.bin\"\n"
          "Connecting data socket in passive mode... Done\n"
          "Downloading binary file \"fromlist.bin\" via user commands from file \"cmds.lst\".\n"
          "Executing remote command: \"NOOP\"... Done\n"
          "Executing remote command: \"RETR one.bin\"... Done\n"
          "Transfer complete - 20,000 bytes in * seconds (* bytes/sec).\n"
          "[12] \"dpcmd:@pcmds.lst=up.txt\"\n"
          "Connecting data socket in passive mode... Done\n"
          "Uploading binary file \"up.txt\" via user commands from file \"pcmds.lst\".\n"
          "Executing remote command: \"TYPE I\"... Done\n"
          "Executing remote command: \"STOR via-list.txt\"... Done\n"
          "Transfer complete - 9 bytes in * seconds (* bytes/sec).\n"
          "[13] \"rcmd:@rcmds.lst\"\n"
          "Reading remote commands from \"rcmds.lst\"...\n"
          "Executing remote command: \"NOOP\"... Done\n"
          "Executing remote command: \"STAT\"... Done\n"
          "Command reponse written to \"stat.txt\".\n" +
          kLogout);
  EXPECT_TRUE(readFile(path("one.bin")) == one);
  EXPECT_TRUE(readFile(path("copy.bin")) == two);
  // The two commands in cmds.lst produced a single download, stored under the name given after the
  // list file and not under one.bin.
  EXPECT_TRUE(readFile(path("fromlist.bin")) == one);
  EXPECT_EQ(readFile(remote("up2.txt")), "uploaded\n");
  EXPECT_EQ(readFile(remote("via-list.txt")), "uploaded\n");
  EXPECT_EQ(readFile(remote("b")), "a-content");
  EXPECT_FALSE(fs::exists(remote("doomed.txt")));
  // Created from mkd.lst and named in no removal list, so it must outlive the /rmd step.
  EXPECT_TRUE(fs::is_directory(remote("d2")));
  EXPECT_FALSE(fs::exists(remote("olddir")));
  EXPECT_EQ(readFile(path("r2")), "2");
}

// In each of the three cases the local and remote contents differ, so a transfer that should have
// been skipped would be visible in the target file as well as in the transcript.
TEST_F(VsftpdHandlers, UpdateAndChkdateSkip) {
  // Both copies are 5 bytes long but hold different text. The size rule must skip the file on
  // length alone, without noticing that the contents differ.
  writeFile(remote("same.bin"), "12345");
  writeFile(path("same.bin"), "abcde");
  writeFile(remote("dated.txt"), "remote");
  // Three days back leaves the local copy, written just below, clearly newer. The gap is far
  // larger than any time zone offset or rounding of the server's file times.
  fs::last_write_time(remote("dated.txt"),
                      fs::file_time_type::clock::now() - std::chrono::hours(72));
  writeFile(path("dated.txt"), "newer local copy");
  writeFile(path("older.txt"), "local");
  // The reverse case for uploads: the local file is set three days back and the server's copy is
  // written now, so the upload would replace newer content with older.
  fs::last_write_time(path("older.txt"), fs::file_time_type::clock::now() - std::chrono::hours(72));
  writeFile(remote("older.txt"), "the server's newer copy");
  // /update is switched off again before /chkdate is switched on, so the last two skips can come
  // from the date rule alone.
  const RunResult result = runPellux({url(), "/update:yes", "/get:same.bin", "/update:no",
                                      "/chkdate:yes", "/get:dated.txt", "/put:older.txt"});
  // The size rule asks for the size, and the date rule for the modification time. With a skip, no
  // data connection is opened, which is why no passive mode line appears anywhere in this
  // transcript.
  EXPECT_EQ(masked(result), kVsftpdOpening +
                                "[1] \"update:yes\"\n"
                                "Skipping of same-size file transfers enabled.\n"
                                "[2] \"get:same.bin\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Retrieving file size... Done (5 bytes)\n"
                                "Skipping same-sized file: \"same.bin\"\n"
                                "[3] \"update:no\"\n"
                                "Skipping of same-size file transfers disabled.\n"
                                "[4] \"chkdate:yes\"\n"
                                "Skipping of same date/time file transfers enabled.\n"
                                "[5] \"get:dated.txt\"\n"
                                "Getting last modification date & time... Done\n"
                                "Skipping up-to-date file: \"dated.txt\"\n"
                                "[6] \"put:older.txt\"\n"
                                "Getting last modification date & time... Done\n"
                                "Skipping up-to-date file: \"older.txt\"\n" +
                                kLogout);
  EXPECT_EQ(readFile(path("same.bin")), "abcde");
  EXPECT_EQ(readFile(path("dated.txt")), "newer local copy");
  EXPECT_EQ(readFile(remote("older.txt")), "the server's newer copy");
}

class VsftpdWithoutPassive : public VsftpdHandlers {
 protected:
  // With this vsftpd setting the server refuses PASV, so a client that begins in passive mode has
  // to find another way to get its data connection.
  std::vector<std::string> extraConfig() const override { return {"pasv_enable=NO"}; }
};

// The first /get and the /put run with passive mode still enabled and reach active mode through
// the server's refusal. The last /get runs after /passive:no and goes to active mode directly, and
// it must print the same connection lines as the fallback.
TEST_F(VsftpdWithoutPassive, RefusedPassiveFallsBackToActive) {
  const std::string data = randomBytes(50000, 14);
  writeFile(remote("data.bin"), data);
  writeFile(path("up.bin"), data);
  // Turning off restart and timestamping keeps the size and date queries out of the transcript,
  // leaving mostly the data connection steps this test is about.
  const RunResult result = runPellux({url(), "/restart:no", "/tmstamp:no", "/get:data.bin",
                                      "/put:up.bin", "/passive:no", "/get:data.bin=again.bin"});
  // In active mode the server connects to the client, and it does so after receiving the transfer
  // command. That's why "Waiting for data connection" follows the "Downloading" or "Uploading"
  // line, whereas the passive connection in the other tests comes before it.
  EXPECT_EQ(masked(result),
            kVsftpdOpening +
                "[1] \"restart:no\"\n"
                "Transfer restart attempts disabled.\n"
                "[2] \"tmstamp:no\"\n"
                "Downloaded file timestamping disabled.\n"
                "[3] \"get:data.bin\"\n"
                "Setting binary transfer mode... Done\n"
                "Sending data connection information... Done\n"
                "Downloading binary file \"data.bin\" from server.\n"
                "Waiting for data connection... Done\n"
                "Transfer complete - 50,000 bytes in * seconds (* bytes/sec).\n"
                "[4] \"put:up.bin\"\n"
                "Sending data connection information... Done\n"
                "Uploading binary file \"up.bin\" to server.\n"
                "Waiting for data connection... Done\n"
                "Transfer complete - 50,000 bytes in * seconds (* bytes/sec).\n"
                "[5] \"passive:no\"\n"
                "Passive mode transfers disabled.\n"
                "[6] \"get:data.bin=again.bin\"\n"
                "Sending data connection information... Done\n"
                "Downloading binary file \"data.bin\" (as \"again.bin\") from server.\n"
                "Waiting for data connection... Done\n"
                "Transfer complete - 50,000 bytes in * seconds (* bytes/sec).\n" +
                kLogout);
  EXPECT_TRUE(readFile(path("data.bin")) == data);
  EXPECT_TRUE(readFile(remote("up.bin")) == data);
  // Saved under its own name so that the first download can't stand in for this one.
  EXPECT_TRUE(readFile(path("again.bin")) == data);
}

/// A server slow enough that a run can be stopped in the middle of a transfer.
class VsftpdThrottled : public VsftpdHandlers {
 protected:
  // 16 MiB is 16,777,216 bytes. At the 2,000,000 bytes per second set below, a full transfer takes
  // about 8.4 seconds, which leaves room to stop it after roughly one. Change the size and the
  // rate together, or the transfer may end before the signal arrives.
  static constexpr std::size_t kFileSize = 16 * 1024 * 1024;
  // vsftpd reads anon_max_rate as bytes per second for anonymous sessions, and it holds for both
  // downloads and uploads.
  std::vector<std::string> extraConfig() const override { return {"anon_max_rate=2000000"}; }

  /// Starts the run, waits until data flow (the status display is flushed as it counts), and
  /// stops it with SIGTERM.
  void stopMidTransfer(const std::vector<std::string>& arguments, const std::string& started) {
    // An ASSERT that fails in here returns from this helper alone, and the calling test carries on
    // with its own checks. gtest also requires a function using ASSERT to return void.
    auto child = startPellux(arguments, true);
    ASSERT_TRUE(child->started());
    // The text is the label of the status display for that direction, so seeing it means the
    // transfer has begun, not just the login. The wait ends as soon as it appears and gives up
    // after 20 seconds.
    ASSERT_TRUE(child->waitForOutput(started, std::chrono::milliseconds(20'000)))
        << child->output();
    // One more second lets about 2 MB through at the throttled rate, so there is normally a
    // partial file to resume.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(child->sendSignal(SIGTERM));
    const RunResult result = child->finish();
    // Exit code 2 and the abort message together show that the program handled SIGTERM and ended
    // in its own way, and wasn't simply killed by the signal.
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("User abort."), std::string::npos) << result.output;
  }
};

TEST_F(VsftpdThrottled, DownloadStoppedMidTransferIsResumed) {
  const std::string data = randomBytes(kFileSize, 15);
  writeFile(remote("big.bin"), data);
  stopMidTransfer({url(), "/get:big.bin"}, "Bytes received:");
  // file_size throws for a missing file, so a run that was stopped before creating one counts as 0
  // bytes.
  const std::uintmax_t partial = fs::exists(path("big.bin")) ? fs::file_size(path("big.bin")) : 0;
  // A complete file here would mean the stop came too late, and the second run would have nothing
  // to resume.
  ASSERT_LT(partial, data.size());

  const RunResult second = runPellux({url(), "/get:big.bin"});
  EXPECT_EQ(second.exitCode, 0);
  // A restart marker is expected only when there is an offset to restart from. With nothing saved,
  // the second run is an ordinary full download and the remaining checks still apply.
  if (partial > 0) {
    EXPECT_NE(second.output.find("Setting restart marker... Done\n"), std::string::npos)
        << second.output;
  }
  EXPECT_NE(second.output.find("Transfer complete - "), std::string::npos) << second.output;
  // Comparing the whole file proves the seam: a wrong offset would leave a gap, repeated bytes or
  // a wrong length. == within EXPECT_TRUE keeps 16 MiB out of the failure message.
  EXPECT_TRUE(readFile(path("big.bin")) == data);
}

TEST_F(VsftpdThrottled, UploadStoppedMidTransferIsResumed) {
  const std::string data = randomBytes(kFileSize, 16);
  writeFile(path("big.bin"), data);
  stopMidTransfer({url(), "/put:big.bin"}, "Bytes sent:");
  // The server writes what it received before the connection ended.
  std::uintmax_t partial = 0;
  // The size is read, then read again 100 ms later, and two equal readings are taken as the server
  // having finished writing. With at most 50 rounds the loop gives up after about 5 seconds and
  // keeps the last reading.
  for (int i = 0; i < 50; ++i) {
    partial = fs::exists(remote("big.bin")) ? fs::file_size(remote("big.bin")) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (partial == (fs::exists(remote("big.bin")) ? fs::file_size(remote("big.bin")) : 0)) break;
  }
  // Stricter than the download test: some bytes must have reached the server, because the restart
  // marker is required below without a condition.
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, data.size());

  // The same command as the stopped run, with no extra option: resuming has to come from the
  // partial file found on the server.
  const RunResult second = runPellux({url(), "/put:big.bin"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_NE(second.output.find("Setting restart marker... Done\n"), std::string::npos)
      << second.output;
  // The server's file must equal the local one from start to end, so the second part was written
  // exactly where the first one stopped.
  EXPECT_TRUE(readFile(remote("big.bin")) == data);
}

}  // namespace
}  // namespace pellux::test
