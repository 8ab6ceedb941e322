// List runs over several sessions against vsftpd: the console, the log, the failure file and
// the files are those of the same batch over one session; a server that takes fewer sessions
// leaves the run to those it took.
#include <map>
#include <string>
#include <vector>

#include "vsftpd_run.h"

namespace pellux::test {
namespace {

constexpr int kFiles = 20;
/// The list entry whose remote file does not exist.
constexpr int kMissingAt = 9;

std::string name(const std::string& prefix, int i) { return prefix + std::to_string(i) + ".bin"; }

/// Sizes from empty to several status blocks and a megabyte, so that the sessions finish their
/// entries out of list order.
std::size_t sizeOf(int i) { return i % 5 == 0 ? 1048577 + i : static_cast<std::size_t>(i) * 3001; }

/// The vsftpd log's control connections.
int connectionsIn(const std::string& log) {
  int count = 0;
  for (std::size_t at = log.find("CONNECT: Client"); at != std::string::npos;
       at = log.find("CONNECT: Client", at + 1)) {
    ++count;
  }
  return count;
}

class ParallelVsftpd : public VsftpdRun {
 protected:
  /// Remote r<i>.bin and local l<i>.bin; down.lst names the remote ones with a missing file
  /// in the middle, up.lst the local ones.
  void prepare() {
    std::string downloads;
    std::string uploads;
    for (int i = 0; i < kFiles; ++i) {
      if (i == kMissingAt) downloads += "missing.bin\n";
      writeFile(remote(name("r", i)), randomBytes(sizeOf(i), static_cast<unsigned>(i)));
      write(name("l", i), randomBytes(sizeOf(i), static_cast<unsigned>(i + 100)));
      downloads += name("r", i) + "\n";
      uploads += name("l", i) + "=" + name("u", i) + "\n";
    }
    write("down.lst", downloads);
    write("up.lst", uploads);
  }
  /// No file downloaded or uploaded yet, no log, no failure file.
  void resetFiles() {
    for (int i = 0; i < kFiles; ++i) {
      fs::remove(path(name("r", i)));
      fs::remove(remote(name("u", i)));
    }
    fs::remove(path("session.log"));
    fs::remove(path("rest.cmd"));
  }
  void expectFilesArrived(bool uploads) {
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(read(name("r", i)), readFile(remote(name("r", i)))) << i;
      if (uploads) {
        EXPECT_EQ(readFile(remote(name("u", i))), read(name("l", i))) << i;
      }
    }
  }

  struct Outcome {
    int exitCode;
    std::string console;
    std::string log;
    std::string failureFile;
  };
  Outcome runWith(std::vector<std::string> batch, const std::string& sessions) {
    resetFiles();
    batch.insert(batch.begin(), {url(), "/ilog:session.log", "/parallel:" + sessions});
    const RunResult result = runPellux(batch);
    return {result.exitCode, masked(result), maskRun(read("session.log"), server->port()),
            read("rest.cmd")};
  }
};

TEST_F(ParallelVsftpd, TheSameOutputLogAndFilesAsOneSession) {
  prepare();
  struct Case {
    std::vector<std::string> batch;
    int listRuns;  ///< each one with its three further sessions
    bool uploads;
  };
  const std::vector<Case> cases{
      // A failed entry in the middle: the list goes on, and so does the batch.
      {{"/get:@down.lst", "/put:@up.lst"}, 2, true},
      // The same entry failing a critical command: the run stops there.
      {{"/cmdfail:rest.cmd", "/!get:@down.lst", "/put:@up.lst"}, 1, false},
      // The second download skips every file it has.
      {{"/get:@down.lst", "/update:y", "/get:@down.lst"}, 2, false},
  };
  for (const auto& [batch, listRuns, uploads] : cases) {
    SCOPED_TRACE(batch[batch.size() - 2] + " " + batch.back());
    const Outcome alone = runWith(batch, "1");
    const int connectionsBefore = connectionsIn(server->log());
    const Outcome parallel = runWith(batch, "4");
    EXPECT_EQ(connectionsIn(server->log()) - connectionsBefore, 1 + 3 * listRuns);
    EXPECT_EQ(parallel.exitCode, alone.exitCode);
    EXPECT_EQ(parallel.console, alone.console);
    EXPECT_EQ(parallel.log, alone.log);
    EXPECT_EQ(parallel.failureFile, alone.failureFile);
    expectFilesArrived(uploads);
  }
}

class ParallelVsftpdTwoSessions : public ParallelVsftpd {
 protected:
  std::vector<std::string> extraConfig() const override { return {"max_per_ip=2"}; }
};

TEST_F(ParallelVsftpdTwoSessions, GoesOnWithTheSessionsTheServerTook) {
  prepare();
  const Outcome outcome = runWith({"/get:@down.lst"}, "4");
  EXPECT_EQ(outcome.exitCode, 0);
  expectFilesArrived(false);
  const std::string heading = "Reading files to download from \"down.lst\":\n";
  const std::string notice = "Going on with 2 of 4 sessions: the others could not log in.\n";
  // Told once, before the first entry's lines.
  EXPECT_NE(outcome.console.find(heading + notice + "Retrieving file size"), std::string::npos)
      << outcome.console;
  EXPECT_EQ(outcome.console.find(notice), outcome.console.rfind(notice));
  EXPECT_NE(outcome.log.find("\"get:@down.lst\"\n[*] - " + notice), std::string::npos)
      << outcome.log;
  EXPECT_EQ(outcome.log.find(notice), outcome.log.rfind(notice));
  // In list order, however the two sessions finished them.
  std::size_t previous = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::size_t at = outcome.console.find("\"" + name("r", i) + "\" from server.");
    ASSERT_NE(at, std::string::npos) << i;
    EXPECT_GT(at, previous) << i;
    previous = at;
  }
  EXPECT_NE(outcome.console.find("21 files total; 20 successful; 1 failed.\n"), std::string::npos);
}

}  // namespace
}  // namespace pellux::test
