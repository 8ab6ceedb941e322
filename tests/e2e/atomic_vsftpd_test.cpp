// atomic:yes against vsftpd: a put over an existing file renames its temporary onto it, and an
// upload that a proxy cuts leaves only the temporary, which the rerun resumes.
#include <algorithm>
#include <string>
#include <vector>

#include "faults_e2e.h"
#include "support/cutting_proxy.h"
#include "vsftpd_run.h"

namespace pellux::test {
namespace {

constexpr std::size_t kSize = 2 * 1024 * 1024;
constexpr std::size_t kKept = 300000;
const std::string kTemporary = ".up.bin.pellux-part";

class AtomicVsftpd : public VsftpdRun {
 protected:
  std::vector<std::string> extraConfig() const override {
    return {"xferlog_enable=YES", "xferlog_std_format=NO", "log_ftp_protocol=YES"};
  }
  void SetUp() override {
    VsftpdRun::SetUp();
    write("up.bin", content_);
  }
  /// The commands after the login.
  std::vector<std::string> commands() const {
    std::vector<std::string> lines = server->transcript();
    const auto pass = std::find(lines.begin(), lines.end(), "PASS <password>");
    if (pass != lines.end()) lines.erase(lines.begin(), pass + 1);
    return lines;
  }

  const std::string content_ = randomBytes(kSize, 41);
};

TEST_F(AtomicVsftpd, APutOverAnExistingFileRenamesItsTemporaryOntoIt) {
  writeFile(remote("up.bin"), "old copy");
  const RunResult result = runPellux({url(), "/strict", "/atomic:y", "/put:up.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(sha256(readFile(remote("up.bin"))), sha256(content_));
  EXPECT_FALSE(fs::exists(remote(kTemporary)));
  const std::vector<std::string> lines = commands();
  const auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  // vsftpd renames onto an existing name: no DELE.
  EXPECT_LT(at("STOR " + kTemporary), at("RNFR " + kTemporary));
  EXPECT_EQ(at("RNFR " + kTemporary) + 1, at("RNTO up.bin"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DELE up.bin"), 0);
  EXPECT_LT(at("RNTO up.bin"), static_cast<long>(lines.size())) << ::testing::PrintToString(lines);
}

TEST_F(AtomicVsftpd, ACutUploadLeavesOnlyItsTemporaryAndTheRerunResumesIt) {
  CuttingProxy proxy(server->port());
  ASSERT_TRUE(proxy.listening());
  proxy.cutUploadsAfter(kKept, 1);
  const std::string through =
      "ftp://anonymous:pellux@127.0.0.1:" + std::to_string(proxy.port()) + "/";
  const RunResult first = runPellux({through, "/strict", "/atomic:y", "/put:up.bin"});
  EXPECT_EQ(first.exitCode, 4) << first.output;
  EXPECT_FALSE(fs::exists(remote("up.bin")));
  EXPECT_EQ(readFile(remote(kTemporary)).size(), kKept);
  EXPECT_NE(first.output.find("Data transferred so far are kept in \"" + kTemporary + "\".\n"),
            std::string::npos)
      << first.output;

  const RunResult second = runPellux({through, "/strict", "/atomic:y", "/put:up.bin"});
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_NE(second.output.find("Retrieving file size... Done (300,000 bytes)\n"), std::string::npos)
      << second.output;
  const std::vector<std::string> lines = commands();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "REST 300000"), lines.end());
  EXPECT_EQ(sha256(readFile(remote("up.bin"))), sha256(content_));
  EXPECT_FALSE(fs::exists(remote(kTemporary)));
}

}  // namespace
}  // namespace pellux::test
