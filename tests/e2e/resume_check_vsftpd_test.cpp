// The resume check against vsftpd: a partial file that is a prefix of its source is resumed,
// one of another version is replaced whole, and a server that refuses the check's download
// gets the whole file from 0 (the check's restart marker must not move it).
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "faults_e2e.h"
#include "support/vsftpd_server.h"

namespace pellux::test {
namespace {

const std::string kDiffers = "Partial file differs from the source; transferring the whole file.\n";
const std::string kUnchecked = "Partial file cannot be checked; transferring the whole file.\n";

// The index must be inside the string. To be noticed by the check it must also fall in the last
// 4096 bytes of the partial file.
std::string changedAt(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x33);
  return bytes;
}

class VsftpdResume : public PelluxRun {
 protected:
  // Called by each test rather than from SetUp, so that a test can pass its own server settings.
  // GTEST_SKIP returns only from this method, so callers must test IsSkipped() before they go on.
  void start(std::vector<std::string> extraConfig = {}) {
    if (!VsftpdServer::available()) GTEST_SKIP() << "vsftpd is not installed";
    server = std::make_unique<VsftpdServer>(
        VsftpdServer::Options{std::move(extraConfig), std::chrono::milliseconds(5000)});
    ASSERT_TRUE(server->running()) << server->error();
  }
  // A path on the local disk, so tests place and read the server's files without going through
  // FTP. Needs start() first.
  fs::path remote(const std::string& name) const { return fs::path(server->root()) / name; }
  std::string url() const { return server->url(); }

  // Null until start() creates it; remote() and url() dereference it without a check.
  std::unique_ptr<VsftpdServer> server;
};

TEST_F(VsftpdResume, OnlyAPrefixOfTheSourceIsResumed) {
  start();
  if (IsSkipped()) return;
  const std::string source = randomBytes(300000, 51);
  const std::string prefix = source.substr(0, 100000);
  struct Case {
    std::string name;
    bool upload;
    std::string partial;
    std::string expectedLines;  // what the run prints between the size and the completion
    // A resume counts only what lies behind the partial file: 300,000 - 100,000 = 200,000. A whole
    // transfer counts 300,000.
    std::size_t counted;        // the completion line's byte count
  };
  const std::string passive = "Connecting data socket in passive mode... Done\n";
  const std::string rest = "Setting restart marker... Done\n";
  const std::string download = "Downloading binary file \"f.bin\" from server.\n";
  const std::string upload = "Uploading binary file \"f.bin\" to server.\n";
  // Byte 99990 lies in the compared tail, which covers 95904 to 99999. A rejected download shows a
  // second passive mode line because it needs a new data connection; for an upload the check's own
  // connection is not printed, so only one line appears.
  const std::vector<Case> cases{
      {"download of a prefix", false, prefix, passive + download + rest, 200000},
      {"download over another version", false, changedAt(prefix, 99990),
       passive + download + rest + kDiffers + passive, 300000},
      {"upload behind a prefix", true, prefix, passive + upload + rest, 200000},
      {"upload over another version", true, changedAt(prefix, 99990), kDiffers + passive + upload,
       300000},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Both copies are rewritten for each row, because the previous row left them identical.
    writeFile(remote("f.bin"), row.upload ? row.partial : source);
    writeFile(path("f.bin"), row.upload ? source : row.partial);
    // With timestamping off, no date line follows a download, so both directions end with the same
    // completion and logout lines.
    const RunResult result =
        runPellux({url(), "/tmstamp:no", row.upload ? "/put:f.bin" : "/get:f.bin"});
    EXPECT_EQ(result.exitCode, 0);
    // SIZE asks about the server's copy, which is the partial file in an upload.
    const std::string sizeLine = "Retrieving file size... Done (" +
                                 formatGrouped(row.upload ? 100000 : 300000) + " bytes)\n";
    EXPECT_EQ(maskRun(result.output, server->port()),
              std::string("\nPellux v0.96 - FTP batch command utility.\n\n"
                          "Connecting to host 127.0.0.1 on port PORT... Done\n"
                          "Logging in as anonymous... Done\n\n"
                          "Ready for operations at:\n\nftp://127.0.0.1:PORT/\n\n"
                          "[1] \"tmstamp:no\"\nDownloaded file timestamping disabled.\n[2] \"") +
                  (row.upload ? "put" : "get") +
                  ":f.bin\"\nSetting binary transfer mode... Done\n" + sizeLine +
                  row.expectedLines + "Transfer complete - " + formatGrouped(row.counted) +
                  " bytes in * seconds (* bytes/sec).\n" + "Logging out... Done\n\n");
    const std::string target = readFile(row.upload ? remote("f.bin") : path("f.bin"));
    EXPECT_EQ(sha256(target), sha256(source));
  }
}

TEST_F(VsftpdResume, AServerThatRefusesTheChecksDownloadGetsTheWholeFileFromTheStart) {
  // This setting makes vsftpd refuse RETR, so the check can't read the tail of the remote copy
  // while STOR still works.
  start({"download_enable=NO"});
  if (IsSkipped()) return;
  const std::string source = randomBytes(300000, 52);
  writeFile(remote("f.bin"), source.substr(0, 100000));
  writeFile(path("f.bin"), source);
  const RunResult result = runPellux({url(), "/put:f.bin"});
  EXPECT_EQ(result.exitCode, 0);
  const std::string output = maskRun(result.output, server->port());
  // The text is searched as one unbroken piece, so a restart marker line between the size and the
  // completion would fail the test too.
  EXPECT_NE(output.find("Retrieving file size... Done (100,000 bytes)\n" + kUnchecked +
                        "Connecting data socket in passive mode... Done\n"
                        "Uploading binary file \"f.bin\" to server.\n"
                        "Transfer complete - 300,000 bytes"),
            std::string::npos)
      << output;
  // Catches a marker left over from the check: an upload written from 95904 would give a file of
  // 395,904 bytes, although the client would still report 300,000 sent.
  EXPECT_EQ(sha256(readFile(remote("f.bin"))), sha256(source));
}

}  // namespace
}  // namespace pellux::test
