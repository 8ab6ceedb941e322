// get, appget, put and appput against the scripted server: the dialogue (lazy TYPE, SIZE and
// MDTM only when the switches ask, REST before the transfer, the data connection), the exact
// console lines, the files and the log.
#include <algorithm>
#include <string>
#include <vector>

#include "handler_test_fixture.h"
#include "platform/platform.h"

namespace pellux::test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kSetBinary = "Setting binary transfer mode... Done\n";
constexpr const char* kPassiveDone = "Connecting data socket in passive mode... Done\n";

std::string sizeDone(const std::string& grouped) {
  return "Retrieving file size... Done (" + grouped + " bytes)\n";
}
std::string complete(const std::string& grouped) {
  return "Transfer complete - " + grouped + " bytes in * seconds (* bytes/sec).\n";
}

std::time_t serverTime2001() { return platform::makeLocalStandardTime(2001, 9, 15, 12, 34, 56); }

Command transfer(CommandKind kind, const std::string& first, const std::string& second,
                 bool append) {
  Command command;
  command.kind = kind;
  command.operand1 = first;
  command.operand2 = second;
  command.flag = append;
  return command;
}
/// get:remote[=local] (appget when appending); an empty remote name is the list form.
Command get(const std::string& remote, const std::string& local = "", bool append = false) {
  return transfer(CommandKind::Get, remote, local, append);
}
/// put:local[=remote] (appput when appending).
Command put(const std::string& local, const std::string& remote = "", bool append = false) {
  return transfer(CommandKind::Put, local, remote, append);
}

using TransferTest = HandlerTest;

TEST_F(TransferTest, GetSendsTypeOnceAsksSizeAndStampsTheFile) {
  server.setFile("report.txt", "hello world\n");
  server.setFileTime("report.txt", "20010915123456");
  ASSERT_TRUE(run(getFiles, get("report.txt")));
  EXPECT_EQ(output, std::string(kSetBinary) + sizeDone("12") + kPassiveDone +
                        "Downloading binary file \"report.txt\" from server.\n" + complete("12") +
                        "Getting last modification date & time... Done\n");
  EXPECT_EQ(commands(),
            (Lines{"TYPE I", "SIZE report.txt", "PASV", "RETR report.txt", "MDTM report.txt"}));
  EXPECT_EQ(readFile(path("report.txt")), "hello world\n");
  const auto status = platform::fileStatus(path("report.txt").string());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->modified, serverTime2001());

  // The type is already binary and the local file is complete: no TYPE, no REST.
  ASSERT_TRUE(run(getFiles, get("report.txt")));
  const Lines all = commands();
  const Lines second(all.begin() + 5, all.end());
  EXPECT_EQ(second, (Lines{"SIZE report.txt", "PASV", "RETR report.txt", "MDTM report.txt"}));
}

TEST_F(TransferTest, AnnouncementNamesTheSecondNameOnlyWhenItIsNotTheBaseName) {
  struct Case {
    std::string remote, local, storedAs, line;
  };
  const std::vector<Case> cases = {
      {"dir/sub/file.txt", "", "file.txt",
       "Downloading binary file \"dir/sub/file.txt\" from server.\n"},
      {"a.txt", "b.txt", "b.txt",
       "Downloading binary file \"a.txt\" (as \"b.txt\") from server.\n"},
      {"x/y.txt", "y.txt", "y.txt", "Downloading binary file \"x/y.txt\" from server.\n"},
  };
  session.settings.restart = false;
  session.settings.tmstamp = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote);
    server.setFile(c.remote, "content of " + c.remote);
    ASSERT_TRUE(run(getFiles, get(c.remote, c.local)));
    EXPECT_NE(output.find(c.line), std::string::npos) << output;
    EXPECT_EQ(readFile(path(c.storedAs)), "content of " + c.remote);
  }
}

TEST_F(TransferTest, PutOfABackslashPathStoresItsBaseName) {
  const std::string local = "C:\\dir\\x.txt";
  writeFile(path(local), "windows name");
  session.settings.restart = false;
  ASSERT_TRUE(run(putFiles, put(local)));
  EXPECT_EQ(output, std::string(kSetBinary) + kPassiveDone +
                        "Uploading binary file \"C:\\dir\\x.txt\" to server.\n" + complete("12"));
  EXPECT_EQ(commands(), (Lines{"TYPE I", "PASV", "STOR x.txt", "SIZE x.txt"}));
  EXPECT_EQ(server.file("x.txt"), "windows name");

  ASSERT_TRUE(run(putFiles, put(local, "other.txt")));
  EXPECT_NE(output.find("Uploading binary file \"C:\\dir\\x.txt\" (as \"other.txt\") to server.\n"),
            std::string::npos)
      << output;
}

TEST_F(TransferTest, BinaryGetResumesAtTheLocalSize) {
  std::string content(500, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  server.setFile("data.bin", content);
  writeFile(path("data.bin"), content.substr(0, 100));
  session.settings.tmstamp = false;
  ASSERT_TRUE(run(getFiles, get("data.bin")));
  // A partial file smaller than the compared overlap is compared whole: the data come from 0.
  EXPECT_EQ(commands(), (Lines{"TYPE I", "SIZE data.bin", "PASV", "REST 0", "RETR data.bin"}));
  EXPECT_EQ(output, std::string(kSetBinary) + sizeDone("500") + kPassiveDone +
                        "Downloading binary file \"data.bin\" from server.\n" +
                        "Setting restart marker... Done\n" + complete("400"));
  EXPECT_EQ(readFile(path("data.bin")), content);
}

TEST_F(TransferTest, AsciiGetNeverResumesAndOverwrites) {
  server.setFile("notes.txt", "line one\r\nline two\r\n");
  writeFile(path("notes.txt"), "line");
  session.settings.binary = false;
  session.settings.tmstamp = false;
  ASSERT_TRUE(run(getFiles, get("notes.txt")));
  // The client starts in ASCII, so no TYPE either.
  EXPECT_EQ(commands(), (Lines{"PASV", "RETR notes.txt"}));
  EXPECT_EQ(output, std::string(kPassiveDone) +
                        "Downloading ASCII file \"notes.txt\" from server.\n" + complete("20"));
  EXPECT_EQ(readFile(path("notes.txt")), "line one\nline two\n");
}

TEST_F(TransferTest, BinaryPutResumesAtTheRemoteSize) {
  const std::string content = "0123456789abcdefghij";
  writeFile(path("up.bin"), content);
  server.setFile("up.bin", content.substr(0, 8));
  ASSERT_TRUE(run(putFiles, put("up.bin")));
  // The remote copy is fetched and compared first, then the upload resumes behind it.
  EXPECT_EQ(commands(), (Lines{"TYPE I", "SIZE up.bin", "PASV", "RETR up.bin", "PASV", "REST 8",
                               "STOR up.bin", "SIZE up.bin"}));
  EXPECT_EQ(output, std::string(kSetBinary) + sizeDone("8") + kPassiveDone +
                        "Uploading binary file \"up.bin\" to server.\n" +
                        "Setting restart marker... Done\n" + complete("12"));
  EXPECT_EQ(server.file("up.bin"), content);
}

TEST_F(TransferTest, AppendFormsUseAppeAndAppendTheWholeFile) {
  // Restart stays on, and each target is shorter than its source: a put or get would resume,
  // an append sends or takes the whole file.
  session.settings.tmstamp = false;
  writeFile(path("local.txt"), "more text");
  server.setFile("remote.txt", "start-");
  ASSERT_TRUE(run(putFiles, put("local.txt", "remote.txt", true)));
  EXPECT_EQ(output,
            std::string(kSetBinary) + kPassiveDone +
                "Appending data from binary file \"local.txt\" (as \"remote.txt\") to server.\n" +
                complete("9"));
  EXPECT_EQ(server.file("remote.txt"), "start-more text");

  ASSERT_TRUE(run(getFiles, get("remote.txt", "local.txt", true)));
  EXPECT_EQ(output,
            std::string(kPassiveDone) +
                "Appending data from binary file \"remote.txt\" (as \"local.txt\") from server.\n" +
                complete("15"));
  EXPECT_EQ(readFile(path("local.txt")), "more textstart-more text");
  EXPECT_EQ(commands(), (Lines{"TYPE I", "PASV", "APPE remote.txt", "PASV", "RETR remote.txt"}));
}

TEST_F(TransferTest, UpdateSkipsASameSizedFileAndLogsTheSkip) {
  startLogging();
  session.settings.update = true;
  server.setFile("same.txt", "12345");
  writeFile(path("same.txt"), "abcde");
  ASSERT_TRUE(run(getFiles, get("same.txt")));
  EXPECT_EQ(output,
            std::string(kSetBinary) + sizeDone("5") + "Skipping same-sized file: \"same.txt\"\n");
  EXPECT_EQ(commands(), (Lines{"TYPE I", "SIZE same.txt"}));
  EXPECT_EQ(readFile(path("same.txt")), "abcde");
  EXPECT_EQ(logAfterOpening(), (Lines{"Skipping same-sized file: \"same.txt\""}));
}

TEST_F(TransferTest, ChkdateSkipsWhenTheTargetIsAtLeastAsNew) {
  session.settings.chkdate = true;
  server.setFile("old.txt", "remote");
  server.setFileTime("old.txt", "20010915123456");
  writeFile(path("old.txt"), "local copy");  // modified now: newer than the server's copy
  ASSERT_TRUE(run(getFiles, get("old.txt")));
  EXPECT_EQ(output, std::string(kSetBinary) + "Getting last modification date & time... Done\n" +
                        "Skipping up-to-date file: \"old.txt\"\n");
  EXPECT_EQ(commands(), (Lines{"TYPE I", "MDTM old.txt"}));

  // An upload skips when the server's copy is the newer one.
  writeFile(path("up.txt"), "local");
  ASSERT_TRUE(platform::setFileTimes(path("up.txt").string(), serverTime2001() - 3600));
  server.setFile("up.txt", "remote");
  server.setFileTime("up.txt", "20010915123456");
  ASSERT_TRUE(run(putFiles, put("up.txt")));
  EXPECT_EQ(
      output,
      "Getting last modification date & time... Done\nSkipping up-to-date file: \"up.txt\"\n");
  EXPECT_EQ(server.file("up.txt"), "remote");
}

TEST_F(TransferTest, ChkdateTimeStampsWithTheTimeItAlreadyAsked) {
  session.settings.chkdate = true;
  server.setFile("new.txt", "fresh");
  server.setFileTime("new.txt", "20010915123456");
  ASSERT_TRUE(run(getFiles, get("new.txt")));
  // No second MDTM after the transfer: the time chkdate found is used.
  EXPECT_EQ(commands(), (Lines{"TYPE I", "MDTM new.txt", "SIZE new.txt", "PASV", "RETR new.txt"}));
  EXPECT_EQ(platform::fileStatus(path("new.txt").string())->modified, serverTime2001());
}

TEST_F(TransferTest, ChkdateWithoutMdtmNeitherSkipsNorStamps) {
  session.settings.chkdate = true;
  session.settings.update = true;
  server.on("MDTM *").reply("502 MDTM not implemented.\r\n");
  server.setFile("same.txt", "12345");
  writeFile(path("same.txt"), "abcde");
  ASSERT_TRUE(run(getFiles, get("same.txt")));
  // Equal sizes do not skip with chkdate on, and no MDTM follows the transfer.
  EXPECT_EQ(output, std::string(kSetBinary) + "Getting last modification date & time... Failed\n" +
                        sizeDone("5") + kPassiveDone +
                        "Downloading binary file \"same.txt\" from server.\n" + complete("5"));
  EXPECT_EQ(commands(),
            (Lines{"TYPE I", "MDTM same.txt", "SIZE same.txt", "PASV", "RETR same.txt"}));
  EXPECT_EQ(readFile(path("same.txt")), "12345");
}

TEST_F(TransferTest, DataConnectionPassiveActiveAndFallback) {
  session.settings.restart = false;
  session.settings.tmstamp = false;
  server.setFile("f.txt", "abc");

  session.settings.passive = false;
  ASSERT_TRUE(run(getFiles, get("f.txt")));
  EXPECT_EQ(commands(), (Lines{"TYPE I", "PORT 127,0,0,1,*,*", "RETR f.txt"}));
  EXPECT_EQ(output, std::string(kSetBinary) + "Sending data connection information... Done\n" +
                        "Downloading binary file \"f.txt\" from server.\n" +
                        "Waiting for data connection... Done\n" + complete("3"));

  // A refused PASV falls back to PORT without a word.
  session.settings.passive = true;
  server.on("PASV").reply("500 PASV not understood.\r\n").times(1);
  ASSERT_TRUE(run(getFiles, get("f.txt")));
  EXPECT_EQ(output,
            "Sending data connection information... Done\n"
            "Downloading binary file \"f.txt\" from server.\n"
            "Waiting for data connection... Done\n" +
                complete("3"));
  const Lines all = commands();
  EXPECT_EQ(Lines(all.begin() + 3, all.end()), (Lines{"PASV", "PORT 127,0,0,1,*,*", "RETR f.txt"}));
}

TEST_F(TransferTest, FailsWithoutTransferWhenNoDataConnectionCanBeMade) {
  server.on("PASV").reply("500 no.\r\n");
  server.on("PORT*").reply("500 no.\r\n");
  session.settings.restart = false;
  server.setFile("f.txt", "abc");
  EXPECT_FALSE(run(getFiles, get("f.txt")));
  EXPECT_EQ(output, std::string(kSetBinary) + "Sending data connection information... Failed\n");
  EXPECT_EQ(commands(), (Lines{"TYPE I", "PASV", "PORT 127,0,0,1,*,*"}));
}

TEST_F(TransferTest, RefusedTypeFailsAtOnce) {
  server.on("TYPE I").reply("504 Not today.\r\n");
  EXPECT_FALSE(run(getFiles, get("f.txt")));
  EXPECT_EQ(output, "Setting binary transfer mode... Failed\n");
  EXPECT_EQ(commands(), (Lines{"TYPE I"}));
}

TEST_F(TransferTest, FailureLinesOfGetAndPut) {
  session.settings.tmstamp = false;
  session.settings.restart = false;
  EXPECT_FALSE(run(getFiles, get("missing.txt")));
  EXPECT_EQ(output, std::string(kSetBinary) + kPassiveDone +
                        "Downloading binary file \"missing.txt\" from server.\n" +
                        "RETR command failed; response = 550\n");

  writeFile(path("up.txt"), "x");
  server.on("STOR up.txt").reply("553 Could not create file.\r\n");
  EXPECT_FALSE(run(putFiles, put("up.txt")));
  EXPECT_EQ(output, std::string(kPassiveDone) + "Uploading binary file \"up.txt\" to server.\n" +
                        "STOR command failed; response = 553\n");

  server.on("APPE up.txt").reply("553 Could not create file.\r\n");
  EXPECT_FALSE(run(putFiles, put("up.txt", "", true)));
  EXPECT_NE(output.find("APPE command failed; response = 553\n"), std::string::npos) << output;

  // Any other cause than a refusal (here the local file is missing) reads as a socket error.
  EXPECT_FALSE(run(putFiles, put("absent.txt")));
  EXPECT_EQ(output, std::string(kPassiveDone) +
                        "Uploading binary file \"absent.txt\" to server.\n" +
                        "\nSocket error encountered.\n");
}

TEST_F(TransferTest, ShortBinaryDownloadIsIncompleteAndARestartCompletesIt) {
  startLogging();
  session.settings.tmstamp = false;
  const std::string content = "0123456789";
  server.setFile("short.bin", content);
  server.on("RETR short.bin").sendData(content.substr(0, 6)).times(1);
  EXPECT_FALSE(run(getFiles, get("short.bin")));
  EXPECT_EQ(output, std::string(kSetBinary) + sizeDone("10") + kPassiveDone +
                        "Downloading binary file \"short.bin\" from server.\n" +
                        "Transfer incomplete - 6 of 10 bytes received.\n");
  EXPECT_EQ(readFile(path("short.bin")), content.substr(0, 6));
  const Lines log = logAfterOpening();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "Execution failed: incomplete transfer (bytes expected = 10, received = 6)");
  EXPECT_EQ(std::count_if(
                log.begin(), log.end(),
                [](const std::string& l) { return l.find("RETR command") != std::string::npos; }),
            0);

  ASSERT_TRUE(run(getFiles, get("short.bin")));
  EXPECT_EQ(output, sizeDone("10") + kPassiveDone +
                        "Downloading binary file \"short.bin\" from server.\n" +
                        "Setting restart marker... Done\n" + complete("4"));
  EXPECT_EQ(readFile(path("short.bin")), content);
  const Lines all = commands();
  EXPECT_EQ(Lines(all.end() - 4, all.end()),
            (Lines{"SIZE short.bin", "PASV", "REST 0", "RETR short.bin"}));
}

TEST_F(TransferTest, SizeIsNotCheckedWithoutAnySwitchAskingForIt) {
  // With restart, update and chkdate off no SIZE is asked, so a short transfer cannot be told.
  session.settings.restart = false;
  session.settings.tmstamp = false;
  server.setFile("short.bin", "0123456789");
  server.on("RETR short.bin").sendData("0123").times(1);
  ASSERT_TRUE(run(getFiles, get("short.bin")));
  EXPECT_EQ(commands(), (Lines{"TYPE I", "PASV", "RETR short.bin"}));
}

TEST_F(TransferTest, GetListCountsEveryEntryAndReadsTheListFormat) {
  session.settings.restart = false;
  session.settings.tmstamp = false;
  for (const char* name : {"a.txt", "b.txt", "d.txt"})
    server.setFile(name, std::string("is ") + name);
  writeFile(path("list.txt"), "   # comment\n\n \t a.txt\nb.txt=c.txt\r\nmissing.txt\nd.txt");
  EXPECT_FALSE(run(getFiles, get("", "list.txt")));
  const std::string entry = kPassiveDone;
  EXPECT_EQ(output, std::string(kSetBinary) + "Reading files to download from \"list.txt\":\n" +
                        entry + "Downloading binary file \"a.txt\" from server.\n" + complete("8") +
                        entry + "Downloading binary file \"b.txt\" (as \"c.txt\") from server.\n" +
                        complete("8") + entry +
                        "Downloading binary file \"missing.txt\" from server.\n" +
                        "RETR command failed; response = 550\n" + entry +
                        "Downloading binary file \"d.txt\" from server.\n" + complete("8") +
                        "4 files total; 3 successful; 1 failed.\n");
  EXPECT_EQ(readFile(path("a.txt")), "is a.txt");
  EXPECT_EQ(readFile(path("c.txt")), "is b.txt");
  EXPECT_EQ(readFile(path("d.txt")), "is d.txt");
  EXPECT_FALSE(fs::exists(path("b.txt")));
}

TEST_F(TransferTest, ListSummaryShowsSkipsWhenUpdateOrChkdateIsOn) {
  session.settings.update = true;
  session.settings.tmstamp = true;
  server.setFile("same.txt", "1234");
  server.setFile("new.txt", "fresh");
  server.setFileTime("new.txt", "20010915123456");
  writeFile(path("same.txt"), "abcd");
  writeFile(path("list.txt"), "same.txt\nnew.txt\n");
  ASSERT_TRUE(run(getFiles, get("", "list.txt")));
  EXPECT_NE(output.find("Skipping same-sized file: \"same.txt\"\n"), std::string::npos) << output;
  EXPECT_TRUE(output.ends_with("2 files total; 1 successful; 1 skipped; 0 failed.\n")) << output;
  // The list flow asks MDTM after each download.
  EXPECT_EQ(commands(), (Lines{"TYPE I", "SIZE same.txt", "SIZE new.txt", "PASV", "RETR new.txt",
                               "MDTM new.txt"}));
  EXPECT_EQ(platform::fileStatus(path("new.txt").string())->modified, serverTime2001());
}

TEST_F(TransferTest, PutListEntryFailureNamesTheVerbWhateverTheCause) {
  session.settings.restart = false;
  writeFile(path("one.txt"), "1");
  writeFile(path("list.txt"), "absent.txt\none.txt=renamed.txt\n");
  EXPECT_FALSE(run(putFiles, put("", "list.txt")));
  EXPECT_EQ(output, std::string(kSetBinary) + "Reading files to upload from \"list.txt\":\n" +
                        kPassiveDone + "Uploading binary file \"absent.txt\" to server.\n" +
                        "STOR command failed; response = 227\n" + kPassiveDone +
                        "Uploading binary file \"one.txt\" (as \"renamed.txt\") to server.\n" +
                        complete("1") + "2 files total; 1 successful; 1 failed.\n");
  EXPECT_EQ(server.file("renamed.txt"), "1");
}

TEST_F(TransferTest, UnopenableListFailsWithOnlyItsHeading) {
  startLogging();
  EXPECT_FALSE(run(getFiles, get("", "no-such-list.txt")));
  EXPECT_EQ(output,
            std::string(kSetBinary) + "Reading files to download from \"no-such-list.txt\":\n");
  EXPECT_EQ(logAfterOpening(), (Lines{"Execution failed: local file open failure (errno = 2)",
                                      platform::errorText(2), "List open failure."}));
  EXPECT_EQ(failure.failure.cause, FailureCause::LocalOpenFailure);
  EXPECT_EQ(failure.failure.detail, 2);
  EXPECT_TRUE(failure.failure.systemText);
}

TEST_F(TransferTest, OverlongListLineIsAReadErrorAfterTheEntriesBeforeIt) {
  startLogging();
  session.settings.restart = false;
  session.settings.tmstamp = false;
  server.setFile("a.txt", "a");
  writeFile(path("list.txt"), "a.txt\n" + std::string(1023, 'x') + "\nb.txt\n");
  EXPECT_FALSE(run(getFiles, get("", "list.txt")));
  EXPECT_TRUE(output.ends_with(complete("1") + "Error reading file.\n" +
                               "1 files total; 1 successful; 0 failed.\n"))
      << output;
  const Lines log = logAfterOpening();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "Execution failed: local file read failure (errno = 0)");
  EXPECT_EQ(log[2], "Error reading file.");
}

TEST_F(TransferTest, ListIsAbandonedWithoutSummaryButWithTheEntriesLeftWhenTheDataConnectionFails) {
  session.settings.restart = false;
  server.on("PASV").reply("500 no.\r\n");
  server.on("PORT*").reply("500 no.\r\n");
  writeFile(path("list.txt"), "a.txt\nb.txt\n");
  EXPECT_FALSE(run(getFiles, get("", "list.txt")));
  EXPECT_EQ(output, std::string(kSetBinary) + "Reading files to download from \"list.txt\":\n" +
                        "Sending data connection information... Failed\n"
                        "List stopped: 1 of 2 files not tried.\n");
  EXPECT_EQ(commands(), (Lines{"TYPE I", "PASV", "PORT 127,0,0,1,*,*"}));
}

}  // namespace
}  // namespace pellux::test
