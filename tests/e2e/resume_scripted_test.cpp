// The built program against the scripted server: transfers cut off mid-way and a short
// transfer, each completed by a second run that resumes behind what the first one left.
#include <string>
#include <vector>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

using ScriptedResume = FaultRun;

// The first run leaves a partial file, and the second has to complete it from there.
TEST_F(ScriptedResume, DownloadCutOffMidTransferIsResumed) {
  const std::string content = randomBytes(200000, 3);
  server.setFile("big.bin", content);
  // Limited to one use, so the RETR of the second run is served in full.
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
  // The size is measured, not taken to be 70000, since the amount that reached the disk may
  // differ. It must lie strictly between zero and the full size, or there would be nothing to
  // resume.
  const std::uintmax_t partial = fs::file_size(path("big.bin"));
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, content.size());

  expectResumedDownload("big.bin", content, partial);
}

TEST_F(ScriptedResume, UploadCutOffMidTransferIsResumed) {
  const std::string content = randomBytes(200000, 4);
  writeFile(path("up.bin"), content);
  server.on("STOR up.bin").stopAfterDataBytes(70000).times(1);
  const RunResult first = runPellux({url(), "/put:up.bin"});
  EXPECT_NE(masked(first).find("Uploading binary file \"up.bin\" to server.\n"), std::string::npos);
  EXPECT_EQ(masked(first).find("Transfer complete"), std::string::npos) << masked(first);
  const std::size_t partial = server.file("up.bin").value_or("").size();
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, content.size());

  const RunResult second = runPellux({url(), "/put:up.bin"});
  EXPECT_NE(masked(second).find("Setting restart marker... Done\nTransfer complete - " +
                                formatGrouped(content.size() - partial) + " bytes"),
            std::string::npos)
      << masked(second);
  EXPECT_EQ(lastSession(),
            (Lines{"TYPE I", "SIZE up.bin", "PASV", restBefore(partial), "RETR up.bin", "PASV",
                   "REST " + std::to_string(partial), "STOR up.bin", "SIZE up.bin"}));
  EXPECT_TRUE(server.file("up.bin") == content);
}

// Here the server sends too little without reporting an error, so the shortfall shows only against
// the size from SIZE: 6,000 of 10,000. The run still exits with 0.
TEST_F(ScriptedResume, ShortTransferIsIncompleteAndARestartCompletesIt) {
  const std::string content = randomBytes(10000, 5);
  server.setFile("short.bin", content);
  server.on("RETR short.bin").sendData(content.substr(0, 6000)).times(1);
  const RunResult first = runPellux({url(), "/ilog:session.log", "/get:short.bin"});
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(masked(first), kLoggedOpening +
                               "[1] \"get:short.bin\"\n"
                               "Setting binary transfer mode... Done\n"
                               "Retrieving file size... Done (10,000 bytes)\n"
                               "Connecting data socket in passive mode... Done\n"
                               "Downloading binary file \"short.bin\" from server.\n"
                               "Transfer incomplete - 6,000 of 10,000 bytes received.\n" +
                               kLogout);
  // The log words this as a failed execution and prints the byte counts without the grouping used
  // on the console.
  EXPECT_EQ(
      maskedLog(),
      kLogOpening +
          logCommand(
              "get:short.bin",
              "Execution failed: incomplete transfer (bytes expected = 10000, received = 6000)\n"
              "short.bin\n") +
          kLogClosing);
  // The short file is kept, as the next run needs it for its offset.
  EXPECT_EQ(fs::file_size(path("short.bin")), 6000u);

  const RunResult second = runPellux({url(), "/get:short.bin"});
  // Only the new bytes are counted, 10,000 - 6,000; the overlap read again for the check is left
  // out.
  EXPECT_NE(masked(second).find("Setting restart marker... Done\n"
                                "Transfer complete - 4,000 bytes"),
            std::string::npos)
      << masked(second);
  // A single RETR delivers both the compared overlap and the missing rest, so there is no second
  // PASV, unlike in the upload.
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "SIZE short.bin", "PASV", restBefore(6000),
                                  "RETR short.bin", "MDTM short.bin"}));
  EXPECT_TRUE(readFile(path("short.bin")) == content);
}

}  // namespace
}  // namespace pellux::test
