// Downloads against the scripted server: the dialogue, the local file, the console and the
// failure entries of the receive transfer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "report/format.h"
#include "unit/ftp/transfer_fixture.h"

namespace pellux {
namespace {

using Dialogue = std::vector<std::string>;
using test::binaryContent;
using test::maskTimes;

/// "Bytes received:" and 13 blanks.
const std::string kReceivedLabel = "Bytes received:" + std::string(13, ' ');

// The client starts in ASCII type, so tests that compare binary content switch the type first. A
// data connection serves one transfer, which is why each retrieval follows an openPassive of its
// own.
class DownloadTest : public test::TransferTest {};

TEST_F(DownloadTest, PassiveRetrieveSendsPasvThenRetrAndStoresTheBytes) {
  const std::string content = binaryContent(25000);
  server.setFile("report.bin", content);
  const std::string local = dir.file("report.bin");
  test::CoutCapture out;
  ASSERT_TRUE(client.setType(true));
  ASSERT_TRUE(client.openPassive());
  // Offset 0 and no append flag: the local file is written from its beginning. No expected size is
  // given, so the closing code alone decides.
  ASSERT_TRUE(client.retrieveFile("report.bin", local, 0, false));
  EXPECT_EQ(dialogue(), (Dialogue{"TYPE I", "PASV", "RETR report.bin"}));
  EXPECT_EQ(dir.read("report.bin"), content);
  // Duration and rate vary from run to run; maskTimes puts S and R in their place so that the rest
  // can be compared exactly.
  EXPECT_EQ(maskTimes(out.text()),
            "Setting binary transfer mode... Done\n"
            "Connecting data socket in passive mode... Done\n"
            "Transfer complete - 25,000 bytes in S seconds (R bytes/sec).\n");
  EXPECT_FALSE(client.dataSocket()) << "a finished transfer closes the data connection";
}

TEST_F(DownloadTest, RestartSendsRestBeforeRetrAndAppendsTheRest) {
  const std::string content = binaryContent(12000);
  server.setFile("big.bin", content);
  const std::string local = localFile("big.bin", content.substr(0, 5000));
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  // From 904 on 11096 bytes arrive. The first 4096 are only compared with the local file, and the
  // remaining 7000 are appended and counted.
  ASSERT_TRUE(client.retrieveFile("big.bin", local, 5000, false));
  // The data are asked for from 4096 bytes before the offset, where they must match.
  EXPECT_EQ(dialogue(), (Dialogue{"PASV", "REST 904", "RETR big.bin"}));
  EXPECT_EQ(dir.read("big.bin"), content);
  EXPECT_EQ(maskTimes(out.text()),
            "Connecting data socket in passive mode... Done\n"
            "Setting restart marker... Done\n"
            "Transfer complete - 7,000 bytes in S seconds (R bytes/sec).\n");
}

TEST_F(DownloadTest, RefusedRestTruncatesAndFetchesTheWholeFile) {
  const std::string content = binaryContent(9000);
  server.setFile("f.bin", content);
  server.on("REST *").reply("502 REST not implemented.\r\n");
  // The old content is nothing but x, unlike the remote file, so any byte kept from it would show
  // in the final comparison.
  const std::string local = localFile("f.bin", std::string(5000, 'x'));
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  // A refused REST is not a failure of the transfer: the client drops the offset, empties the
  // local file and starts over. The count therefore reads 9,000 and not 4,000.
  ASSERT_TRUE(client.retrieveFile("f.bin", local, 5000, false));
  EXPECT_EQ(dir.read("f.bin"), content);
  EXPECT_EQ(maskTimes(out.text()),
            "Connecting data socket in passive mode... Done\n"
            "Setting restart marker... Failed\n"
            "Transfer complete - 9,000 bytes in S seconds (R bytes/sec).\n");
}

TEST_F(DownloadTest, AppendFlagAddsToTheLocalFile) {
  server.setFile("tail.txt", "second\n");
  const std::string local = localFile("all.txt", "first\n");
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  // The append flag with offset 0 is not a resume: no REST is sent, nothing is compared, and the
  // whole remote file goes behind what is there.
  ASSERT_TRUE(client.retrieveFile("tail.txt", local, 0, true));
  EXPECT_EQ(dialogue(), (Dialogue{"PASV", "RETR tail.txt"}));
  EXPECT_EQ(dir.read("all.txt"), "first\nsecond\n");
}

TEST_F(DownloadTest, OffsetsAbove4GiBAreSentAndCountedWhole) {
  // A sparse partial file of 5 GB, and the compared overlap before its end.
  server.on("RETR huge.bin").sendData(std::string(4096, '\0') + "12345");
  const std::string local = localFile("huge.bin", "");
  // The extended part reads as zeros, which is what the overlap sent by the server consists of. An
  // offset of 5000000000 does not fit in 32 bits, where it would wrap to 705032704.
  std::filesystem::resize_file(local, 5000000000ull);
  useType(true);
  client.setSwitch(&ClientSwitches::statusDisplay, true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.retrieveFile("huge.bin", local, 5000000000ull, false));
  EXPECT_EQ(dialogue(), (Dialogue{"PASV", "REST 4999995904", "RETR huge.bin"}));
  // The old size plus the five new bytes; the overlap must not be written a second time.
  EXPECT_EQ(platform::localFileSize(local), 5000000005ull);
  // The display starts at 0 and ends at the whole running count, offset included; the
  // completion line counts only what came in.
  EXPECT_EQ(maskTimes(out.text()),
            "Connecting data socket in passive mode... Done\n"
            "Setting restart marker... Done\n" +
                test::statusStart(kReceivedLabel) + test::kField + "5,000,000,005" + test::kField +
                "5,000,000,005\n" + "Transfer complete - 5 bytes in S seconds (R bytes/sec).\n");
}

// At an exact multiple of the block size no short block marks the end, so only the closed
// connection does. The sizes lie at and just past that border, together with the empty file.
TEST_F(DownloadTest, ExactMultiplesOfTheBlockSizeAndEmptyFilesComplete) {
  struct Case {
    std::string name;
    std::size_t size;
  };
  for (const Case& row : {Case{"empty", 0}, Case{"one block", 10240}, Case{"three blocks", 30720},
                          Case{"one byte more", 10241}}) {
    SCOPED_TRACE(row.name);
    const std::string content = binaryContent(row.size);
    server.setFile(row.name, content);
    useType(true);
    test::CoutCapture out;
    ASSERT_TRUE(client.openPassive());
    // All rows write to the same local file. The last one, 10241 bytes, follows one of 30720, so a
    // file that was not truncated would be too long.
    ASSERT_TRUE(client.retrieveFile(row.name, dir.file("out"), 0, false));
    EXPECT_EQ(dir.read("out"), content);
    EXPECT_NE(out.text().find("Transfer complete - " + formatCount(row.size) + " bytes"),
              std::string::npos)
        << out.text();
  }
}

TEST_F(DownloadTest, EmptyFileShowsZeroInTheStatusDisplay) {
  server.setFile("empty", "");
  useType(true);
  client.setSwitch(&ClientSwitches::statusDisplay, true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.retrieveFile("empty", dir.file("empty"), 0, false));
  EXPECT_EQ(maskTimes(out.text()), "Connecting data socket in passive mode... Done\n" +
                                       test::statusStart(kReceivedLabel) + test::kField +
                                       "           0\n" +
                                       "Transfer complete - 0 bytes in S seconds (R bytes/sec).\n");
  // Looked up in the unmasked text, because maskTimes hides the rate. Zero bytes in next to no
  // time must still give a plain 0.
  EXPECT_NE(out.text().find(" seconds (0 bytes/sec).\n"), std::string::npos);
}

TEST_F(DownloadTest, DoubledPreliminaryAndClosingReplyIsNotReadAgain) {
  // Both codes arrive in one reply before the data are read. The client has to remember the 226
  // and must not wait for another closing reply after the data.
  server.on("RETR both.txt").reply("150 Opening\r\n226 Done\r\n").sendData("hello\n");
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.retrieveFile("both.txt", dir.file("both.txt"), 0, false));
  EXPECT_EQ(dir.read("both.txt"), "hello\n");
  // Had the client waited for another reply, NOOP's answer would now be out of step.
  EXPECT_EQ(client.sendCommand("NOOP\r\n").codes[0], 200);

  // The same for a user command, with the other two codes that start and end a transfer.
  server.on("SITE BOTH").reply("125 Go ahead\r\n250 Done\r\n").sendData("site\n");
  ASSERT_TRUE(client.openPassive());
  // The local path comes first here and the command second, the reverse of retrieveFile with its
  // remote name first.
  ASSERT_TRUE(client.retrieveByCommand(dir.file("site.txt"), "SITE BOTH", false));
  EXPECT_EQ(dir.read("site.txt"), "site\n");
  EXPECT_EQ(client.sendCommand("NOOP\r\n").codes[0], 200);
}

// The 150 lets the transfer start, and the 426 read along with it decides the result once the data
// are in. The seven bytes received stay in the local file.
TEST_F(DownloadTest, BadClosingCodeInADoubledReplyIsReportedAsTheClosingCode) {
  server.on("RETR bad.txt").reply("150 Opening\r\n426 Aborted\r\n").sendData("partial");
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.retrieveFile("bad.txt", dir.file("bad.txt"), 0, false));
  EXPECT_EQ(client.failure().cause, FailureCause::ServerReplyFailure);
  EXPECT_EQ(client.failure().detail, 426);
  EXPECT_EQ(logLines(),
            (Dialogue{"Execution failed: FTP command failure (server response = 426)", "bad.txt"}));
  EXPECT_EQ(dir.read("bad.txt"), "partial");
}

TEST_F(DownloadTest, AsciiDownloadJoinsCrLfEvenWhenItArrivesByteByByte) {
  // With one byte per send, a CR and its LF can arrive in separate blocks, so a CR at the end of a
  // block has to be held until the next byte is known. The CR before "cr" and the last one have no
  // LF behind them and must survive.
  server.on("RETR text.txt")
      .sendDataSlowly("one\r\ntwo\r\n\r\nlone\rcr\r", 1, std::chrono::milliseconds(2));
  ASSERT_FALSE(client.binaryType());
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.retrieveFile("text.txt", dir.file("text.txt"), 0, false));
  EXPECT_EQ(dir.read("text.txt"), "one\ntwo\n\nlone\rcr\r");
  // The running count is taken before conversion.
  EXPECT_NE(out.text().find("Transfer complete - 20 bytes"), std::string::npos) << out.text();
}

// The server ends the data early and closes with 426. That code becomes the failure, and the 20000
// bytes that arrived are kept.
TEST_F(DownloadTest, CutDataConnectionFailsWithTheClosingCodeAndKeepsThePartialFile) {
  server.setFile("cut.bin", binaryContent(50000));
  server.on("RETR cut.bin").cutDataAfter(20000);
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.retrieveFile("cut.bin", dir.file("cut.bin"), 0, false));
  EXPECT_EQ(client.failure().cause, FailureCause::ServerReplyFailure);
  EXPECT_EQ(client.failure().detail, 426);
  EXPECT_EQ(dir.read("cut.bin"), binaryContent(50000).substr(0, 20000));
  EXPECT_EQ(logLines(),
            (Dialogue{"Execution failed: FTP command failure (server response = 426)", "cut.bin"}));
}

TEST_F(DownloadTest, ShortFileAfter226IsAnIncompleteTransfer) {
  server.setFile("short.bin", binaryContent(10000));
  // The closing reply claims success, so the expected size of 10000 passed below is the only sign
  // that 6000 bytes are missing.
  server.on("RETR short.bin").cutDataAfter(4000).finalReply("226 Transfer complete.\r\n");
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.retrieveFile("short.bin", dir.file("short.bin"), 0, false, 10000));
  EXPECT_EQ(client.failure().cause, FailureCause::IncompleteTransfer);
  EXPECT_EQ(out.text(),
            "Connecting data socket in passive mode... Done\n"
            "Transfer incomplete - 4,000 of 10,000 bytes received.\n");
  EXPECT_EQ(dir.read("short.bin").size(), 4000u) << "the partial file stays for a restart";
  // The log has the counts as plain digits, while the console groups them by thousands.
  EXPECT_EQ(logLines(),
            (Dialogue{"Execution failed: incomplete transfer (bytes expected = 10000, received = "
                      "4000)",
                      "short.bin"}));
}

// The same short transfer without an expected size. In FTP stream mode the closed data connection
// is the end of the file, so after a 226 the client has no means to tell that bytes are missing.
TEST_F(DownloadTest, CutDataConnectionWithoutAnExpectedSizeIsDecidedByTheClosingCode) {
  server.setFile("short.bin", binaryContent(10000));
  server.on("RETR short.bin").cutDataAfter(4000).finalReply("226 Transfer complete.\r\n");
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_TRUE(client.retrieveFile("short.bin", dir.file("short.bin"), 0, false));
  EXPECT_NE(out.text().find("Transfer complete - 4,000 bytes"), std::string::npos);
}

TEST_F(DownloadTest, ExpectedSizeIsCheckedAgainstTheWholeLocalFile) {
  // A resumed download: 3000 bytes were there, 7000 come in, the remote size is 10000.
  const std::string content = binaryContent(10000);
  server.setFile("resume.bin", content);
  const std::string local = localFile("resume.bin", content.substr(0, 3000));
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  // The partial file is smaller than 4096 bytes, so the overlap is all 3000 of it. The check adds
  // old and new, 3000 + 7000 = 10000; comparing only the 7000 received would report a complete
  // file as incomplete.
  ASSERT_TRUE(client.retrieveFile("resume.bin", local, 3000, false, 10000));
  EXPECT_NE(out.text().find("Transfer complete - 7,000 bytes"), std::string::npos);

  // ASCII downloads change the size on purpose: no check.
  server.setFile("text.txt", "a\r\nb\r\n");
  useType(false);
  ASSERT_TRUE(client.openPassive());
  // The six remote bytes become four locally once the CRs are gone. Comparing sizes would fail
  // this download, so the expected 6 is ignored in ASCII type.
  EXPECT_TRUE(client.retrieveFile("text.txt", dir.file("text.txt"), 0, false, 6));
  EXPECT_EQ(dir.read("text.txt"), "a\nb\n");
}

// The refusal comes before any data, so the console ends after the connection line without a word
// about a transfer. The log gets the cause and, on a line of its own, the remote name.
TEST_F(DownloadTest, PreliminaryRefusalFailsWithCause3AndTheRemoteName) {
  server.on("RETR missing.txt").reply("550 No such file.\r\n");
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.retrieveFile("missing.txt", dir.file("missing.txt"), 0, false));
  EXPECT_EQ(client.failure().cause, FailureCause::ServerReplyFailure);
  EXPECT_EQ(out.text(), "Connecting data socket in passive mode... Done\n");
  EXPECT_EQ(logLines(), (Dialogue{"Execution failed: FTP command failure (server response = 550)",
                                  "missing.txt"}));
}

TEST_F(DownloadTest, NoDataWithinTheDataTimeOutIsCause7) {
  // The data go out three bytes at a time with 2.5 seconds between them, longer than the data
  // time-out set below, so the transfer dies in the first pause.
  server.on("RETR slow.bin").sendDataSlowly("abcdef", 3, std::chrono::milliseconds(2500));
  test::changeSettings(client, [](ClientSettings& s) {
    s.dataTimeout = 1;
    s.statusInterval = 1;
  });
  useType(true);
  client.setSwitch(&ClientSwitches::statusDisplay, true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.retrieveFile("slow.bin", dir.file("slow.bin"), 0, false));
  EXPECT_EQ(client.failure().cause, FailureCause::HostTimeout);
  EXPECT_EQ(logLines(), (Dialogue{"Execution failed: host timed out", "Timed out waiting for data.",
                                  "slow.bin"}));
  // The display has shown the three bytes received and nothing is printed after them, not even a
  // line end.
  EXPECT_EQ(out.text().back(), '3') << "the status line stays unterminated: " << out.text();
}

TEST_F(DownloadTest, UnopenableLocalFileIsCause9WithTheLocalName) {
  server.setFile("x.txt", "x");
  // The directory in this path does not exist, so the open fails with errno 2, which is ENOENT. As
  // the trouble is local, the log names the local path and not the remote file.
  const std::string local = dir.file("no-such-dir/x.txt");
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.retrieveFile("x.txt", local, 0, false));
  EXPECT_EQ(client.failure().cause, FailureCause::LocalOpenFailure);
  EXPECT_EQ(client.failure().detail, 2);
  EXPECT_EQ(logLines(), (Dialogue{"Execution failed: local file open failure (errno = 2)",
                                  platform::errorText(2), local}));
}

TEST_F(DownloadTest, FullDiskIsCause11) {
  // /dev/full takes the open and fails every write with ENOSPC, as a full disk does.
  if (!platform::fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  server.setFile("big.bin", binaryContent(600000));
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.retrieveFile("big.bin", "/dev/full", 0, false));
  EXPECT_EQ(client.failure().cause, FailureCause::LocalWriteFailure);
  // On Linux 28 is the number of ENOSPC. The entry must carry the error of the failed write,
  // together with its text and the local path.
  EXPECT_EQ(client.failure().detail, 28);
  EXPECT_EQ(logLines(), (Dialogue{"Execution failed: local file write failure (errno = 28)",
                                  platform::errorText(28), "/dev/full"}));
}

// The command is sent exactly as given. In ASCII type its CR LF becomes a single LF, so the file
// holds five bytes while the count, taken before conversion, says 6.
TEST_F(DownloadTest, RetrieveByCommandAnnouncesTheCommandAndCountsFromZero) {
  server.on("SITE DUMP").sendData("line\r\n");
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.retrieveByCommand(dir.file("dump.txt"), "SITE DUMP", false));
  EXPECT_EQ(dialogue(), (Dialogue{"PASV", "SITE DUMP"}));
  EXPECT_EQ(dir.read("dump.txt"), "line\n");
  EXPECT_EQ(maskTimes(out.text()),
            "Connecting data socket in passive mode... Done\n"
            "Executing remote command: \"SITE DUMP\"... Done\n"
            "Transfer complete - 6 bytes in S seconds (R bytes/sec).\n");
}

// The announcement is already on the console when the refusal arrives, so its line is finished
// with "Failed". The log gets the cause alone, where retrieveFile would add a file name.
TEST_F(DownloadTest, RetrieveByCommandRefusedPrintsFailedAndNoNames) {
  server.on("SITE NOPE").reply("500 Unknown command.\r\n");
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.retrieveByCommand(dir.file("nope.txt"), "SITE NOPE", true));
  EXPECT_EQ(client.failure().cause, FailureCause::ServerReplyFailure);
  EXPECT_EQ(out.text(),
            "Connecting data socket in passive mode... Done\n"
            "Executing remote command: \"SITE NOPE\"... Failed\n");
  EXPECT_EQ(logLines(),
            (Dialogue{"Execution failed: FTP command failure (server response = 500)"}));
}

// Listings are text, so CR LF is turned into LF whatever type is set. The dialogue shows that this
// happens without a TYPE command in between.
TEST_F(DownloadTest, ListingsAreConvertedEvenInBinaryType) {
  server.on("LIST").sendData("-rw-r--r-- 1 u g 5 Jan 1 2020 a.txt\r\n");
  server.on("NLST *.txt").sendData("a.txt\r\nb.txt\r\n");
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  // No pattern sends the bare command. The last argument chooses between LIST, here, and NLST, in
  // the second call.
  ASSERT_TRUE(client.retrieveListing(std::nullopt, dir.file("list.txt"), false));
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.retrieveListing("*.txt", dir.file("names.txt"), true));
  EXPECT_EQ(dialogue(), (Dialogue{"PASV", "LIST", "PASV", "NLST *.txt"}));
  EXPECT_EQ(dir.read("list.txt"), "-rw-r--r-- 1 u g 5 Jan 1 2020 a.txt\n");
  EXPECT_EQ(dir.read("names.txt"), "a.txt\nb.txt\n");
}

TEST_F(DownloadTest, ListingTruncatesAnOldFile) {
  server.on("NLST").sendData("new\r\n");
  // The old file is longer than the new listing, so its tail would still be there behind "new" if
  // the file were only overwritten from the start.
  const std::string local = localFile("names.txt", "an older and longer listing\n");
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.retrieveListing(std::nullopt, local, true));
  EXPECT_EQ(dir.read("names.txt"), "new\n");
}

}  // namespace
}  // namespace pellux
