// Replies in awkward shapes: a multi-line reply split at every byte position, a reply written
// one byte at a time, a preliminary and a closing reply in one answer split at every position,
// and replies at and over the 204799-byte accumulation limit. Each later command must still be
// answered by its own reply.
#include <string>
#include <vector>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

using namespace std::chrono_literals;

/// A status reply whose continuation line begins with digits: text, not a second reply.
const std::string kStatus =
    "211-Status of the server:\r\n"
    "2001 was a good year\r\n"
    "211-still going\r\n"
    "211 End of status.\r\n";
/// The response file of that reply: its lines.
const std::string kStatusFile =
    "211-Status of the server:\n"
    "2001 was a good year\n"
    "211-still going\n"
    "211 End of status.\n";

/// A multi-line 211 reply of exactly `total` bytes.
std::string replyOfSize(std::size_t total) {
  // The head takes 11 bytes and the tail 9, so a total of 204799 leaves 204779 to fill: 204 lines
  // of 1000 bytes and a last one of 779. The total must be at least 23, or exactly 20, because the
  // subtraction is unsigned and a filler line needs 3 bytes.
  const std::string head = "211-begin\r\n";
  const std::string tail = "211 End\r\n";
  std::string reply = head;
  std::size_t left = total - head.size() - tail.size();
  // A rest of 1001 or 1002 bytes goes out as one line, since taking 1000 would leave too little
  // for an x and its line end.
  while (left > 0) {
    // Lines of up to 1000 bytes; the last one takes what is left (at least "x\r\n").
    std::size_t line = left >= 1003 ? 1000 : left;
    if (left - line > 0 && left - line < 3) line -= 3;
    // The line length includes "\r\n", hence two fewer x: a line of 779 bytes has 777. No filler
    // line starts with "211 ", which would end the reply early.
    reply += std::string(line - 2, 'x') + "\r\n";
    left -= line;
  }
  return reply + tail;
}

using Replies = FaultRun;

// All splits run in one session, one STAT per position with its own name and output file. The 86
// bytes of kStatus give commands 1 to 86, then the bytewise reply is 87 and NOOP is 88.
TEST_F(Replies, AMultiLineReplySplitAtEveryByteReadsTheSame) {
  std::vector<std::string> arguments{url()};
  std::string expected = kOpening;
  for (std::size_t cut = 0; cut < kStatus.size(); ++cut) {
    const std::string name = "s" + std::to_string(cut);
    // Row 0 is the reply in one piece, the reference for the others.
    if (cut == 0) {
      server.on("STAT " + name).reply(kStatus);
    } else {
      // The pause lets the halves arrive in separate reads, where TCP could otherwise join them.
      // Cut 26 parts "\r" from "\n" in the first line, and cut 30 leaves "200" at the end of the
      // first piece, which must not be taken for a reply code.
      server.on("STAT " + name).chunks({kStatus.substr(0, cut), kStatus.substr(cut)}, 20ms);
    }
    const std::string rendered = "rcmd:STAT " + name + "=211=" + name + ".txt";
    arguments.push_back("/" + rendered);
    // Commands are numbered from 1 and cuts from 0, so the split at 0 is command 1.
    expected += "[" + std::to_string(cut + 1) + "] \"" + rendered + "\"\n" +
                "Executing remote command: \"STAT " + name + "\"... Done\n" +
                "Command reponse written to \"" + name + ".txt\".\n";
  }
  // Here every boundary is hit within the same reply, where the rows above have one split apiece.
  server.on("STAT bytewise").reply(kStatus).oneBytePerWrite();
  arguments.push_back("/rcmd:STAT bytewise=211=bytewise.txt");
  expected += "[" + std::to_string(kStatus.size() + 1) +
              "] \"rcmd:STAT bytewise=211=bytewise.txt\"\n"
              "Executing remote command: \"STAT bytewise\"... Done\n"
              "Command reponse written to \"bytewise.txt\".\n";
  // NOOP comes last as a probe: bytes left over from an earlier STAT would be read as its answer,
  // and the expected 200 would not be found.
  arguments.push_back("/rcmd:NOOP=200");
  expected += "[" + std::to_string(kStatus.size() + 2) +
              "] \"rcmd:NOOP=200\"\nExecuting remote command: \"NOOP\"... Done\n";

  const RunResult result = runPellux(arguments);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result), expected + kLogout);
  // "Done" only tells that the code matched, so the files are compared to catch a lost or doubled
  // line.
  for (std::size_t cut = 0; cut < kStatus.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(readFile(path("s" + std::to_string(cut) + ".txt")), kStatusFile);
  }
  EXPECT_EQ(readFile(path("bytewise.txt")), kStatusFile);
}

// The closing 226 may be in hand before the data has been read. The client has to keep it for the
// end of the transfer, and not drop it or leave it for the next command.
TEST_F(Replies, APreliminaryAndAClosingReplyInOneAnswerSplitAtEveryByte) {
  const std::string answer = "150 Opening data connection.\r\n226-Transfer\r\n226 complete.\r\n";
  // With both options off, the expected text has no file size and no modification time step, so
  // the next command follows directly on the split answer.
  std::vector<std::string> arguments{url(), "/restart:no", "/tmstamp:no"};
  std::string expected = kOpening +
                         "[1] \"restart:no\"\nTransfer restart attempts disabled.\n"
                         "[2] \"tmstamp:no\"\nDownloaded file timestamping disabled.\n";
  // The 59 bytes of the answer give cuts 1 to 58. Both pieces hold at least one byte.
  for (std::size_t cut = 1; cut < answer.size(); ++cut) {
    const std::string name = "d" + std::to_string(cut);
    // The content includes the name, so data stored under the wrong file would be noticed.
    server.setFile(name, "data of " + name);
    server.on("RETR " + name)
        .chunks({answer.substr(0, cut), answer.substr(cut)}, 20ms)
        .sendData("data of " + name)
        .finalReply("");
    arguments.push_back("/get:" + name);
    // Two settings come first, so cut 1 is command 3. Binary mode is set only for that first get.
    // The size is the 8 bytes of "data of " plus the name: d7 gives 10.
    expected += "[" + std::to_string(cut + 2) + "] \"get:" + name + "\"\n" +
                (cut == 1 ? "Setting binary transfer mode... Done\n" : "") +
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"" +
                name +
                "\" from server.\n"
                "Transfer complete - " +
                std::to_string(8 + name.size()) + " bytes in * seconds (* bytes/sec).\n";
  }
  // A closing reply that was still unread after the last transfer would be taken for the answer to
  // this NOOP.
  arguments.push_back("/rcmd:NOOP=200");
  expected += "[" + std::to_string(answer.size() + 2) +
              "] \"rcmd:NOOP=200\"\nExecuting remote command: \"NOOP\"... Done\n";
  const RunResult result = runPellux(arguments);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result), expected + kLogout);
  for (std::size_t cut = 1; cut < answer.size(); ++cut) {
    EXPECT_EQ(readFile(path("d" + std::to_string(cut))), "data of d" + std::to_string(cut));
  }
}

TEST_F(Replies, AReplyAtTheLimitIsReadAndOneByteMoreFailsCleanly) {
  const std::string atLimit = replyOfSize(204799);
  const std::string overLimit = replyOfSize(204800);
  ASSERT_EQ(atLimit.size(), 204799u);
  ASSERT_EQ(overLimit.size(), 204800u);
  server.on("STAT at").reply(atLimit);
  server.on("STAT over").reply(overLimit);
  // Twice the limit: the reply goes on arriving after the reader has given up on it.
  server.on("STAT far").reply(replyOfSize(409600));
  const RunResult result = runPellux({url(), "/ilog:session.log", "/rcmd:STAT at=211=at.txt",
                                      "/rcmd:STAT over=211=over.txt", "/rcmd:STAT far=211=far.txt",
                                      "/rcmd:NOOP=200", "/pwd:where.txt"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"rcmd:STAT at=211=at.txt\"\n"
                                "Executing remote command: \"STAT at\"... Done\n"
                                "Command reponse written to \"at.txt\".\n"
                                "[2] \"rcmd:STAT over=211=over.txt\"\n"
                                "Executing remote command: \"STAT over\"... Failed\n"
                                "Server response code: 0\n"
                                "[3] \"rcmd:STAT far=211=far.txt\"\n"
                                "Executing remote command: \"STAT far\"... Failed\n"
                                "Server response code: 0\n"
                                "[4] \"rcmd:NOOP=200\"\n"
                                "Executing remote command: \"NOOP\"... Done\n"
                                "[5] \"pwd:where.txt\"\n"
                                "Retrieving present working directory... Done\n"
                                "PWD (\"/\") written to where.txt.\n" +
                                kLogout);
  // No call failed: the detail is 0, not an error number something else left.
  const std::string tooLong = "Execution failed: socket error encountered; error code = 0\n";
  EXPECT_EQ(maskedLog(), kLogOpening + logCommand("rcmd:STAT at=211=at.txt", kSuccessful) +
                             logCommand("rcmd:STAT over=211=over.txt", tooLong + tooLong) +
                             logCommand("rcmd:STAT far=211=far.txt", tooLong + tooLong) +
                             logCommand("rcmd:NOOP=200", kSuccessful) +
                             logCommand("pwd:where.txt", kSuccessful) + kLogClosing);
  std::string atFile = atLimit;
  for (std::size_t at = atFile.find("\r\n"); at != std::string::npos;
       at = atFile.find("\r\n", at)) {
    atFile.erase(at, 1);
  }
  EXPECT_TRUE(readFile(path("at.txt")) == atFile);
  EXPECT_FALSE(fs::exists(path("over.txt")));
  EXPECT_FALSE(fs::exists(path("far.txt")));
  EXPECT_EQ(readFile(path("where.txt")), "/\n");
}

}  // namespace
}  // namespace pellux::test
