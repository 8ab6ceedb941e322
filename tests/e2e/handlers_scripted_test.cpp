// The built program against the scripted server: every handler kind in its main and its list
// form, resumed transfers after a cut, the skips, the data-connection fallback and the
// incomplete transfer, with whole console outputs, logs, dialogues and files compared.
#include <algorithm>
#include <string>
#include <vector>

#include "scripted_run.h"

namespace pellux::test {
namespace {

using ScriptedHandlers = ScriptedRun;

// Runs eighteen commands in one session against one set of files, then checks the console, the
// log, the FTP dialogue and the resulting files. The commands build on each other, so reordering
// them changes byte counts, listings and mode switches further down.
TEST_F(ScriptedHandlers, EveryHandlerKindInItsMainForm) {
  // The remote and local files set up here are the inputs of the commands below. Adding another
  // remote file would change the 416 bytes expected for the listing, and one ending in .txt also
  // the 70 bytes expected for the name listing.
  server.setFile("report.txt", "report\n");
  server.setFileTime("report.txt", "20010915123456");
  server.setFile("more.txt", "more\n");
  server.setFile("appendme.txt", "start-");
  server.setFile("old-name.txt", "renamed");
  server.setFile("doomed.txt", "d");
  server.setDirectory("olddir");
  const std::string data = randomBytes(30000, 1);
  server.setFile("data.bin", data);
  writeFile(path("up.txt"), "uploaded\n");
  writeFile(path("localdel.txt"), "x");
  writeFile(path("locren-from.txt"), "y");
  fs::create_directory(path("locrmd-dir"));

  // Order matters in several places: appget needs the report.txt that get wrote, dgappcmd appends
  // to the data.bin that dgcmd wrote, and both listings run after put:up.txt but before the rename
  // and the delete, so they still show old-name.txt and doomed.txt.
  const RunResult result = runPellux({url(),
                                      "/ilog:session.log",
                                      "/get:report.txt",
                                      "/appget:more.txt=report.txt",
                                      "/put:up.txt",
                                      "/appput:up.txt=appendme.txt",
                                      "/list:listing.txt",
                                      "/nlist:names.txt=*.txt",
                                      "/dgcmd:RETR data.bin=data.bin",
                                      "/dgappcmd:RETR more.txt=data.bin",
                                      "/dpcmd:STOR via-dpcmd.txt=up.txt",
                                      "/rcmd:STAT=211=stat.txt",
                                      "/ren:old-name.txt=new-name.txt",
                                      "/del:doomed.txt",
                                      "/mkd:newdir",
                                      "/rmd:olddir",
                                      "/locdel:localdel.txt",
                                      "/locren:locren-from.txt=locren-to.txt",
                                      "/locmkd:made",
                                      "/locrmd:locrmd-dir"});
  EXPECT_EQ(result.exitCode, 0);
  // The binary mode line appears only when the mode has to change: once before the first get, and
  // again at dgcmd because the two listings switched to ASCII. The failed size query under put is
  // expected, since up.txt is not on the server yet, and the upload simply starts from the
  // beginning. The 70 bytes of the name listing are counted as sent: six names of 58 characters in
  // all, plus 6 x 2 for the CR LF line ends.
  EXPECT_EQ(masked(result),
            kLoggedOpening +
                "[1] \"get:report.txt\"\n"
                "Setting binary transfer mode... Done\n"
                "Retrieving file size... Done (7 bytes)\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"report.txt\" from server.\n"
                "Transfer complete - 7 bytes in * seconds (* bytes/sec).\n"
                "Getting last modification date & time... Done\n"
                "[2] \"appget:more.txt=report.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Appending data from binary file \"more.txt\" (as \"report.txt\") from server.\n"
                "Transfer complete - 5 bytes in * seconds (* bytes/sec).\n"
                "Getting last modification date & time... Done\n"
                "[3] \"put:up.txt\"\n"
                "Retrieving file size... Failed\n"
                "Connecting data socket in passive mode... Done\n"
                "Uploading binary file \"up.txt\" to server.\n"
                "Transfer complete - 9 bytes in * seconds (* bytes/sec).\n"
                "[4] \"appput:up.txt=appendme.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Appending data from binary file \"up.txt\" (as \"appendme.txt\") to server.\n"
                "Transfer complete - 9 bytes in * seconds (* bytes/sec).\n"
                "[5] \"list:listing.txt\"\n"
                "Setting ASCII transfer mode... Done\n"
                "Connecting data socket in passive mode... Done\n"
                "Retrieving listing to \"listing.txt\".\n"
                "Transfer complete - 416 bytes in * seconds (* bytes/sec).\n"
                "[6] \"nlist:names.txt=*.txt\"\n"
                "Setting ASCII transfer mode... Done\n"
                "Connecting data socket in passive mode... Done\n"
                "Retrieving name listing of \"*.txt\" to \"names.txt\".\n"
                "Transfer complete - 70 bytes in * seconds (* bytes/sec).\n"
                "[7] \"dgcmd:RETR data.bin=data.bin\"\n"
                "Setting binary transfer mode... Done\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"data.bin\" via user command: RETR data.bin\n"
                "Executing remote command: \"RETR data.bin\"... Done\n"
                "Transfer complete - 30,000 bytes in * seconds (* bytes/sec).\n"
                "[8] \"dgappcmd:RETR more.txt=data.bin\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Appending to local binary file \"data.bin\" via user command: RETR more.txt\n"
                "Executing remote command: \"RETR more.txt\"... Done\n"
                "Transfer complete - 5 bytes in * seconds (* bytes/sec).\n"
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

  // The expected log is built from the command texts, because all eighteen commands leave the same
  // kind of entry. The failed size query of put:up.txt is no failure of the command and adds
  // nothing to its entry.
  std::string log = kLogOpening;
  // These are the arguments without their leading slash, in the order of the run. The entries are
  // concatenated, so a command added above needs its text at the same position here.
  for (const char* rendered :
       {"get:report.txt", "appget:more.txt=report.txt", "put:up.txt", "appput:up.txt=appendme.txt",
        "list:listing.txt", "nlist:names.txt=*.txt", "dgcmd:RETR data.bin=data.bin",
        "dgappcmd:RETR more.txt=data.bin", "dpcmd:STOR via-dpcmd.txt=up.txt",
        "rcmd:STAT=211=stat.txt", "ren:old-name.txt=new-name.txt", "del:doomed.txt", "mkd:newdir",
        "rmd:olddir", "locdel:localdel.txt", "locren:locren-from.txt=locren-to.txt", "locmkd:made",
        "locrmd:locrmd-dir"}) {
    log += logCommand(rendered);
  }
  EXPECT_EQ(maskedLog(), log + kLogClosing);

  EXPECT_EQ(dialogue(), (Lines{"USER u",
                               "PASS p",
                               "PWD",
                               "TYPE I",
                               "SIZE report.txt",
                               "PASV",
                               "RETR report.txt",
                               "MDTM report.txt",
                               "PASV",
                               "RETR more.txt",
                               "MDTM more.txt",
                               "SIZE up.txt",
                               "PASV",
                               "STOR up.txt",
                               "PASV",
                               "APPE appendme.txt",
                               "TYPE A",
                               "PASV",
                               "LIST",
                               "TYPE A",
                               "PASV",
                               "NLST *.txt",
                               "TYPE I",
                               "PASV",
                               "RETR data.bin",
                               "PASV",
                               "RETR more.txt",
                               "PASV",
                               "STOR via-dpcmd.txt",
                               "STAT",
                               "RNFR old-name.txt",
                               "RNTO new-name.txt",
                               "DELE doomed.txt",
                               "MKD newdir",
                               "RMD olddir",
                               "QUIT"}));

  // The 7 bytes of the download come first and the 5 bytes of appget after them; an appget that
  // truncated its target would leave only "more\n".
  EXPECT_EQ(readFile(path("report.txt")), "report\nmore\n");
  EXPECT_EQ(server.file("up.txt"), "uploaded\n");
  EXPECT_EQ(server.file("appendme.txt"), "start-uploaded\n");
  EXPECT_EQ(server.file("via-dpcmd.txt"), "uploaded\n");
  // The 30,000 bytes from dgcmd must survive the append, so the file ends up at 30,005 bytes.
  EXPECT_EQ(readFile(path("data.bin")), data + "more\n");
  // This is a snapshot from the time of the sixth command: up.txt is there because put ran
  // earlier, while via-dpcmd.txt and new-name.txt do not exist yet. data.bin is left out by the
  // *.txt pattern. The local file has plain LF ends, so it holds 64 bytes although 70 were
  // transferred.
  EXPECT_EQ(readFile(path("names.txt")),
            "appendme.txt\ndoomed.txt\nmore.txt\nold-name.txt\nreport.txt\nup.txt\n");
  // The listing is checked in part only: one entry must end in the file name, and no carriage
  // return may remain after the ASCII transfer. The text is printed if either search surprises.
  const std::string listing = readFile(path("listing.txt"));
  EXPECT_NE(listing.find(" report.txt\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find('\r'), std::string::npos);
  // The reply is saved with its code. The hyphen after 211 is how FTP marks the first line of a
  // reply that spans several lines.
  EXPECT_EQ(readFile(path("stat.txt")).substr(0, 4), "211-");
  EXPECT_EQ(server.file("new-name.txt"), "renamed");
  // The server's file lookup yields an optional, so false here means that the file is absent; an
  // existing but empty file would count as true.
  EXPECT_FALSE(server.file("old-name.txt"));
  EXPECT_FALSE(server.file("doomed.txt"));
  EXPECT_FALSE(fs::exists(path("localdel.txt")));
  EXPECT_EQ(readFile(path("locren-to.txt")), "y");
  EXPECT_TRUE(fs::is_directory(path("made")));
  EXPECT_FALSE(fs::exists(path("locrmd-dir")));
}

// Gives the commands their work through list files, mixing valid lines with comments, missing
// files and a malformed entry. It pins down that a bad line does not stop the rest of its list,
// how such lines are counted in the summary, and what reaches the log.
TEST_F(ScriptedHandlers, EveryHandlerKindInItsListForm) {
  server.setFile("report.txt", "report\n");
  server.setFile("more.txt", "more\n");
  server.setFile("doomed.txt", "d");
  server.setFile("a", "a-content");
  server.setDirectory("olddir");
  const std::string data = randomBytes(3000, 2);
  server.setFile("data.bin", data);
  writeFile(path("up.txt"), "uploaded\n");
  writeFile(path("x1"), "1");
  writeFile(path("r1"), "2");
  // This directory exists before locmkd runs, so that command has something to skip and locrmd has
  // something to remove afterwards.
  fs::create_directory(path("ld"));
  // Covers three rules of list files: a line starting with # is ignored, leading blanks are
  // dropped, and "remote=local" stores the file under another name. Hence the summary counts 2
  // files, not 3.
  writeFile(path("get.lst"), "# downloads\nreport.txt\n  more.txt=copy.txt\n");
  // absent.txt is never created locally, so the last upload fails after two good ones. The second
  // line shows that for put the name after the equals sign is the remote one.
  writeFile(path("put.lst"), "up.txt\nup.txt=up2.txt\nabsent.txt\n");
  writeFile(path("del.lst"), "doomed.txt\nmissing.txt\n");
  // The line without an equals sign cannot be split into two names. It is counted in the total but
  // neither as successful nor as failed, which gives 2 total, 1 successful, 0 failed.
  writeFile(path("ren.lst"), "a=b\nnoequals\n");
  // d1 is created by this list and removed by the next one, so mkd has to run before rmd; d2 stays
  // on the server.
  writeFile(path("mkd.lst"), "d1\nd2\n");
  writeFile(path("rmd.lst"), "d1\nolddir\n");
  writeFile(path("locdel.lst"), "x1\n");
  writeFile(path("locren.lst"), "r1=r2\n");
  // m1 is new and ld exists already. The existing one is reported as skipped but still counts as
  // successful, so the summary reads 2 successful.
  writeFile(path("locmkd.lst"), "m1\nld\n");
  writeFile(path("locrmd.lst"), "ld\nm1\n");
  // The asterisk marks the command that carries the transfer. NOOP is sent before it and must be
  // answered with 200; the line after the transfer command is there to show that it is not sent.
  writeFile(path("cmds.lst"), "# prepare\nNOOP=200\n*RETR data.bin\nNEVER=200\n");
  writeFile(path("pcmds.lst"), "*STOR via-list.txt\n");
  // The same "command=code=file" form as in a single rcmd works per line, so the STAT reply still
  // goes to stat.txt.
  writeFile(path("rcmds.lst"), "NOOP=200\nSTAT=211=stat.txt\n");
  const RunResult result =
      runPellux({url(), "/ilog:session.log", "/get:@get.lst", "/put:@put.lst", "/del:@del.lst",
                 "/ren:@ren.lst", "/mkd:@mkd.lst", "/rmd:@rmd.lst", "/locdel:@locdel.lst",
                 "/locren:@locren.lst", "/locmkd:@locmkd.lst", "/locrmd:@locrmd.lst",
                 "/dgcmd:@cmds.lst=fromlist.bin", "/dpcmd:@pcmds.lst=up.txt", "/rcmd:@rcmds.lst"});
  // Three of the lists contain a bad item, yet the exit code stays 0: the commands are not marked
  // critical with an exclamation mark, so their failures do not end the run.
  EXPECT_EQ(result.exitCode, 0);
  // The binary mode is set once, because no command in this run switches to ASCII. For absent.txt
  // the size query and PASV come before the local file is opened, so the failure reports response
  // = 227, the reply to PASV, and not an error from the server. The commands driven by dgcmd,
  // dpcmd and rcmd lists print no summary line.
  EXPECT_EQ(
      masked(result),
      kLoggedOpening +
          "[1] \"get:@get.lst\"\n"
          "Setting binary transfer mode... Done\n"
          "Reading files to download from \"get.lst\":\n"
          "Retrieving file size... Done (7 bytes)\n"
          "Connecting data socket in passive mode... Done\n"
          "Downloading binary file \"report.txt\" from server.\n"
          "Transfer complete - 7 bytes in * seconds (* bytes/sec).\n"
          "Getting last modification date & time... Done\n"
          "Retrieving file size... Done (5 bytes)\n"
          "Connecting data socket in passive mode... Done\n"
          "Downloading binary file \"more.txt\" (as \"copy.txt\") from server.\n"
          "Transfer complete - 5 bytes in * seconds (* bytes/sec).\n"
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
          "Retrieving file size... Failed\n"
          "Connecting data socket in passive mode... Done\n"
          "Uploading binary file \"absent.txt\" to server.\n"
          "STOR command failed; response = 227\n"
          "3 files total; 2 successful; 1 failed.\n"
          "[3] \"del:@del.lst\"\n"
          "Reading files to delete from \"del.lst\":\n"
          "Deleting remote file \"doomed.txt\"... Done\n"
          "Deleting remote file \"missing.txt\"... Failed\n"
          "2 files total; 1 successful; 1 failed.\n"
          "[4] \"ren:@ren.lst\"\n"
          "Reading files to rename from \"ren.lst\":\n"
          "Renaming remote file \"a\" to \"b\"... Done\n"
          "\nInvalid rename command: noequals\n"
          "2 files total; 1 successful; 0 failed.\n"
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
          "Creating local directory \"ld\"... Skipped\n"
          "Directory already exists.\n"
          "2 directories total; 2 successful; 0 failed.\n"
          "[10] \"locrmd:@locrmd.lst\"\n"
          "Reading directories to remove from \"locrmd.lst\":\n"
          "Removing local directory \"ld\"... Done\n"
          "Removing local directory \"m1\"... Done\n"
          "2 directories total; 2 successful; 0 failed.\n"
          "[11] \"dgcmd:@cmds.lst=fromlist.bin\"\n"
          "Connecting data socket in passive mode... Done\n"
          "Downloading binary file \"fromlist.bin\" via user commands from file \"cmds.lst\".\n"
          "Executing remote command: \"NOOP\"... Done\n"
          "Executing remote command: \"RETR data.bin\"... Done\n"
          "Transfer complete - 3,000 bytes in * seconds (* bytes/sec).\n"
          "[12] \"dpcmd:@pcmds.lst=up.txt\"\n"
          "Connecting data socket in passive mode... Done\n"
          "Uploading binary file \"up.txt\" via user commands from file \"pcmds.lst\".\n"
          "Executing remote command: \"STOR via-list.txt\"... Done\n"
          "Transfer complete - 9 bytes in * seconds (* bytes/sec).\n"
          "[13] \"rcmd:@rcmds.lst\"\n"
          "Reading remote commands from \"rcmds.lst\"...\n"
          "Executing remote command: \"NOOP\"... Done\n"
          "Executing remote command: \"STAT\"... Done\n"
          "Command reponse written to \"stat.txt\".\n" +
          kLogout);

  // A list command with a bad item is logged as failed and names that item, even when its other
  // items succeeded. The malformed rename is therefore a failure in the log although the console
  // counted 0 failed. The skipped directory only adds a note in front of the success text. The
  // errno of 2 for absent.txt is ENOENT on Linux.
  EXPECT_EQ(maskedLog(),
            kLogOpening + logCommand("get:@get.lst", kSuccessful) +
                logCommand("put:@put.lst",
                           "Execution failed: local file open failure (errno = 2)\n"
                           "No such file or directory\nabsent.txt\n") +
                logCommand("del:@del.lst",
                           "Execution failed: FTP command failure (server response = 550)\n"
                           "missing.txt\n") +
                logCommand("ren:@ren.lst",
                           "Execution failed: bad command syntax\nBad rename syntax:\n"
                           "noequals\n") +
                logCommand("mkd:@mkd.lst", kSuccessful) + logCommand("rmd:@rmd.lst", kSuccessful) +
                logCommand("locdel:@locdel.lst", kSuccessful) +
                logCommand("locren:@locren.lst", kSuccessful) +
                logCommand("locmkd:@locmkd.lst",
                           std::string("Directory already exists.\n") + kSuccessful) +
                logCommand("locrmd:@locrmd.lst", kSuccessful) +
                logCommand("dgcmd:@cmds.lst=fromlist.bin", kSuccessful) +
                logCommand("dpcmd:@pcmds.lst=up.txt", kSuccessful) +
                logCommand("rcmd:@rcmds.lst", kSuccessful) + kLogClosing);

  EXPECT_EQ(readFile(path("report.txt")), "report\n");
  EXPECT_EQ(readFile(path("copy.txt")), "more\n");
  EXPECT_EQ(server.file("up2.txt"), "uploaded\n");
  EXPECT_FALSE(server.file("doomed.txt"));
  // The rename took effect although the next line of its list was malformed; the content proves
  // that the file was moved and not created anew.
  EXPECT_EQ(server.file("b"), "a-content");
  EXPECT_FALSE(fs::exists(path("x1")));
  EXPECT_EQ(readFile(path("r2")), "2");
  // ld existed before the run and was only skipped by locmkd, so its absence shows that locrmd
  // handled the first line of its list.
  EXPECT_FALSE(fs::exists(path("ld")));
  EXPECT_EQ(readFile(path("fromlist.bin")), data);
  EXPECT_EQ(server.file("via-list.txt"), "uploaded\n");
  // The full dialogue is searched for the line behind the transfer command. Since the name could
  // only come from cmds.lst, a count of 0 proves that processing of that list stopped after RETR.
  const Lines all = dialogue();
  EXPECT_EQ(std::count(all.begin(), all.end(), "NEVER"), 0);
}

// Runs the same download twice: the first is cut by the server and leaves a partial file, the
// second must ask only for the missing rest. No restart option is given, so this also fixes
// resuming as the default.
TEST_F(ScriptedHandlers, DownloadCutOffMidTransferIsResumed) {
  const std::string content = randomBytes(200000, 3);
  server.setFile("big.bin", content);
  // The cut applies to one RETR only. Without this limit the second run would be cut as well and
  // could not complete the file.
  server.on("RETR big.bin").cutDataAfter(70000).times(1);
  const RunResult first = runPellux({url(), "/get:big.bin"});
  EXPECT_EQ(masked(first), kOpening +
                               "[1] \"get:big.bin\"\n"
                               "Setting binary transfer mode... Done\n"
                               "Retrieving file size... Done (200,000 bytes)\n"
                               "Connecting data socket in passive mode... Done\n"
                               "Downloading binary file \"big.bin\" from server.\n"
                               "RETR command failed; response = 426\n" +
                               kLogout);
  // The size is read from disk rather than assumed to be 70,000, because the client may not have
  // stored all that was sent before the cut. The expectations of the second run are derived from
  // this value.
  const std::uintmax_t partial = fs::file_size(path("big.bin"));
  // These are assertions that end the test, since an empty or complete file leaves nothing to
  // resume and the comparisons below would be meaningless.
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, content.size());

  const RunResult second = runPellux({url(), "/get:big.bin"});
  // Only the bytes of this run are reported, not the full size. If 70,000 bytes were kept, 130000
  // remain and the inserted comma makes that "130,000". Inserting at position 3 is right only for
  // six digits, which holds as long as at most 100,000 bytes were kept.
  EXPECT_EQ(masked(second), kOpening +
                                "[1] \"get:big.bin\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Retrieving file size... Done (200,000 bytes)\n"
                                "Connecting data socket in passive mode... Done\n"
                                "Downloading binary file \"big.bin\" from server.\n"
                                "Setting restart marker... Done\n"
                                "Transfer complete - " +
                                std::to_string(content.size() - partial).insert(3, ",") +
                                " bytes in * seconds (* bytes/sec).\n"
                                "Getting last modification date & time... Done\n" +
                                kLogout);
  // The offset is the size of the local file, and REST goes out after PASV, directly before the
  // RETR it applies to. MDTM appears here because the transfer completed this time.
  EXPECT_EQ(lastSession(),
            (Lines{"TYPE I", "SIZE big.bin", "PASV", "REST " + std::to_string(partial),
                   "RETR big.bin", "MDTM big.bin"}));
  // Comparing inside EXPECT_TRUE keeps a mismatch from dumping 200,000 random bytes into the test
  // output. Equality also rules out a gap or an overlap at the point of resumption.
  EXPECT_TRUE(readFile(path("big.bin")) == content);
}

// The counterpart for uploads: here the partial file lies on the server, so the client has to
// learn the offset from there before it can continue.
TEST_F(ScriptedHandlers, UploadCutOffMidTransferIsResumed) {
  const std::string content = randomBytes(200000, 4);
  writeFile(path("up.bin"), content);
  // The server stops taking data once, for the first STOR only; the second upload meets its normal
  // behaviour.
  server.on("STOR up.bin").stopAfterDataBytes(70000).times(1);
  const RunResult first = runPellux({url(), "/put:up.bin"});
  // Only two facts are checked for the broken upload: that it began and that it did not claim
  // completion. The wording of the failure itself is left open.
  EXPECT_NE(masked(first).find("Uploading binary file \"up.bin\" to server.\n"), std::string::npos);
  EXPECT_EQ(masked(first).find("Transfer complete"), std::string::npos) << masked(first);
  // If the server kept no file at all, the fallback to an empty string gives size 0 and the next
  // assertion stops the test, instead of an empty optional being read.
  const std::size_t partial = server.file("up.bin").value_or("").size();
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, content.size());

  const RunResult second = runPellux({url(), "/put:up.bin"});
  // The restart line has to be followed at once by the completion line, whose count covers only
  // the rest. The same six-digit condition as for the download applies to the inserted comma.
  EXPECT_NE(masked(second).find("Setting restart marker... Done\nTransfer complete - " +
                                std::to_string(content.size() - partial).insert(3, ",") + " bytes"),
            std::string::npos)
      << masked(second);
  // The reply to SIZE supplies the offset for REST. The rest is sent with STOR and not with APPE,
  // and an upload is not followed by MDTM.
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "SIZE up.bin", "PASV",
                                  "REST " + std::to_string(partial), "STOR up.bin"}));
  // The optional is compared directly with the string, so a missing remote file counts as unequal
  // and fails the test.
  EXPECT_TRUE(server.file("up.bin") == content);
}

// Covers a transfer that ends too early without an error reply. The client can notice this only by
// comparing the bytes received with the size it asked for beforehand.
TEST_F(ScriptedHandlers, ShortTransferIsIncompleteAndARestartCompletesIt) {
  const std::string content = randomBytes(10000, 5);
  server.setFile("short.bin", content);
  // SIZE still announces the full 10,000 bytes while this one RETR delivers the first 6,000, and
  // that difference is what the test is about.
  server.on("RETR short.bin").sendData(content.substr(0, 6000)).times(1);
  const RunResult first = runPellux({url(), "/ilog:session.log", "/get:short.bin"});
  EXPECT_EQ(first.exitCode, 0);
  // The message gives both figures and no failed RETR, unlike the download that was cut. The
  // modification time is not fetched for an incomplete file.
  EXPECT_EQ(masked(first), kLoggedOpening +
                               "[1] \"get:short.bin\"\n"
                               "Setting binary transfer mode... Done\n"
                               "Retrieving file size... Done (10,000 bytes)\n"
                               "Connecting data socket in passive mode... Done\n"
                               "Downloading binary file \"short.bin\" from server.\n"
                               "Transfer incomplete - 6,000 of 10,000 bytes received.\n" +
                               kLogout);
  // The log writes the numbers without thousands separators, so 10000 and 6000 here match 10,000
  // and 6,000 on the console.
  EXPECT_EQ(
      maskedLog(),
      kLogOpening +
          logCommand(
              "get:short.bin",
              "Execution failed: incomplete transfer (bytes expected = 10000, received = 6000)\n"
              "short.bin\n") +
          kLogClosing);
  // The incomplete file has to stay in place at its exact size, as it is the starting point for
  // the second run.
  EXPECT_EQ(fs::file_size(path("short.bin")), 6000u);

  // The second run continues at 6,000 and reports the remaining 10,000 - 6,000 = 4,000 bytes.
  const RunResult second = runPellux({url(), "/get:short.bin"});
  EXPECT_NE(masked(second).find("Setting restart marker... Done\n"
                                "Transfer complete - 4,000 bytes"),
            std::string::npos)
      << masked(second);
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "SIZE short.bin", "PASV", "REST 6000", "RETR short.bin",
                                  "MDTM short.bin"}));
  EXPECT_TRUE(readFile(path("short.bin")) == content);
}

// Tests two ways of skipping a download, by equal size and by date, each with the other switched
// off so that the reason for the skip is certain.
TEST_F(ScriptedHandlers, UpdateAndChkdateSkip) {
  // Both copies of same.txt are 5 bytes long but differ in content. The skip thus rests on the
  // size alone, and a download that happened anyway would show in the local content.
  server.setFile("same.txt", "12345");
  server.setFile("dated.txt", "remote");
  // The remote file is dated 2001 while the local one is written during the test, so the local
  // copy is newer. Their sizes, 6 and 16 bytes, differ, which excludes a skip by size.
  server.setFileTime("dated.txt", "20010915123456");
  writeFile(path("same.txt"), "abcde");
  writeFile(path("dated.txt"), "newer local copy");
  // Options act from their position onward: update is turned off again before chkdate is turned
  // on, so the second get is judged by its date only.
  const RunResult result = runPellux(
      {url(), "/update:yes", "/get:same.txt", "/update:no", "/chkdate:yes", "/get:dated.txt"});
  EXPECT_EQ(masked(result), kOpening +
                                "[1] \"update:yes\"\n"
                                "Skipping of same-size file transfers enabled.\n"
                                "[2] \"get:same.txt\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Retrieving file size... Done (5 bytes)\n"
                                "Skipping same-sized file: \"same.txt\"\n"
                                "[3] \"update:no\"\n"
                                "Skipping of same-size file transfers disabled.\n"
                                "[4] \"chkdate:yes\"\n"
                                "Skipping of same date/time file transfers enabled.\n"
                                "[5] \"get:dated.txt\"\n"
                                "Getting last modification date & time... Done\n"
                                "Skipping up-to-date file: \"dated.txt\"\n" +
                                kLogout);
  // Each skip costs a single query and no PASV or RETR follows. The date check comes first for
  // dated.txt: neither its size nor a transfer mode is requested.
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "SIZE same.txt", "MDTM dated.txt"}));
  EXPECT_EQ(readFile(path("same.txt")), "abcde");
  EXPECT_EQ(readFile(path("dated.txt")), "newer local copy");
}

// Reaches active mode in two ways within one run: first because the server refuses PASV, then
// because the user turned passive mode off.
TEST_F(ScriptedHandlers, PassiveOffAndRefusedPassiveUseActiveMode) {
  server.setFile("f.txt", "file content");
  // The refusal is not limited to one use, so a second PASV would be refused too; the dialogue
  // below shows that none is sent.
  server.on("PASV").reply("502 Passive mode not allowed.\r\n");
  // Turning off restart and time stamping removes SIZE and MDTM from the session, leaving only the
  // commands that concern the data connection.
  const RunResult result = runPellux(
      {url(), "/restart:no", "/tmstamp:no", "/get:f.txt", "/passive:no", "/get:f.txt=g.txt"});
  // A refused PASV prints no line of its own; the console goes straight on to the active
  // connection. In active mode the download line comes before the wait, because the server
  // connects back only after it has received RETR.
  EXPECT_EQ(masked(result), kOpening +
                                "[1] \"restart:no\"\n"
                                "Transfer restart attempts disabled.\n"
                                "[2] \"tmstamp:no\"\n"
                                "Downloaded file timestamping disabled.\n"
                                "[3] \"get:f.txt\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Sending data connection information... Done\n"
                                "Downloading binary file \"f.txt\" from server.\n"
                                "Waiting for data connection... Done\n"
                                "Transfer complete - 12 bytes in * seconds (* bytes/sec).\n"
                                "[4] \"passive:no\"\n"
                                "Passive mode transfers disabled.\n"
                                "[5] \"get:f.txt=g.txt\"\n"
                                "Sending data connection information... Done\n"
                                "Downloading binary file \"f.txt\" (as \"g.txt\") from server.\n"
                                "Waiting for data connection... Done\n"
                                "Transfer complete - 12 bytes in * seconds (* bytes/sec).\n" +
                                kLogout);
  // The first get tries PASV and falls back to PORT without failing; the second starts with PORT.
  // The last two numbers of PORT encode the client's port as high and low byte and change with
  // each run, so they are masked with asterisks.
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "PASV", "PORT 127,0,0,1,*,*", "RETR f.txt",
                                  "PORT 127,0,0,1,*,*", "RETR f.txt"}));
  EXPECT_EQ(readFile(path("f.txt")), "file content");
  EXPECT_EQ(readFile(path("g.txt")), "file content");
}

// The exclamation mark makes a command critical: its failure ends the batch, where an ordinary
// failed transfer lets the next command run and leaves the exit code at 0.
TEST_F(ScriptedHandlers, CriticalTransferFailureStopsTheRun) {
  // With restart off, no size is asked for first, so the failure comes from RETR itself. The
  // second get exists only to show that it is not reached.
  const RunResult result = runPellux({url(), "/restart:no", "/!get:missing.txt", "/get:never.txt"});
  EXPECT_EQ(result.exitCode, 3);
  const std::string out = masked(result);
  // The abort notice has to follow the failure directly, with one blank line between them and no
  // other command in between.
  EXPECT_NE(out.find("RETR command failed; response = 550\n\nAborting further commands.\n"),
            std::string::npos)
      << out;
  // The closing quote belongs to the search text: a started command is echoed in quotes, as in
  // "get:never.txt", so this looks for that echo and not for the bare name.
  EXPECT_EQ(out.find("never.txt\""), std::string::npos) << out;
}

}  // namespace
}  // namespace pellux::test
