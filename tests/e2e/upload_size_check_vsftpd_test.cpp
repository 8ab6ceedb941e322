// The size check after an upload, against vsftpd behind a proxy that closes the upload's data
// connection toward the server after part of the file: vsftpd keeps the part and answers 226,
// as behind a middlebox that cut the connection. The upload must fail, and with /retry end in
// an exact copy.
#include <string>

#include "faults_e2e.h"
#include "support/cutting_proxy.h"
#include "vsftpd_run.h"

namespace pellux::test {
namespace {

constexpr std::size_t kSize = 2 * 1024 * 1024;
constexpr std::size_t kKept = 300000;

class UploadSizeCheckVsftpd : public VsftpdRun {
 protected:
  void SetUp() override {
    VsftpdRun::SetUp();
    proxy = std::make_unique<CuttingProxy>(server->port());
    ASSERT_TRUE(proxy->listening());
    content = randomBytes(kSize, 7);
    write("up.bin", content);
    proxy->cutUploadsAfter(kKept, 1);
  }
  RunResult run(const std::vector<std::string>& options) {
    std::vector<std::string> arguments{
        "ftp://anonymous:pellux@127.0.0.1:" + std::to_string(proxy->port()) + "/"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("/put:up.bin");
    return runPellux(arguments);
  }
  std::string maskedRun(const RunResult& result) const {
    return maskRun(result.output, proxy->port());
  }

  std::unique_ptr<CuttingProxy> proxy;
  std::string content;
};

TEST_F(UploadSizeCheckVsftpd, AFileTheServerKeptShortIsAFailedUpload) {
  const RunResult result = run({"/strict"});
  EXPECT_EQ(result.exitCode, 4) << result.output;
  EXPECT_EQ(proxy->cuts(), 1);
  EXPECT_EQ(maskedRun(result),
            kVsftpdOpening +
                "[1] \"put:up.bin\"\n"
                "Setting binary transfer mode... Done\n"
                "Retrieving file size... Failed\n"
                "Connecting data socket in passive mode... Done\n"
                "Uploading binary file \"up.bin\" to server.\n"
                "Size check failed - the server's file holds 300,000 bytes, 2,097,152 expected.\n" +
                kLogout);
  EXPECT_EQ(readFile(remote("up.bin")).size(), kKept);
}

TEST_F(UploadSizeCheckVsftpd, WithRetryTheUploadResumesIntoAnExactCopy) {
  const RunResult result = run({"/retry:2,0"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(proxy->cuts(), 1);
  EXPECT_NE(maskedRun(result).find(
                "Size check failed - the server's file holds 300,000 bytes, 2,097,152 expected.\n"
                "Retry 1 of 2 in 0 seconds after: incomplete transfer\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Retrieving file size... Done (300,000 bytes)\n"),
            std::string::npos);
  EXPECT_EQ(sha256(readFile(remote("up.bin"))), sha256(content));
}

}  // namespace
}  // namespace pellux::test
