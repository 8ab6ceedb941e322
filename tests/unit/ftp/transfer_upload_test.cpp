// Uploads against the scripted server: the dialogue, what reaches the server, the console and
// the failure entries of the send transfer.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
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

/// What an ASCII upload must put on the wire: every LF not already after a CR gets one.
std::string withCrLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

class UploadTest : public test::TransferTest {};

TEST_F(UploadTest, PassiveStoreSendsPasvThenStorAndDeliversTheBytes) {
  const std::string content = binaryContent(25000);
  const std::string local = localFile("up.bin", content);
  test::CoutCapture out;
  ASSERT_TRUE(client.setType(true));
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.storeFile(local, "up.bin", 0, false));
  EXPECT_EQ(dialogue(), (Dialogue{"TYPE I", "PASV", "STOR up.bin", "SIZE up.bin"}));
  EXPECT_EQ(server.file("up.bin"), content);
  EXPECT_EQ(maskTimes(out.text()),
            "Setting binary transfer mode... Done\n"
            "Connecting data socket in passive mode... Done\n"
            "Transfer complete - 25,000 bytes in S seconds (R bytes/sec).\n");
  EXPECT_FALSE(client.dataSocket());
}

TEST_F(UploadTest, RestartSendsRestAndOnlyTheRestOfTheFile) {
  const std::string content = binaryContent(12000);
  server.setFile("half.bin", content.substr(0, 5000));
  const std::string local = localFile("half.bin", content);
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.storeFile(local, "half.bin", 5000, false));
  EXPECT_EQ(dialogue(), (Dialogue{"PASV", "REST 5000", "STOR half.bin", "SIZE half.bin"}));
  EXPECT_EQ(server.file("half.bin"), content);
  EXPECT_EQ(maskTimes(out.text()),
            "Connecting data socket in passive mode... Done\n"
            "Setting restart marker... Done\n"
            "Transfer complete - 7,000 bytes in S seconds (R bytes/sec).\n");
}

TEST_F(UploadTest, RefusedRestSendsTheWholeFile) {
  const std::string content = binaryContent(9000);
  server.on("REST *").reply("502 REST not implemented.\r\n");
  const std::string local = localFile("whole.bin", content);
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.storeFile(local, "whole.bin", 5000, false));
  EXPECT_EQ(server.file("whole.bin"), content);
  EXPECT_NE(maskTimes(out.text())
                .find("Setting restart marker... Failed\n"
                      "Transfer complete - 9,000 bytes in S seconds"),
            std::string::npos)
      << out.text();
}

TEST_F(UploadTest, AppendFlagSendsAppe) {
  server.setFile("log.txt", "first\n");
  const std::string local = localFile("more.txt", "second\n");
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.storeFile(local, "log.txt", 0, true));
  EXPECT_EQ(dialogue(), (Dialogue{"PASV", "APPE log.txt"}));
  EXPECT_EQ(server.file("log.txt"), "first\nsecond\n");
}

TEST_F(UploadTest, SizesAroundTheBlockAndBufferSizesArriveWhole) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{10240}, std::size_t{30720},
                                 std::size_t{61440}, std::size_t{61441}}) {
    SCOPED_TRACE(size);
    const std::string content = binaryContent(size);
    const std::string local = localFile("sized.bin", content);
    useType(true);
    test::CoutCapture out;
    ASSERT_TRUE(client.openPassive());
    ASSERT_TRUE(client.storeFile(local, "sized.bin", 0, false));
    EXPECT_EQ(server.file("sized.bin"), content);
    EXPECT_NE(out.text().find("Transfer complete - " + formatCount(size) + " bytes"),
              std::string::npos)
        << out.text();
  }
}

TEST_F(UploadTest, StatusDisplayCountsWholeBlocksFromTheStartWhateverTheSendSize) {
  // 140,000 bytes span three sends: the display still moves a block at a time, counted from
  // the restart offset, and ends on the size.
  struct Case {
    std::uint64_t offset;
    std::uint64_t firstRedraw;
  };
  for (const Case& c : {Case{0, 10240}, Case{5000, 15240}}) {
    SCOPED_TRACE(c.offset);
    const std::string content = binaryContent(140000);
    server.setFile("status.bin", content.substr(0, c.offset));
    const std::string local = localFile("status.bin", content);
    useType(true);
    client.setSwitch(&ClientSwitches::statusDisplay, true);
    test::CoutCapture out;
    ASSERT_TRUE(client.openPassive());
    ASSERT_TRUE(client.storeFile(local, "status.bin", c.offset, false));
    EXPECT_EQ(server.file("status.bin"), content);
    std::string redraws;
    const auto redraw = [&redraws](std::uint64_t count) {
      const std::string digits = formatCount(count);
      redraws += test::kField + std::string(12 - digits.size(), ' ') + digits;
    };
    for (std::uint64_t count = c.firstRedraw; count < 140000; count += 10240) redraw(count);
    redraw(140000);
    const std::string shown = maskTimes(out.text());
    const std::string start = test::statusStart("Bytes sent: ");
    ASSERT_NE(shown.find(start), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.find(start) + start.size(), redraws.size() + 1), redraws + "\n");
  }
}

TEST_F(UploadTest, EmptyFileShowsZeroInTheStatusDisplay) {
  const std::string local = localFile("empty", "");
  useType(true);
  client.setSwitch(&ClientSwitches::statusDisplay, true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.storeFile(local, "empty", 0, false));
  EXPECT_EQ(server.file("empty"), "");
  EXPECT_EQ(maskTimes(out.text()), "Connecting data socket in passive mode... Done\n" +
                                       test::statusStart("Bytes sent: ") + test::kField +
                                       "           0\n" +
                                       "Transfer complete - 0 bytes in S seconds (R bytes/sec).\n");
}

TEST_F(UploadTest, AsciiUploadAddsCrOnceAndCountsTheConvertedBytes) {
  const std::string local = localFile("six.txt", "a\nb\r\nc");
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.storeFile(local, "six.txt", 0, false));
  EXPECT_EQ(server.file("six.txt"), "a\r\nb\r\nc");
  EXPECT_NE(out.text().find("Transfer complete - 7 bytes"), std::string::npos) << out.text();
}

TEST_F(UploadTest, AsciiUploadDoesNotDoubleTheCrOfAPairSplitByTheBlockSize) {
  // CR LF pairs with the CR as the last byte of a 10240-byte block and of the read buffer,
  // among lone LFs.
  std::string text;
  while (text.size() < 300000) text += std::string(97, 'x') + "\n";
  for (const std::size_t at : {std::size_t{10239}, std::size_t{20479}, std::size_t{255999}}) {
    text[at] = '\r';
    text[at + 1] = '\n';
  }
  const std::string local = localFile("text.txt", text);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.storeFile(local, "text.txt", 0, false));
  const auto received = server.file("text.txt");
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->size(), withCrLf(text).size());
  EXPECT_TRUE(*received == withCrLf(text));
}

TEST_F(UploadTest, UnopenableLocalFileSendsAndPrintsNothing) {
  const std::string local = dir.file("missing.txt");
  test::CoutCapture out;
  EXPECT_FALSE(client.storeFile(local, "missing.txt", 0, false));
  EXPECT_EQ(client.failure().cause, FailureCause::LocalOpenFailure);
  EXPECT_FALSE(client.storeByCommand(local, "SITE UPLOAD"));
  EXPECT_EQ(client.failure().cause, FailureCause::LocalOpenFailure);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(dialogue(), Dialogue{});
  // storeFile names the local file; storeByCommand names nothing.
  const std::string cause = "Execution failed: local file open failure (errno = 2)";
  EXPECT_EQ(logLines(),
            (Dialogue{cause, platform::errorText(2), local, cause, platform::errorText(2)}));
}

TEST_F(UploadTest, UnreadableLocalFileIsCause10) {
  // A directory opens for reading but every read fails.
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.storeFile(dir.path().string(), "dir", 0, false));
  EXPECT_EQ(client.failure().cause, FailureCause::LocalReadFailure);
  EXPECT_EQ(client.failure().detail, 21);
  EXPECT_EQ(logLines(), (Dialogue{"Execution failed: local file read failure (errno = 21)",
                                  platform::errorText(21), dir.path().string()}));
}

TEST_F(UploadTest, UnseekableLocalFileIsCause12AndSendsNoStor) {
  // A terminal opens for reading but cannot be positioned.
  const std::string local = "/dev/ptmx";
  if (!platform::File::openRead(local)) GTEST_SKIP() << "no pseudo-terminal to open";
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.storeFile(local, "tty", 5000, false));
  EXPECT_EQ(client.failure().cause, FailureCause::LocalSeekFailure);
  EXPECT_EQ(client.failure().detail, 29);
  EXPECT_EQ(dialogue(), (Dialogue{"PASV", "REST 5000"}));
  EXPECT_EQ(logLines(), (Dialogue{"Execution failed: local file seek failure (errno = 29)",
                                  platform::errorText(29), local}));
}

TEST_F(UploadTest, ResetDataConnectionIsASocketFailureThatClosesTheDataSocket) {
  server.on("STOR reset.bin").receiveData().stopAfterDataBytes(100000);
  // More than the loopback socket buffers hold, so a send meets the reset.
  const std::string local = localFile("reset.bin", binaryContent(32 * 1024 * 1024));
  useType(true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.storeFile(local, "reset.bin", 0, false));
  EXPECT_EQ(client.failure().cause, FailureCause::SocketFailure);
  const std::int32_t error = client.failure().detail;
  // A reset while sending, or a send into the connection the reset closed.
  ASSERT_TRUE(error == ECONNRESET || error == EPIPE) << error;
  EXPECT_FALSE(client.dataSocket());
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "Execution failed: socket error encountered; error code = " + std::to_string(error) +
                (error == ECONNRESET ? " (connection reset by the server)"
                                     : " (connection closed by the server)"));
  EXPECT_EQ(lines[1], "reset.bin");
}

TEST_F(UploadTest, ClosingCodeOtherThan226Or250IsCause3) {
  server.on("STOR full.bin").receiveData().finalReply("452 Insufficient storage.\r\n");
  const std::string local = localFile("full.bin", "data");
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.storeFile(local, "full.bin", 0, false));
  EXPECT_EQ(client.failure().cause, FailureCause::ServerReplyFailure);
  EXPECT_EQ(logLines(), (Dialogue{"Execution failed: FTP command failure (server response = 452)",
                                  "full.bin"}));
  EXPECT_EQ(out.text().find("Transfer complete"), std::string::npos);
}

/// A binary upload the server answers with 226: after it, the size the server reports decides.
struct SizeCheckCase {
  std::string name;
  std::function<void(test::ScriptedFtpServer&)> script;
  std::uint64_t offset;  ///< the remote file holds that much of the source already
  bool append;
  std::optional<std::uint64_t> sizeBefore;
  bool succeeds;
  std::string console;  ///< after the passive line, times masked
  Dialogue dialogue;    ///< after PASV
  Dialogue log;
};

TEST_F(UploadTest, AfterTheClosingReplyTheServersSizeMustBeWhatWasSent) {
  const std::string content = binaryContent(25000);
  const std::string complete = "Transfer complete - 25,000 bytes in S seconds (R bytes/sec).\n";
  const std::vector<SizeCheckCase> cases = {
      {"the server keeps what was sent: silent",
       nullptr,
       0,
       false,
       std::nullopt,
       true,
       complete,
       {"STOR up.bin", "SIZE up.bin"},
       {}},
      {"the server keeps a short file and still answers 226",
       [](test::ScriptedFtpServer& s) { s.on("STOR up.bin").keepDataBytes(9000).times(1); },
       0,
       false,
       std::nullopt,
       false,
       "Size check failed - the server's file holds 9,000 bytes, 25,000 expected.\n",
       {"STOR up.bin", "SIZE up.bin"},
       {"Execution failed: incomplete transfer (bytes expected = 25000, received = 9000)",
        "up.bin"}},
      {"the server reports more than was sent",
       [](test::ScriptedFtpServer& s) { s.on("SIZE up.bin").reply("213 1234567\r\n").times(1); },
       0,
       false,
       std::nullopt,
       false,
       "Size check failed - the server's file holds 1,234,567 bytes, 25,000 expected.\n",
       {"STOR up.bin", "SIZE up.bin"},
       {"Execution failed: incomplete transfer (bytes expected = 25000, received = 1234567)",
        "up.bin"}},
      {"a resumed upload: the offset and what was sent",
       [](test::ScriptedFtpServer& s) { s.on("STOR up.bin").keepDataBytes(1000).times(1); },
       5000,
       false,
       std::nullopt,
       false,
       "Setting restart marker... Done\n"
       "Size check failed - the server's file holds 6,000 bytes, 25,000 expected.\n",
       {"REST 5000", "STOR up.bin", "SIZE up.bin"},
       {"Execution failed: incomplete transfer (bytes expected = 25000, received = 6000)",
        "up.bin"}},
      {"an append: the size before it and what was sent",
       nullptr,
       5000,
       true,
       5000,
       true,
       "Transfer complete - 20,000 bytes in S seconds (R bytes/sec).\n",
       {"APPE up.bin", "SIZE up.bin"},
       {}},
      {"an append that was kept short",
       [](test::ScriptedFtpServer& s) { s.on("APPE up.bin").keepDataBytes(0).times(1); },
       5000,
       true,
       5000,
       false,
       "Size check failed - the server's file holds 5,000 bytes, 25,000 expected.\n",
       {"APPE up.bin", "SIZE up.bin"},
       {"Execution failed: incomplete transfer (bytes expected = 25000, received = 5000)",
        "up.bin"}},
      {"an append whose size before is unknown is not checked",
       [](test::ScriptedFtpServer& s) { s.on("APPE up.bin").keepDataBytes(0).times(1); },
       5000,
       true,
       std::nullopt,
       true,
       "Transfer complete - 20,000 bytes in S seconds (R bytes/sec).\n",
       {"APPE up.bin"},
       {}},
      {"a SIZE refused for the file: the transfer stands",
       [](test::ScriptedFtpServer& s) {
         s.on("STOR up.bin").keepDataBytes(9000).times(1);
         s.on("SIZE up.bin").reply("550 Could not get file size.\r\n").times(1);
       },
       0,
       false,
       std::nullopt,
       true,
       complete,
       {"STOR up.bin", "SIZE up.bin"},
       {}},
  };
  for (const SizeCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFile("up.bin", content.substr(0, c.offset));
    if (c.script) c.script(server);
    const std::string local = localFile("up.bin", c.append ? content.substr(c.offset) : content);
    useType(true);
    const std::size_t before = server.transcript().size();
    const std::size_t logBefore = logLines().size();
    bool stored = false;
    std::string console;
    {
      test::CoutCapture out;
      stored = client.openPassive() &&
               client.storeFile(local, "up.bin", c.append ? 0 : c.offset, c.append, c.sizeBefore);
      console = out.text();
    }
    EXPECT_EQ(stored, c.succeeds);
    EXPECT_EQ(client.failure().cause,
              c.succeeds ? FailureCause::NoFailure : FailureCause::IncompleteTransfer);
    client.clearFailure();
    EXPECT_EQ(maskTimes(console), "Connecting data socket in passive mode... Done\n" + c.console);
    const auto all = server.transcript();
    EXPECT_EQ(Dialogue(all.begin() + static_cast<std::ptrdiff_t>(before) + 1, all.end()),
              c.dialogue);
    const auto lines = logLines();
    EXPECT_EQ(Dialogue(lines.begin() + static_cast<std::ptrdiff_t>(logBefore), lines.end()), c.log);
  }
}

TEST_F(UploadTest, AServerThatDoesNotKnowSizeIsNotAskedAgainAndItsUploadsStand) {
  for (const std::string refusal : {"500 Unknown command.\r\n", "502 Not implemented.\r\n"}) {
    SCOPED_TRACE(refusal);
    // What the server before taught the client is forgotten.
    FtpClient fresh;
    fresh.configure(client.settings());
    fresh.setSwitches(client.switches());
    client.copySettingsFrom(fresh);
    server.on("SIZE *").reply(refusal);
    server.on("STOR *").keepDataBytes(10);
    const std::string local = localFile("up.bin", binaryContent(5000));
    useType(true);
    const std::size_t before = server.transcript().size();
    std::string console;
    {
      test::CoutCapture out;
      for (const std::string remote : {"one.bin", "two.bin"}) {
        EXPECT_TRUE(client.openPassive() && client.storeFile(local, remote, 0, false));
      }
      console = out.text();
    }
    EXPECT_TRUE(client.facts().storedSizeRefused);
    EXPECT_EQ(maskTimes(console),
              "Connecting data socket in passive mode... Done\n"
              "Transfer complete - 5,000 bytes in S seconds (R bytes/sec).\n"
              "Connecting data socket in passive mode... Done\n"
              "Transfer complete - 5,000 bytes in S seconds (R bytes/sec).\n");
    const auto all = server.transcript();
    EXPECT_EQ(Dialogue(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (Dialogue{"PASV", "STOR one.bin", "SIZE one.bin", "PASV", "STOR two.bin"}));
  }
}

TEST_F(UploadTest, AnAsciiUploadIsNotChecked) {
  server.on("STOR text.txt").keepDataBytes(3);
  const std::string local = localFile("text.txt", "one\ntwo\n");
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_TRUE(client.storeFile(local, "text.txt", 0, false));
  EXPECT_EQ(dialogue(), (Dialogue{"PASV", "STOR text.txt"}));
}

TEST_F(UploadTest, TheCompletionLineTimesTheUploadToTheServersClosingReply) {
  // The sends end as soon as the data are in socket buffers; the server may still be taking
  // them. The seconds and the rate must include the wait for its 226.
  const std::string content = binaryContent(200000);
  const std::string local = localFile("slow.bin", content);
  server.on("STOR slow.bin").receiveData().delayClosingReply(std::chrono::milliseconds(1200));
  server.on("SITE SLOW").receiveData().delayClosingReply(std::chrono::milliseconds(1200));
  const std::vector<std::function<bool()>> uploads = {
      [&] { return client.storeFile(local, "slow.bin", 0, false); },
      [&] { return client.storeByCommand(local, "SITE SLOW"); }};
  useType(true);
  for (std::size_t i = 0; i < uploads.size(); ++i) {
    SCOPED_TRACE(i);
    std::string console;
    {
      test::CoutCapture out;
      EXPECT_TRUE(client.openPassive() && uploads[i]());
      console = out.text();
    }
    std::smatch figures;
    ASSERT_TRUE(std::regex_search(
        console, figures,
        std::regex(
            R"(Transfer complete - 200,000 bytes in ([0-9]+\.[0-9]{2}) seconds \(([0-9,]+) bytes/sec\)\.)")))
        << console;
    EXPECT_GE(std::stod(figures[1].str()), 1.19) << console;
    std::string rate = figures[2].str();
    std::erase(rate, ',');
    EXPECT_LE(std::stoull(rate), 200000 / 1.19) << console;
  }
}

TEST_F(UploadTest, StoreByCommandAnnouncesTheCommandAndUsesItsOwnLabel) {
  server.on("SITE UPLOAD").receiveData();
  const std::string local = localFile("body.txt", "body\n");
  useType(true);
  client.setSwitch(&ClientSwitches::statusDisplay, true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.storeByCommand(local, "SITE UPLOAD"));
  EXPECT_EQ(dialogue(), (Dialogue{"PASV", "SITE UPLOAD"}));
  EXPECT_EQ(server.uploadedData(), (Dialogue{"body\n"}));
  EXPECT_EQ(maskTimes(out.text()),
            "Connecting data socket in passive mode... Done\n"
            "Executing remote command: \"SITE UPLOAD\"... Done\n" +
                test::statusStart("Bytes sent:" + std::string(13, ' ')) + test::kField +
                "           5\n" + "Transfer complete - 5 bytes in S seconds (R bytes/sec).\n");
}

TEST_F(UploadTest, StoreByCommandRefusedPrintsFailed) {
  server.on("SITE UPLOAD").reply("550 Permission denied.\r\n");
  const std::string local = localFile("body.txt", "body\n");
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.storeByCommand(local, "SITE UPLOAD"));
  EXPECT_EQ(client.failure().cause, FailureCause::ServerReplyFailure);
  EXPECT_EQ(out.text(),
            "Connecting data socket in passive mode... Done\n"
            "Executing remote command: \"SITE UPLOAD\"... Failed\n");
  EXPECT_EQ(logLines(),
            (Dialogue{"Execution failed: FTP command failure (server response = 550)"}));
}

}  // namespace
}  // namespace pellux
