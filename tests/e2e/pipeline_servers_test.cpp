// The pipeline switch against real servers (vsftpd, pyftpdlib): the same batches with and
// without it print the same console and leave the same files on both sides.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_socket.h"
#include "vsftpd_run.h"

namespace pellux::test {
namespace {

using namespace std::chrono_literals;

const Environment kPipelined{{"PELLUX_PIPELINE", ""}};

/// Sizes around the block and buffer sizes, an empty file among them.
const std::vector<std::size_t> kSizes{0, 1, 4096, 10240, 10241, 100000, 1048577};

std::map<std::string, std::string> contentsOf(const fs::path& directory,
                                              const std::string& prefix) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) files[name] = readFile(entry.path());
  }
  return files;
}

/// What the batches below need on both sides: remote files r<n>.bin, local files l<n>.bin, and
/// the lists naming them (with one remote name that does not exist).
void prepareFiles(const fs::path& remote, const fs::path& local) {
  std::string downloads;
  std::string uploads;
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    const std::string n = std::to_string(i);
    writeFile(remote / ("r" + n + ".bin"), randomBytes(kSizes[i], static_cast<unsigned>(i)));
    writeFile(local / ("l" + n + ".bin"), randomBytes(kSizes[i], static_cast<unsigned>(i + 50)));
    downloads += "r" + n + ".bin\n";
    uploads += "l" + n + ".bin=u" + n + ".bin\n";
  }
  writeFile(local / "down.lst", downloads + "missing.bin\n");
  writeFile(local / "up.lst", uploads);
}

/// The batches each server gets, first without and then with the switch: downloads, a second
/// download that skips the files it has, uploads, and a resumed download of a cut file.
struct Comparison {
  fs::path remote;
  fs::path local;
  std::function<RunResult(std::vector<std::string>, Environment)> run;
  std::function<std::string(const RunResult&)> masked;

  void expectSameWithTheSwitch() const {
    const std::vector<std::vector<std::string>> batches{
        {"/get:@down.lst"},
        {"/update:y", "/get:@down.lst"},
        {"/put:@up.lst"},
        {"/get:r5.bin"},
    };
    std::vector<std::string> consoles;
    for (const bool pipelined : {false, true}) {
      SCOPED_TRACE(pipelined ? "with the switch" : "without it");
      // Each pair of runs starts from the same files: none downloaded, none uploaded.
      for (const auto& [name, content] : contentsOf(local, "r")) fs::remove(local / name);
      for (const auto& [name, content] : contentsOf(remote, "u")) fs::remove(remote / name);
      std::string console;
      for (const auto& batch : batches) {
        if (batch.front() == "/get:r5.bin") {
          // A partial file to resume, a little more than its first half.
          const std::string whole = readFile(remote / "r5.bin");
          writeFile(local / "r5.bin", whole.substr(0, whole.size() / 2 + 7));
        }
        std::vector<std::string> arguments{"/cdelay:0"};
        arguments.insert(arguments.end(), batch.begin(), batch.end());
        const RunResult result = run(arguments, pipelined ? kPipelined : Environment{});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        console += masked(result);
      }
      EXPECT_EQ(contentsOf(local, "r"), contentsOf(remote, "r"));
      std::map<std::string, std::string> uploaded;
      for (const auto& [name, content] : contentsOf(local, "l")) {
        uploaded["u" + name.substr(1)] = content;
      }
      EXPECT_EQ(contentsOf(remote, "u"), uploaded);
      consoles.push_back(console);
    }
    EXPECT_EQ(consoles[1], consoles[0]);
    EXPECT_NE(consoles[0].find("Skipping same-sized file: \"r6.bin\""), std::string::npos)
        << consoles[0];
    EXPECT_NE(consoles[0].find("Setting restart marker... Done"), std::string::npos);
  }
};

class PipelineVsftpd : public VsftpdRun {};

TEST_F(PipelineVsftpd, TheSameConsoleAndFilesAsWithoutTheSwitch) {
  prepareFiles(server->root(), directory());
  Comparison{fs::path(server->root()), directory(),
             [&](std::vector<std::string> arguments, Environment environment) {
               arguments.insert(arguments.begin(), url());
               return runPellux(arguments, environment);
             },
             [&](const RunResult& result) { return masked(result); }}
      .expectSameWithTheSwitch();
}

/// pyftpdlib serving a directory of its own, anonymous with write access; stopped by its id.
class PipelinePyftpdlib : public PelluxRun {
 protected:
  void SetUp() override {
    PelluxRun::SetUp();
    fs::create_directory(root());
    port_ = freeLocalPort();
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p",
                                 std::to_string(port_), "-d", root().string(), "-w"},
        RunOptions{.keepStdinOpen = true, .timeout = 120s});
    ASSERT_TRUE(server_->started());
    const std::atomic<bool> stop{false};
    ASSERT_TRUE(waitUntil(
        [&] {
          return connectWithin({"127.0.0.1", port_}, 200ms, stop).valid();
        },
        10s))
        << "pyftpdlib did not start (the test command installs python3-pyftpdlib)";
  }
  void TearDown() override {
    if (server_) {
      server_->sendSignal(SIGTERM);
      server_->finish();
    }
    PelluxRun::TearDown();
  }
  fs::path root() const { return path("served"); }
  std::string url() const { return "ftp://127.0.0.1:" + std::to_string(port_) + "/"; }

  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> server_;
};

TEST_F(PipelinePyftpdlib, TheSameConsoleAndFilesAsWithoutTheSwitch) {
  prepareFiles(root(), directory());
  Comparison{root(), directory(),
             [&](std::vector<std::string> arguments, Environment environment) {
               arguments.insert(arguments.begin(), url());
               return runPellux(arguments, environment);
             },
             [&](const RunResult& result) { return maskRun(result.output, port_); }}
      .expectSameWithTheSwitch();
}

}  // namespace
}  // namespace pellux::test
