// The data connection cut after part of a download and of an upload. In binary type a second
// run with restart on resumes at the size already there and completes the file byte for byte
// (compared by SHA-256); in ASCII type no resume is tried and the second run moves the whole
// file again.
#include <string>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

/// Text lines with LF ends, and the same with CR LF ends as they travel in ASCII type.
std::string textLines(std::size_t count, const std::string& end) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "line " + std::to_string(100000 + i) + end;
  return text;
}

constexpr std::size_t kUploadSize = 1024 * 1024;
constexpr std::size_t kCut = 70000;

/// How a cut upload fails depends on a race: when the reset comes while the client still sends,
/// the send fails (a socket error); when the rest of the file already went into the socket
/// buffers, the server's "426" closing reply tells. Either is a failure, reported as such, the
/// socket error named as what happened to the connection.
struct CutUpload {
  std::string consoleLine;  ///< the handler's failure line(s)
  std::string logOutcome;   ///< the failure entry, error codes masked
};

CutUpload cutUpload(const std::string& console, const std::string& remote) {
  if (console.find("STOR command failed; response = 426\n") != std::string::npos) {
    return {"STOR command failed; response = 426\n",
            "Execution failed: FTP command failure (server response = 426)\n" + remote + "\n"};
  }
  // The send that meets the reset fails, or a later one into the connection it closed.
  const std::string fate = console.find("connection reset by the server") != std::string::npos
                               ? "connection reset by the server"
                               : "connection closed by the server";
  return {"STOR command failed; " + fate + ".\n",
          "Execution failed: socket error encountered; error code = * (" + fate + ")\n" + remote +
              "\n"};
}

using DataCut = FaultRun;

TEST_F(DataCut, BinaryDownloadIsResumedByTheNextRun) {
  const std::string content = randomBytes(200000, 21);
  server.setFile("big.bin", content);
  server.on("RETR big.bin").cutDataAfter(kCut).times(1);
  const RunResult first = runPellux({url(), "/ilog:session.log", "/get:big.bin"});
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(masked(first), kLoggedOpening +
                               "[1] \"get:big.bin\"\n"
                               "Setting binary transfer mode... Done\n"
                               "Retrieving file size... Done (200,000 bytes)\n"
                               "Connecting data socket in passive mode... Done\n"
                               "Downloading binary file \"big.bin\" from server.\n"
                               "RETR command failed; response = 426\n" +
                               kLogout);
  EXPECT_EQ(maskedLog(),
            kLogOpening +
                logCommand("get:big.bin",
                           "Execution failed: FTP command failure (server response = 426)\n"
                           "big.bin\n") +
                kLogClosing);
  // What arrived before the cut is kept, and it is the file's beginning.
  const std::string partial = readFile(path("big.bin"));
  ASSERT_GT(partial.size(), 0u);
  ASSERT_LE(partial.size(), kCut);
  ASSERT_TRUE(content.compare(0, partial.size(), partial) == 0);

  expectResumedDownload("big.bin", content, partial.size());
}

TEST_F(DataCut, BinaryUploadIsResumedByTheNextRun) {
  const std::string content = randomBytes(kUploadSize, 22);
  writeFile(path("up.bin"), content);
  server.on("STOR up.bin").stopAfterDataBytes(kCut).times(1);
  const RunResult first = runPellux({url(), "/ilog:session.log", "/put:up.bin"});
  EXPECT_EQ(first.exitCode, 0);
  const CutUpload cut = cutUpload(masked(first), "up.bin");
  EXPECT_EQ(masked(first), kLoggedOpening +
                               "[1] \"put:up.bin\"\n"
                               "Setting binary transfer mode... Done\n"
                               "Retrieving file size... Failed\n"
                               "Connecting data socket in passive mode... Done\n"
                               "Uploading binary file \"up.bin\" to server.\n" +
                               cut.consoleLine + kLogout);
  EXPECT_EQ(maskSocketErrors(maskedLog()),
            kLogOpening + logCommand("put:up.bin", cut.logOutcome) + kLogClosing);
  const std::string partial = server.file("up.bin").value_or("");
  ASSERT_EQ(partial.size(), kCut);
  ASSERT_TRUE(content.compare(0, partial.size(), partial) == 0);

  const RunResult second = runPellux({url(), "/put:up.bin"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(masked(second), kOpening +
                                "[1] \"put:up.bin\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Retrieving file size... Done (70,000 bytes)\n"
                                "Connecting data socket in passive mode... Done\n"
                                "Uploading binary file \"up.bin\" to server.\n"
                                "Setting restart marker... Done\n"
                                "Transfer complete - " +
                                formatGrouped(content.size() - kCut) +
                                " bytes in * seconds (* bytes/sec).\n" + kLogout);
  // The remote part is compared with the local file before the upload resumes behind it.
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "SIZE up.bin", "PASV", restBefore(70000), "RETR up.bin",
                                  "PASV", "REST 70000", "STOR up.bin", "SIZE up.bin"}));
  EXPECT_EQ(sha256(server.file("up.bin").value_or("")), sha256(content));
}

TEST_F(DataCut, AsciiDownloadIsTransferredWholeByTheNextRun) {
  const std::string lf = textLines(20000, "\n");
  const std::string crlf = textLines(20000, "\r\n");
  server.setFile("text.txt", crlf);
  server.on("RETR text.txt").cutDataAfter(kCut).times(1);
  const RunResult first = runPellux({url(), "/type:a", "/get:text.txt"});
  EXPECT_EQ(first.exitCode, 0);
  // ASCII type asks no size: there is no resume to decide. ASCII is the client's type from the
  // start, so no TYPE is sent.
  EXPECT_EQ(masked(first), kOpening +
                               "[1] \"type:ASCII\"\n"
                               "Transfer mode set to ASCII.\n"
                               "[2] \"get:text.txt\"\n"
                               "Connecting data socket in passive mode... Done\n"
                               "Downloading ASCII file \"text.txt\" from server.\n"
                               "RETR command failed; response = 426\n" +
                               kLogout);
  const std::string partial = readFile(path("text.txt"));
  ASSERT_GT(partial.size(), 0u);
  ASSERT_LT(partial.size(), lf.size());
  ASSERT_TRUE(lf.compare(0, partial.size(), partial) == 0);

  const RunResult second = runPellux({url(), "/type:a", "/get:text.txt"});
  EXPECT_EQ(masked(second), kOpening +
                                "[1] \"type:ASCII\"\n"
                                "Transfer mode set to ASCII.\n"
                                "[2] \"get:text.txt\"\n"
                                "Connecting data socket in passive mode... Done\n"
                                "Downloading ASCII file \"text.txt\" from server.\n"
                                "Transfer complete - " +
                                formatGrouped(crlf.size()) +
                                " bytes in * seconds (* bytes/sec).\n"
                                "Getting last modification date & time... Done\n" +
                                kLogout);
  EXPECT_EQ(lastSession(), (Lines{"PASV", "RETR text.txt", "MDTM text.txt"}));
  EXPECT_EQ(sha256(readFile(path("text.txt"))), sha256(lf));
}

TEST_F(DataCut, AsciiUploadIsTransferredWholeByTheNextRun) {
  const std::size_t lines = kUploadSize / 12;
  const std::string lf = textLines(lines, "\n");
  const std::string crlf = textLines(lines, "\r\n");
  writeFile(path("text.txt"), lf);
  server.on("STOR text.txt").stopAfterDataBytes(kCut).times(1);
  const RunResult first = runPellux({url(), "/type:a", "/put:text.txt"});
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(masked(first), kOpening +
                               "[1] \"type:ASCII\"\n"
                               "Transfer mode set to ASCII.\n"
                               "[2] \"put:text.txt\"\n"
                               "Connecting data socket in passive mode... Done\n"
                               "Uploading ASCII file \"text.txt\" to server.\n" +
                               cutUpload(masked(first), "text.txt").consoleLine + kLogout);
  ASSERT_EQ(server.file("text.txt").value_or("").size(), kCut);

  const RunResult second = runPellux({url(), "/type:a", "/put:text.txt"});
  EXPECT_EQ(masked(second), kOpening +
                                "[1] \"type:ASCII\"\n"
                                "Transfer mode set to ASCII.\n"
                                "[2] \"put:text.txt\"\n"
                                "Connecting data socket in passive mode... Done\n"
                                "Uploading ASCII file \"text.txt\" to server.\n"
                                "Transfer complete - " +
                                formatGrouped(crlf.size()) +
                                " bytes in * seconds (* bytes/sec).\n" + kLogout);
  EXPECT_EQ(lastSession(), (Lines{"PASV", "STOR text.txt"}));
  EXPECT_EQ(sha256(server.file("text.txt").value_or("")), sha256(crlf));
}

TEST_F(DataCut, TheRunGoesOnInStepWithTheServerAfterACutUpload) {
  writeFile(path("up.bin"), randomBytes(kUploadSize, 23));
  server.setFile("present.txt", "p");
  server.on("STOR up.bin").stopAfterDataBytes(kCut);
  const RunResult result =
      runPellux({url(), "/restart:no", "/put:up.bin", "/del:present.txt", "/del:missing.txt"});
  // The server's "426" closing reply to the cut STOR is read with the transfer, so each later
  // command is judged by its own reply: the missing file is not reported as deleted.
  EXPECT_EQ(masked(result), kOpening +
                                "[1] \"restart:no\"\n"
                                "Transfer restart attempts disabled.\n"
                                "[2] \"put:up.bin\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Connecting data socket in passive mode... Done\n"
                                "Uploading binary file \"up.bin\" to server.\n" +
                                cutUpload(masked(result), "up.bin").consoleLine +
                                "[3] \"del:present.txt\"\n"
                                "Deleting remote file \"present.txt\"... Done\n"
                                "[4] \"del:missing.txt\"\n"
                                "Deleting remote file \"missing.txt\"... Failed\n" +
                                kLogout);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_FALSE(server.file("present.txt"));
}

}  // namespace
}  // namespace pellux::test
