// The built program against a slowed-down vsftpd: a download and an upload stopped by SIGTERM
// in the middle of the transfer, each completed by a second run that resumes behind what the
// first one left.
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "vsftpd_run.h"

namespace pellux::test {
namespace {

using namespace std::chrono_literals;

std::uintmax_t sizeOrZero(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? 0 : size;
}

class VsftpdThrottled : public VsftpdRun {
 protected:
  static constexpr std::size_t kFileSize = 16 * 1024 * 1024;
  std::vector<std::string> extraConfig() const override { return {"anon_max_rate=2000000"}; }

  /// Starts the run, waits until the first bytes of `file` have arrived, and stops the run
  /// with SIGTERM.
  void stopMidTransfer(const std::vector<std::string>& arguments, const fs::path& file) {
    auto child = startPellux(arguments);
    ASSERT_TRUE(child->started());
    ASSERT_TRUE(waitUntil([&] { return sizeOrZero(file) > 0; }, 20s)) << child->output();
    ASSERT_TRUE(child->sendSignal(SIGTERM));
    const RunResult result = child->finish();
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("User abort."), std::string::npos) << result.output;
  }
};

TEST_F(VsftpdThrottled, DownloadStoppedMidTransferIsResumed) {
  const std::string data = randomBytes(kFileSize, 15);
  writeFile(remote("big.bin"), data);
  stopMidTransfer({url(), "/get:big.bin"}, path("big.bin"));
  const std::uintmax_t partial = sizeOrZero(path("big.bin"));
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, data.size());

  const RunResult second = runPellux({url(), "/get:big.bin"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_NE(masked(second).find("Setting restart marker... Done\nTransfer complete - " +
                                formatGrouped(data.size() - partial) + " bytes"),
            std::string::npos)
      << masked(second);
  EXPECT_TRUE(readFile(path("big.bin")) == data);
}

TEST_F(VsftpdThrottled, UploadStoppedMidTransferIsResumed) {
  const std::string data = randomBytes(kFileSize, 16);
  writeFile(path("big.bin"), data);
  stopMidTransfer({url(), "/put:big.bin"}, remote("big.bin"));
  // The server has written what it received once it logs the end of the upload (as "OK
  // UPLOAD": to the server, a data connection that closes is the end of the file).
  ASSERT_TRUE(server->waitForLog(" UPLOAD: ", 10s));
  const std::uintmax_t partial = sizeOrZero(remote("big.bin"));
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, data.size());

  const RunResult second = runPellux({url(), "/put:big.bin"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_NE(masked(second).find("Setting restart marker... Done\nTransfer complete - " +
                                formatGrouped(data.size() - partial) + " bytes"),
            std::string::npos)
      << masked(second);
  EXPECT_TRUE(readFile(remote("big.bin")) == data);
}

}  // namespace
}  // namespace pellux::test
