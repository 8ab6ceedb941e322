// A get or put list that a lost control connection stops before its end, without /retry:
// the run says how many entries it did not try, on the console and in the log, and the report
// gives each of them a record marked not run, over one session and several.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pellux_run.h"
#include "support/scripted_ftp_server.h"

namespace pellux::test {
namespace {

constexpr int kFiles = 6;

std::string fileName(int i) { return "f" + std::to_string(i) + ".bin"; }

class ListNotTried : public PelluxRun {
 protected:
  void SetUp() override {
    PelluxRun::SetUp();
    std::string list = "# the files\n";
    for (int i = 0; i < kFiles; ++i) {
      server.setFile(fileName(i), randomBytes(3000 + i, i));
      write(fileName(i), randomBytes(3000 + i, i));
      list += fileName(i) + "\n\n";
    }
    write("list", list);
  }
  nlohmann::json report() const {
    return nlohmann::json::parse(read("report.json"), nullptr, false);
  }

  ScriptedFtpServer server{{.concurrentSessions = true}};
};

TEST_F(ListNotTried, AListStoppedByALostConnectionCountsAndReportsTheEntriesLeft) {
  struct Case {
    std::string name;
    std::string command;
    std::string cut;          ///< the command the server closes the control connection at
    std::string before = "";  ///< the line before the count, after the failed PASV and PORT
  };
  const std::vector<Case> cases = {
      {"a get list", "/get:@list", "RETR " + fileName(2)},
      {"a put list", "/put:@list", "STOR " + fileName(2)},
      {"a pipelined get list", "/get:@list", "RETR " + fileName(2),
       "Commands sent ahead were not answered in turn; waiting for each reply from now on.\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    server.on(row.cut).closeControl().times(1);
    std::vector<std::string> arguments{server.url(), "/ilog:session.log", "/report:report.json",
                                       "/tmstamp:n", row.command};
    if (row.name.find("pipelined") != std::string::npos) {
      arguments.insert(arguments.end() - 1, "/pipeline:y");
    }
    const RunResult result = runPellux(arguments);
    const std::string console = maskRun(result.output, server.port());
    // The entry cut fails, the next finds no connection for its data and stops the list: the
    // two after it were not tried.
    const std::string stopped = "List stopped: 2 of 6 files not tried.\n";
    EXPECT_NE(
        console.find("Sending data connection information... Failed\n" + row.before + stopped),
        std::string::npos)
        << console;
    EXPECT_EQ(console.find("files total;"), std::string::npos) << console;
    EXPECT_NE(read("session.log").find("\n" + stopped + kLogSeparator), std::string::npos)
        << read("session.log");
    const nlohmann::json entries = report()["commands"].back()["entries"];
    ASSERT_EQ(entries.size(), 6u) << entries.dump();
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(entries[i]["entry"], fileName(i));
      EXPECT_EQ(entries[i]["outcome"], i < 2 ? "succeeded" : i < 4 ? "failed" : "not run") << i;
    }
    EXPECT_EQ(entries[5]["bytes"], 0);
    EXPECT_EQ(entries[5]["cause"], 0);
  }
}

TEST_F(ListNotTried, OverSeveralSessionsTheEntriesAfterTheStoppingOneCountAsNotTried) {
  // The session that takes the third entry loses its control connection at the entry's SIZE:
  // its data connection cannot be made, which stops the list, and what another session took
  // after it is not written, as over one session.
  for (const std::string sessions : {"1", "3"}) {
    SCOPED_TRACE(sessions);
    const int before = server.connectionsAccepted();
    server.on("SIZE " + fileName(2)).closeControl().times(1);
    const RunResult result = runPellux(
        {server.url(), "/report:report.json", "/tmstamp:n", "/parallel:" + sessions, "/get:@list"});
    EXPECT_EQ(server.connectionsAccepted() - before, std::stoi(sessions));
    const std::string console = maskRun(result.output, server.port());
    EXPECT_NE(console.find("List stopped: 3 of 6 files not tried.\n"), std::string::npos)
        << console;
    const nlohmann::json entries = report()["commands"].back()["entries"];
    ASSERT_EQ(entries.size(), 6u) << entries.dump();
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(entries[i]["outcome"], i < 2 ? "succeeded" : i < 3 ? "failed" : "not run") << i;
    }
  }
}

}  // namespace
}  // namespace pellux::test
