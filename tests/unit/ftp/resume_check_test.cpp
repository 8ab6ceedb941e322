// The resume check in the client: the overlap a resumed download must begin with, and the
// remote tail an upload compares before it resumes. Nothing of a differing stream may reach
// the local file, and the upload's check must leave no trace on the console or in the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/resume_overlap.h"
#include "unit/ftp/transfer_fixture.h"

namespace pellux {
namespace {

using Dialogue = std::vector<std::string>;
using test::binaryContent;
using test::maskTimes;

// The overlap is the 4096 bytes before the offset, and its start is held at 0 when the offset is
// smaller than that. Offset 5000 starts at 5000 - 4096 = 904, and offset 100 starts at 0 with only
// 100 bytes to compare.
TEST(ResumeOverlapTest, ReadsTheBytesBeforeTheOffsetOrTheWholeOfASmallerPartial) {
  test::TempDir dir;
  const std::string content = binaryContent(10000);
  const std::string path = dir.write("partial", content);
  struct Case {
    std::uint64_t offset;
    // False where the offset lies beyond the end of the local file: 10001 is one byte more than
    // the 10000 written. The start is not looked at then.
    bool readable;
    std::uint64_t start;
  };
  for (const Case& row :
       {Case{10000, true, 10000 - kResumeOverlap}, Case{5000, true, 904},
        Case{kResumeOverlap, true, 0}, Case{100, true, 0}, Case{10001, false, 0}}) {
    SCOPED_TRACE(row.offset);
    const auto overlap = ResumeOverlap::fromLocalFile(path, row.offset, false);
    ASSERT_EQ(overlap.has_value(), row.readable);
    // Without an overlap there is nothing to dereference; the assertion above has already judged
    // the row.
    if (!overlap) continue;
    EXPECT_EQ(overlap->start(), row.start);
    EXPECT_EQ(overlap->size(), row.offset - row.start);
  }
  // A missing file gives no overlap either, just like one that is too short.
  EXPECT_FALSE(ResumeOverlap::fromLocalFile(dir.file("absent"), 10, false));
}

// The comparison must not depend on how the stream is cut into blocks.
TEST(ResumeOverlapTest, ComparesTheOverlapAtEverySplitOfTheStream) {
  test::TempDir dir;
  const std::string content = binaryContent(300);
  // At 200 bytes the partial file is smaller than the full overlap, so the comparison covers all
  // of it and the stream begins at byte 0.
  const std::string path = dir.write("partial", content.substr(0, 200));
  struct Case {
    std::string name;
    std::string stream;  // what the server sends from start()
    // When set, the stream must end exactly where the overlap ends, so 201 bytes against 200
    // differ. When not set, further bytes are payload.
    bool exact;
    bool matches;
    std::size_t payload;  // bytes past the overlap handed on
  };
  std::string lastByteChanged = content.substr(0, 200);
  // Flipping one bit makes the byte differ whatever its value was.
  lastByteChanged[199] ^= 1;
  std::string firstByteChanged = content.substr(0, 200);
  firstByteChanged[0] ^= 1;
  const std::vector<Case> cases{
      {"prefix, then the rest", content, false, true, 100},
      {"the overlap alone", content.substr(0, 200), true, true, 0},
      {"last byte differs", lastByteChanged + content.substr(200), false, false, 0},
      {"first byte differs", firstByteChanged, true, false, 0},
      {"exact, but the remote file grew", content.substr(0, 201), true, false, 0},
  };
  for (const Case& row : cases) {
    // Both ends are included, so the first or the second block is empty at the extremes; an empty
    // block must neither complete nor spoil the comparison.
    for (std::size_t cut = 0; cut <= row.stream.size(); ++cut) {
      SCOPED_TRACE(row.name + " cut at " + std::to_string(cut));
      // The object remembers how far it has compared, so each split needs a new one.
      auto overlap = ResumeOverlap::fromLocalFile(path, 200, row.exact);
      ASSERT_TRUE(overlap);
      std::size_t payload = 0;
      bool differed = false;
      for (const std::string_view block : {std::string_view(row.stream).substr(0, cut),
                                           std::string_view(row.stream).substr(cut)}) {
        // Yields how many bytes of the block belonged to the overlap, or nothing once a byte
        // differs. With the 300-byte stream cut at 150, the first block is taken whole; of the
        // second, 50 bytes are taken and 100 are left as payload.
        const auto taken = overlap->take(block);
        if (!taken) {
          differed = true;
          break;
        }
        payload += block.size() - *taken;
      }
      // The absence of a difference is not enough, because a stream that stops early has not
      // differed yet; complete() tells the two apart.
      EXPECT_EQ(!differed && overlap->complete(), row.matches);
      if (row.matches) {
        EXPECT_EQ(payload, row.payload);
      }
    }
  }
}

class ResumeCheckTest : public test::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    // Selects binary type without a TYPE command showing up in the dialogues compared below.
    useType(true);
  }
  // Passed as a callback to checkRemoteTail, so that the check itself decides when the data
  // connection is opened.
  bool openData() { return client.openPassive(); }
};

// The data are requested from 10000 - 4096 = 5904, so 24096 bytes arrive. The first 4096 are
// compared and dropped, the other 20000 are appended and counted.
TEST_F(ResumeCheckTest, ADownloadResumesBehindAMatchingOverlapAndCountsFromTheOffset) {
  const std::string content = binaryContent(30000);
  server.setFile("big.bin", content);
  const std::string local = localFile("big.bin", content.substr(0, 10000));
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.retrieveFile("big.bin", local, 10000, false, 30000));
  EXPECT_EQ(client.resumeCheck(), ResumeCheck::Matches);
  EXPECT_EQ(dialogue(), (Dialogue{"PASV", "REST 5904", "RETR big.bin"}));
  EXPECT_EQ(dir.read("big.bin"), content);
  EXPECT_EQ(maskTimes(out.text()),
            "Connecting data socket in passive mode... Done\n"
            "Setting restart marker... Done\n"
            "Transfer complete - 20,000 bytes in S seconds (R bytes/sec).\n");
}

TEST_F(ResumeCheckTest, ADifferingOverlapWritesNothingAndIsNoFailure) {
  const std::string content = binaryContent(30000);
  server.setFile("big.bin", content);
  std::string partial = content.substr(0, 10000);
  // Only the last byte of the overlap is wrong, so 4095 bytes match first. Writing anything before
  // the whole overlap has been compared would show in the file.
  partial[9999] ^= 0x55;
  const std::string local = localFile("big.bin", partial);
  // With the display on, a status line is already open when the transfer is broken off.
  client.setSwitch(&ClientSwitches::statusDisplay, true);
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.retrieveFile("big.bin", local, 10000, false, 30000));
  EXPECT_EQ(client.resumeCheck(), ResumeCheck::Differs);
  EXPECT_EQ(dir.read("big.bin"), partial) << "nothing of the other version is appended";
  EXPECT_FALSE(client.dataSocket());
  // The status line is ended, so that the caller's explanation gets a line of its own.
  EXPECT_EQ(out.text(),
            "Connecting data socket in passive mode... Done\n"
            "Setting restart marker... Done\n" +
                test::statusStart("Bytes received:" + std::string(13, ' ')) + "\n");
  EXPECT_TRUE(logLines().empty()) << "a differing partial file is not a failure";

  // The control connection is in step: the next command gets its own answer.
  ASSERT_TRUE(client.openPassive());
  // Offset 0 without the append flag replaces the differing partial file instead of adding to it.
  ASSERT_TRUE(client.retrieveFile("big.bin", local, 0, false, 30000));
  EXPECT_EQ(dir.read("big.bin"), content);
}

TEST_F(ResumeCheckTest, ADownloadStreamEndingInsideTheOverlapDiffers) {
  // SIZE said more, but the file has been replaced by a shorter one meanwhile.
  server.setFile("shrunk.bin", binaryContent(7000));
  // The request starts at 8000 - 4096 = 3904, and the remote file ends at 7000. Only 3096 of the
  // 4096 bytes arrive, so the overlap can never be completed.
  const std::string local = localFile("shrunk.bin", binaryContent(8000));
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.retrieveFile("shrunk.bin", local, 8000, false, 9000));
  EXPECT_EQ(client.resumeCheck(), ResumeCheck::Differs);
  EXPECT_EQ(dir.read("shrunk.bin"), binaryContent(8000));
}

// The overlap is read from the local file before REST is sent, so a failure there stops both REST
// and RETR. The PASV in the dialogue comes from the test's own openPassive. The outcome is
// Unchecked, not Differs, because nothing was compared.
TEST_F(ResumeCheckTest, AnUnreadablePartialIsNotResumedAndNothingIsSent) {
  server.setFile("x.bin", binaryContent(9000));
  const std::string local = localFile("x.bin", "");
  test::CoutCapture out;
  ASSERT_TRUE(client.openPassive());
  EXPECT_FALSE(client.retrieveFile("x.bin", local, 5000, false));
  EXPECT_EQ(client.resumeCheck(), ResumeCheck::Unchecked);
  EXPECT_EQ(dialogue(), (Dialogue{"PASV"}));
}

// The roles are turned round for an upload: the local file is whole and the remote one is the
// partial. The last bytes of the remote file are fetched and compared with the same range of the
// local file.
TEST_F(ResumeCheckTest, TheRemoteTailIsComparedSilently) {
  const std::string content = binaryContent(20000);
  std::string otherVersion = content.substr(0, 9000);
  otherVersion[8999] ^= 1;
  std::string grown = content.substr(0, 9000) + "x";
  struct Case {
    std::string name;
    std::string remote;
    ResumeCheck expected;
    Dialogue dialogue;
  };
  const std::vector<Case> cases{
      {"prefix",
       content.substr(0, 9000),
       ResumeCheck::Matches,
       {"PASV", "REST 4904", "RETR t.bin"}},
      {"other version", otherVersion, ResumeCheck::Differs, {"PASV", "REST 4904", "RETR t.bin"}},
      {"grown since SIZE", grown, ResumeCheck::Differs, {"PASV", "REST 4904", "RETR t.bin"}},
      {"small partial, compared whole",
       content.substr(0, 100),
       ResumeCheck::Matches,
       {"PASV", "RETR t.bin"}},
  };
  const std::string local = localFile("t.bin", content);
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    server.setFile("t.bin", row.remote);
    // The transcript grows over all rows, so only what is added after this point belongs to the
    // row.
    const std::size_t before = server.transcript().size();
    test::CoutCapture out;
    // The grown file has 9001 bytes while the caller still believes in 9000. From 4904 on 4097
    // bytes arrive where 4096 are expected, and the extra one makes the files differ.
    const std::uint64_t offset = row.name == "grown since SIZE" ? 9000 : row.remote.size();
    EXPECT_EQ(client.checkRemoteTail("t.bin", local, offset, [&] { return openData(); }),
              row.expected);
    const auto all = server.transcript();
    EXPECT_EQ(Dialogue(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), row.dialogue);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(server.file("t.bin"), row.remote) << "the check changes nothing on the server";
  }
  EXPECT_TRUE(logLines().empty());
}

// A check that cannot be carried out must leave the client as it was: silent, with the earlier
// failure kept, and with no restart position that the following STOR would pick up.
TEST_F(ResumeCheckTest, ARemoteTailThatCannotBeFetchedLeavesNoRestartMarkerBehind) {
  const std::string content = binaryContent(20000);
  const std::string local = localFile("t.bin", content);
  struct Case {
    std::string name;
    std::string rulePattern;
    std::string reply;
    Dialogue dialogue;
  };
  // A refused REST has set no marker, so nothing needs undoing. An accepted one followed by a
  // refused RETR is still pending and is cleared with REST 0.
  const std::vector<Case> cases{
      {"REST refused", "REST *", "502 No restart.\r\n", {"PASV", "REST 4904"}},
      // Upload-only servers refuse RETR; a marker it did not use up must not move the STOR.
      {"RETR refused",
       "RETR t.bin",
       "550 Permission denied.\r\n",
       {"PASV", "REST 4904", "RETR t.bin", "REST 0"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    server.setFile("t.bin", content.substr(0, 9000));
    // Limited to one use because the server is shared: a lasting refusal of REST would also hit
    // the second row, where REST has to succeed.
    server.on(row.rulePattern).reply(row.reply).times(1);
    // A failure the command recorded before the check, with the reply that tells its detail.
    server.on("DELE gone.bin").reply("550 No such file.\r\n").times(1);
    ASSERT_EQ(client.sendCommand("DELE gone.bin\r\n").codes[0], 550);
    client.adoptFailure(Failure{FailureCause::ServerReplyFailure, 550});
    // Taken after DELE, so that the command does not count towards the row's dialogue.
    const std::size_t before = server.transcript().size();
    test::CoutCapture out;
    EXPECT_EQ(client.checkRemoteTail("t.bin", local, 9000, [&] { return openData(); }),
              ResumeCheck::Unchecked);
    const auto all = server.transcript();
    EXPECT_EQ(Dialogue(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), row.dialogue);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(client.failure().cause, FailureCause::ServerReplyFailure) << "the failure is kept";
    // In the first row the check itself meets a 502, so a detail of 502 would show that its own
    // failure had replaced the earlier one.
    EXPECT_EQ(client.failure().detail, 550) << "and so is its detail";
  }
  EXPECT_TRUE(logLines().empty());
}

}  // namespace
}  // namespace pellux
