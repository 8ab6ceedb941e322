// List runs over several sessions against the scripted server serving its sessions at once:
// a data connection that fails in the middle of the list, and retries and report records per
// entry, each compared with the same batch over one session.
#include <chrono>
#include <csignal>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pellux_run.h"
#include "support/process.h"
#include "support/scripted_ftp_server.h"

namespace pellux::test {
namespace {

constexpr int kFiles = 12;

std::string fileName(int i) { return "f" + std::to_string(i) + ".bin"; }

class ParallelScripted : public PelluxRun {
 protected:
  void SetUp() override {
    PelluxRun::SetUp();
    ASSERT_TRUE(server.start());
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
      // Sizes that make the sessions finish out of list order.
      server.setFile(fileName(i), randomBytes(i % 3 == 0 ? 300000 : 2000 + i, i));
      list += fileName(i) + "\n";
    }
    write("files.lst", list);
  }

  struct Outcome {
    int exitCode;
    std::string console;
    std::string log;
    std::string failureFile;
    int sessions;  ///< control connections the run made
  };
  Outcome runWith(std::vector<std::string> batch, const std::string& sessions) {
    for (int i = 0; i < kFiles; ++i) fs::remove(path(fileName(i)));
    for (const std::string name : {"session.log", "rest.cmd", "report.json"})
      fs::remove(path(name));
    const int before = server.connectionsAccepted();
    batch.insert(batch.begin(),
                 {server.url(), "/ilog:session.log", "/tmstamp:n", "/parallel:" + sessions});
    const RunResult result = runPellux(batch);
    return {result.exitCode, maskRun(result.output, server.port()),
            maskRun(read("session.log"), server.port()), read("rest.cmd"),
            server.connectionsAccepted() - before};
  }
  void expectDownloaded(int from, int to) {
    for (int i = from; i < to; ++i) EXPECT_EQ(read(fileName(i)), *server.file(fileName(i))) << i;
  }

  ScriptedFtpServer server{{.startListening = false, .concurrentSessions = true}};
};

/// Refuses the data connection of the PASV after the first `after` ones, and its fallback. The
/// refusal comes late, so that other sessions finish entries after it in the meantime.
void refuseOneDataConnection(ScriptedFtpServer& server, int after) {
  server.on("PASV")
      .reply("425 Cannot open data connection.\r\n")
      .delay(std::chrono::milliseconds(500))
      .after(after)
      .times(1);
  server.on("PORT*").reply("500 PORT not understood.\r\n").times(1);
}

TEST_F(ParallelScripted, ADataConnectionThatFailsStopsTheListAsInOneSession) {
  const std::vector<std::string> batch{"/cmdfail:rest.cmd", "/!get:@files.lst", "/put:x.bin"};
  refuseOneDataConnection(server, 5);
  const Outcome parallel = runWith(batch, "4");
  EXPECT_EQ(parallel.sessions, 4);
  // The entries before the failed one came whole, in list order; whichever entry took the
  // refused connection, nothing after it shows.
  const int failedAt = occurrences(parallel.console, "Downloading binary file");
  ASSERT_LT(failedAt, kFiles) << parallel.console;
  expectDownloaded(0, failedAt);
  // Entries after it did run, but nothing of them shows.
  int doneAfter = 0;
  for (int i = failedAt + 1; i < kFiles; ++i) doneAfter += fs::exists(path(fileName(i))) ? 1 : 0;
  EXPECT_GT(doneAfter, 0);
  EXPECT_EQ(occurrences(parallel.console, "Sending data connection information... Failed"), 1);
  EXPECT_EQ(parallel.console.find(" files total;"), std::string::npos);

  // One session with the same entry failing: the same console, log and failure file.
  refuseOneDataConnection(server, failedAt);
  const Outcome alone = runWith(batch, "1");
  EXPECT_EQ(alone.sessions, 1);
  EXPECT_EQ(occurrences(alone.console, "Downloading binary file"), failedAt);
  EXPECT_EQ(parallel.exitCode, 3);
  EXPECT_EQ(parallel.exitCode, alone.exitCode);
  EXPECT_EQ(parallel.console, alone.console);
  EXPECT_EQ(parallel.log, alone.log);
  EXPECT_NE(alone.failureFile.find("!get:@files.lst\nput:x.bin\n"), std::string::npos)
      << alone.failureFile;
  EXPECT_EQ(parallel.failureFile, alone.failureFile);
}

/// The report without its times, which differ from run to run.
nlohmann::json untimed(nlohmann::json report) {
  for (auto& command : report["commands"]) {
    command.erase("seconds");
    for (auto& entry : command["entries"]) entry.erase("seconds");
  }
  return report["commands"];
}

TEST_F(ParallelScripted, RetriesAndReportRecordsPerEntryInListOrder) {
  write("files.lst", read("files.lst") + "missing.bin\n");
  const auto cutTwoDownloads = [&] {
    server.on("RETR f4.bin").cutDataAfter(1000).finalReply("426 Transfer aborted.\r\n").times(1);
    server.on("RETR f7.bin").reply("421 Service closing.\r\n").closeControl().times(1);
  };
  const std::vector<std::string> batch{"/retry:2,0", "/report:report.json", "/get:@files.lst"};
  cutTwoDownloads();
  const Outcome parallel = runWith(batch, "3");
  const nlohmann::json parallelReport = untimed(nlohmann::json::parse(read("report.json")));
  cutTwoDownloads();
  const Outcome alone = runWith(batch, "1");
  const nlohmann::json aloneReport = untimed(nlohmann::json::parse(read("report.json")));

  expectDownloaded(0, kFiles);
  // The run's session, two more, and the one the 421 made again.
  EXPECT_EQ(parallel.sessions, 4);
  EXPECT_EQ(parallel.exitCode, alone.exitCode);
  EXPECT_EQ(parallel.console, alone.console);
  EXPECT_EQ(parallel.log, alone.log);
  EXPECT_EQ(parallelReport, aloneReport);
  // After the tmstamp command of the batch.
  const nlohmann::json& entries = aloneReport[1]["entries"];
  ASSERT_EQ(entries.size(), kFiles + 1) << aloneReport;
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(entries[i]["entry"], fileName(i));
    EXPECT_EQ(entries[i]["outcome"], "succeeded");
    EXPECT_EQ(entries[i]["retries"], i == 4 || i == 7 ? 1 : 0) << i;
  }
  EXPECT_EQ(entries[kFiles]["outcome"], "failed");
  EXPECT_EQ(occurrences(alone.console, "Retry 1 of 2 in 0 seconds after: "), 2);
  EXPECT_NE(alone.console.find("13 files total; 12 successful; 1 failed."), std::string::npos);
}

TEST_F(ParallelScripted, AnInterruptLeavesEachPartialFileAPrefixThatARestartCompletes) {
  constexpr int kBig = 4;
  std::string list;
  for (int i = 0; i < kBig; ++i) {
    const std::string content = randomBytes(1024 * 1024, 60 + i);
    server.setFile(fileName(i), content);
    // About 1.6 s of data each, in 16 KiB pieces: all four run when the signal comes.
    server.on("RETR " + fileName(i))
        .sendDataSlowly(content, 16384, std::chrono::milliseconds(25))
        .times(1);
    list += fileName(i) + "\n";
  }
  write("big.lst", list);
  std::unique_ptr<ChildProcess> child = startPellux({server.url(), "/parallel:4", "/get:@big.lst"});
  EXPECT_TRUE(waitUntil(
      [&] {
        for (int i = 0; i < kBig; ++i) {
          std::error_code error;
          if (fs::file_size(path(fileName(i)), error) == 0 || error) return false;
        }
        return true;
      },
      std::chrono::seconds(20)))
      << child->output();
  EXPECT_TRUE(child->sendSignal(SIGINT));
  const RunResult interrupted = child->finish();
  EXPECT_EQ(interrupted.exitCode, 2);
  EXPECT_NE(interrupted.output.find("\n\nUser abort.\n\n"), std::string::npos);
  for (int i = 0; i < kBig; ++i) {
    const std::string partial = read(fileName(i));
    const std::string whole = *server.file(fileName(i));
    EXPECT_LT(partial.size(), whole.size()) << i;
    EXPECT_EQ(partial, whole.substr(0, partial.size())) << i;
  }
  const RunResult resumed = runPellux({server.url(), "/parallel:4", "/get:@big.lst"});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.output;
  expectDownloaded(0, kBig);
}

}  // namespace
}  // namespace pellux::test
