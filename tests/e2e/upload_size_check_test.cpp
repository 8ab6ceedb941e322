// The size check after an upload, against the scripted server: a server that keeps a short
// file while answering 226 gives a failed transfer, reported as one everywhere, and /retry
// resumes it into an exact copy, over one session or several, pipelined or not.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "faults_e2e.h"
#include "scripted_run.h"

namespace pellux::test {
namespace {

constexpr std::size_t kSize = 100000;
constexpr std::size_t kKept = 30000;
const std::string kShort =
    "Size check failed - the server's file holds 30,000 bytes, 100,000 expected.\n";

class UploadSizeCheck : public PelluxRun {
 protected:
  void SetUp() override {
    PelluxRun::SetUp();
    for (const auto& [name, seed] : files_) write(name, randomBytes(kSize, seed));
    write("list", "first.bin\nup.bin\nlast.bin\n");
  }
  /// Empty remote copies, and a server that keeps only the first bytes of up.bin once.
  void prepareServer() {
    for (const auto& [name, seed] : files_) server.setFile(name, "");
    server.on("STOR up.bin").keepDataBytes(kKept).times(1);
  }
  RunResult run(std::vector<std::string> batch) {
    batch.insert(batch.begin(),
                 {server.url("u", "p", ""), "/ilog:session.log", "/report:report.json"});
    return runPellux(batch);
  }
  std::string masked(const RunResult& result) const {
    return maskRun(result.output, server.port());
  }
  nlohmann::json report() const {
    return nlohmann::json::parse(read("report.json"), nullptr, false);
  }
  void expectExactCopies() {
    for (const auto& [name, seed] : files_) {
      EXPECT_EQ(sha256(server.file(name).value_or("")), sha256(read(name))) << name;
    }
  }

  ScriptedFtpServer server{{.concurrentSessions = true}};

 private:
  const std::vector<std::pair<std::string, unsigned>> files_{
      {"first.bin", 1}, {"up.bin", 2}, {"last.bin", 3}};
};

TEST_F(UploadSizeCheck, AShortFileTheServerCallsCompleteIsAFailedTransfer) {
  prepareServer();
  const RunResult result = run({"/strict", "/put:up.bin"});
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(masked(result), kLoggedOpening +
                                "[1] \"put:up.bin\"\n"
                                "Setting binary transfer mode... Done\n"
                                "Retrieving file size... Done (0 bytes)\n"
                                "Connecting data socket in passive mode... Done\n"
                                "Uploading binary file \"up.bin\" to server.\n" +
                                kShort + kLogout);
  EXPECT_EQ(maskRun(read("session.log"), server.port()),
            kLogOpening +
                logCommand("put:up.bin",
                           "Execution failed: incomplete transfer (bytes expected = 100000, "
                           "received = 30000)\nup.bin\n") +
                kLogClosing);
  const nlohmann::json command = report()["commands"][0];
  EXPECT_EQ(command["outcome"], "failed");
  EXPECT_EQ(command["cause"], 20);
  EXPECT_EQ(command["cause_text"], "incomplete transfer");
}

TEST_F(UploadSizeCheck, AShortListEntryCountsAsFailedWithoutAServerReplyBlamed) {
  for (const std::string sessions : {"1", "2"}) {
    SCOPED_TRACE(sessions);
    prepareServer();
    const RunResult result = run({"/parallel:" + sessions, "/put:@list"});
    const std::string console = masked(result);
    EXPECT_NE(console.find("Uploading binary file \"up.bin\" to server.\n" + kShort +
                           "Retrieving file size... Done (0 bytes)\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("3 files total; 2 successful; 1 failed.\n"), std::string::npos);
    EXPECT_EQ(console.find("command failed"), std::string::npos) << console;
    const nlohmann::json entries = report()["commands"][0]["entries"];
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1]["outcome"], "failed");
    EXPECT_EQ(entries[1]["cause_text"], "incomplete transfer");
    EXPECT_EQ(server.file("up.bin")->size(), kKept);
  }
}

TEST_F(UploadSizeCheck, WithRetryTheShortFileIsResumedIntoAnExactCopy) {
  struct Case {
    std::string name;
    std::vector<std::string> batch;
  };
  const std::vector<Case> cases = {
      {"a single put", {"/put:first.bin", "/put:up.bin", "/put:last.bin"}},
      {"a put list", {"/put:@list"}},
      {"a pipelined put list", {"/pipeline:y", "/put:@list"}},
      {"a put list over two sessions", {"/parallel:2", "/put:@list"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    prepareServer();
    const std::size_t before = server.transcript().size();
    std::vector<std::string> batch{"/retry:2,0"};
    batch.insert(batch.end(), row.batch.begin(), row.batch.end());
    const RunResult result = run(batch);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(
        masked(result).find(kShort + "Retry 1 of 2 in 0 seconds after: incomplete transfer\n"),
        std::string::npos)
        << masked(result);
    expectExactCopies();
    const Lines all = server.transcript();
    const Lines sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // The retry resumes behind what the server kept.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "REST " + std::to_string(kKept)), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "STOR up.bin"), 2);
  }
}

// The control connection lost before the size came (a network that cuts connections may have
// cut the data connection first, leaving a short file behind the 226): not a success. Without
// the resume (restart:no) the only SIZE is the check's.
TEST_F(UploadSizeCheck, AConnectionLostBeforeTheSizeIsAFailedUpload) {
  server.setFile("up.bin", "");
  server.on("SIZE up.bin").closeControl().times(1);
  const RunResult failed = run({"/strict", "/restart:no", "/put:up.bin"});
  EXPECT_EQ(failed.exitCode, 4) << masked(failed);
  EXPECT_NE(masked(failed).find("Uploading binary file \"up.bin\" to server.\n"
                                "STOR command failed; connection closed by the server.\n"),
            std::string::npos)
      << masked(failed);
  EXPECT_EQ(masked(failed).find("Transfer complete"), std::string::npos);
  EXPECT_NE(read("session.log")
                .find("Execution failed: socket error encountered; error code = "
                      "0 (connection closed by the server)\nup.bin\n"),
            std::string::npos)
      << read("session.log");
  EXPECT_EQ(report()["commands"][1]["outcome"], "failed");  // after restart:no

  server.on("SIZE up.bin").closeControl().times(1);
  const RunResult retried = run({"/strict", "/restart:no", "/retry:1,0", "/put:up.bin"});
  EXPECT_EQ(retried.exitCode, 0) << masked(retried);
  EXPECT_NE(masked(retried).find("Retry 1 of 1 in 0 seconds after: socket error encountered"),
            std::string::npos)
      << masked(retried);
  EXPECT_EQ(sha256(server.file("up.bin").value_or("")), sha256(read("up.bin")));
}

}  // namespace
}  // namespace pellux::test
