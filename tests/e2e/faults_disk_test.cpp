// A full disk during a download: a 1 MiB tmpfs mounted for the test (the tests run as root),
// and /dev/full where mounting is refused. The download must fail with the local write
// failure, say so on the console, keep the run going, and leave the next transfer working.
#include <cstdlib>
#include <string>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

class FullDisk : public FaultRun {
 protected:
  void SetUp() override {
    FaultRun::SetUp();
    fs::create_directory(path("small"));
    const RunResult mount =
        runProcess({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", path("small").string()},
                   RunOptions{.timeout = std::chrono::seconds(10)});
    mounted_ = mount.started && mount.exitCode == 0;
  }
  void TearDown() override {
    if (mounted_) {
      const RunResult unmount = runProcess({"umount", path("small").string()},
                                           RunOptions{.timeout = std::chrono::seconds(10)});
      EXPECT_EQ(unmount.exitCode, 0) << unmount.errors;
    }
    FaultRun::TearDown();
  }

  bool mounted_ = false;
};

TEST_F(FullDisk, ADownloadIntoAFullFileSystemFailsAndTheRunGoesOn) {
  if (!mounted_) GTEST_SKIP() << "mounting a tmpfs was refused; the /dev/full case covers it";
  const std::string content = randomBytes(2 * 1024 * 1024, 51);
  server.setFile("big.bin", content);
  server.setFile("small.txt", "small\n");
  const RunResult result = runPellux({url(), "/ilog:session.log", "/get:big.bin=small/big.bin",
                                      "/get:small.txt", "/!get:big.bin=small/again.bin"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(masked(result),
            kLoggedOpening +
                "[1] \"get:big.bin=small/big.bin\"\n"
                "Setting binary transfer mode... Done\n"
                "Retrieving file size... Done (2,097,152 bytes)\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"big.bin\" (as \"small/big.bin\") from server.\n"
                "Error writing local file \"small/big.bin\": No space left on device.\n"
                "[2] \"get:small.txt\"\n"
                "Retrieving file size... Done (6 bytes)\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"small.txt\" from server.\n"
                "Transfer complete - 6 bytes in * seconds (* bytes/sec).\n"
                "Getting last modification date & time... Done\n"
                "[3] \"!get:big.bin=small/again.bin\"\n"
                "Retrieving file size... Done (2,097,152 bytes)\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"big.bin\" (as \"small/again.bin\") from server.\n"
                "Error writing local file \"small/again.bin\": No space left on device.\n"
                "\nAborting further commands.\n" +
                kLogout);
  EXPECT_EQ(maskedLog(), kLogOpening +
                             logCommand("get:big.bin=small/big.bin",
                                        "Execution failed: local file write failure (errno = 28)\n"
                                        "No space left on device\nsmall/big.bin\n") +
                             logCommand("get:small.txt", kSuccessful) +
                             logCommand("!get:big.bin=small/again.bin",
                                        "Execution failed: local file write failure (errno = 28)\n"
                                        "No space left on device\nsmall/again.bin\n") +
                             "[*] - Abort due to critical command failure.\n" + kLogSeparator +
                             "\n" + kLogClosing);
  // Each command was answered by its own reply: the cut-off transfers' closing replies were read.
  EXPECT_EQ(lastSession(),
            (Lines{"TYPE I", "SIZE big.bin", "PASV", "RETR big.bin", "SIZE small.txt", "PASV",
                   "RETR small.txt", "MDTM small.txt", "SIZE big.bin", "PASV", "RETR big.bin"}));
  // What fitted stays, and it is the file's beginning.
  const std::string partial = readFile(path("small/big.bin"));
  EXPECT_GT(partial.size(), 0u);
  EXPECT_LE(partial.size(), 1024u * 1024u);
  EXPECT_TRUE(content.compare(0, partial.size(), partial) == 0);
  EXPECT_EQ(readFile(path("small.txt")), "small\n");
}

TEST_F(FullDisk, ALocalFileThatCannotBeCreatedIsNamedOnTheConsole) {
  server.setFile("a.txt", "alpha\n");
  const RunResult result = runPellux({url(), "/restart:no", "/get:a.txt=no-such-dir/a.txt"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result),
            kOpening +
                "[1] \"restart:no\"\n"
                "Transfer restart attempts disabled.\n"
                "[2] \"get:a.txt=no-such-dir/a.txt\"\n"
                "Setting binary transfer mode... Done\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"a.txt\" (as \"no-such-dir/a.txt\") from server.\n"
                "Error opening local file \"no-such-dir/a.txt\": No such file or directory.\n" +
                kLogout);
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "PASV", "RETR a.txt"}));
}

TEST_F(FullDisk, ADownloadIntoDevFullFailsTheSameWay) {
  const std::string content = randomBytes(300000, 52);
  server.setFile("big.bin", content);
  server.setFile("small.txt", "small\n");
  const RunResult result = runPellux(
      {url(), "/ilog:session.log", "/restart:no", "/get:big.bin=/dev/full", "/get:small.txt"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result),
            kLoggedOpening +
                "[1] \"restart:no\"\n"
                "Transfer restart attempts disabled.\n"
                "[2] \"get:big.bin=/dev/full\"\n"
                "Setting binary transfer mode... Done\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"big.bin\" (as \"/dev/full\") from server.\n"
                "Error writing local file \"/dev/full\": No space left on device.\n"
                "[3] \"get:small.txt\"\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"small.txt\" from server.\n"
                "Transfer complete - 6 bytes in * seconds (* bytes/sec).\n"
                "Getting last modification date & time... Done\n" +
                kLogout);
  EXPECT_EQ(maskedLog(), kLogOpening + logCommand("restart:no", kSuccessful) +
                             logCommand("get:big.bin=/dev/full",
                                        "Execution failed: local file write failure (errno = 28)\n"
                                        "No space left on device\n/dev/full\n") +
                             logCommand("get:small.txt", kSuccessful) + kLogClosing);
  EXPECT_EQ(readFile(path("small.txt")), "small\n");
}

}  // namespace
}  // namespace pellux::test
