#include "report/run_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "portable/platform/scratch_dir.h"

namespace pellux {
namespace {

using Json = nlohmann::json;
using test::ScratchDir;

TEST(IsoUtcTime, Cases) {
  const std::vector<std::pair<std::time_t, std::string>> cases = {
      {0, "1970-01-01T00:00:00Z"},          {-1, "1969-12-31T23:59:59Z"},
      {946684799, "1999-12-31T23:59:59Z"},  {951782400, "2000-02-29T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"}, {1798000000, "2026-12-23T04:26:40Z"},
      {4102444800, "2100-01-01T00:00:00Z"},
  };
  for (const auto& [time, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(isoUtcTime(time), text);
  }
}

/// A stopped run: a list run with one entry of each kind, a failure, a command never run.
RunReport stoppedRun() {
  RunReport report;
  report.version = "0.96";
  report.platform = "linux (x86_64)";
  report.started = 1798000000;
  report.ended = 1798000042;
  report.url = "ftp://u:[password]@127.0.0.1:2121/in";
  report.exitCode = 3;
  report.end = RunEnd::CriticalFailure;
  report.directories = {{"in", true}, {"gone", false}};
  CommandRecord list{1, "get:@list.txt", {}, {}};
  list.outcome.result = CommandResult::Failed;
  list.outcome.cause = FailureCause::ServerReplyFailure;
  list.outcome.detail = 550;
  list.outcome.bytes = 300;
  list.outcome.seconds = 1.23456;
  list.entries = {
      {"a.bin", {CommandResult::Succeeded, FailureCause::NoFailure, 0, 300, 0.5, 1}},
      {"b.bin", {CommandResult::Skipped, FailureCause::NoFailure, 0, 0, 0.01, 0}},
      {"c.bin", {CommandResult::Failed, FailureCause::ServerReplyFailure, 550, 0, 0, 0}}};
  CommandRecord critical{2, "!del:x", {}, {}};
  critical.outcome.result = CommandResult::Failed;
  critical.outcome.cause = FailureCause::IncompleteTransfer;
  CommandRecord notRun{std::nullopt, "put:y", {}, {}};
  notRun.outcome.result = CommandResult::NotRun;
  report.commands = {list, critical, notRun};
  return report;
}

TEST(ReportJson, EveryFieldOfAStoppedRun) {
  const Json document = Json::parse(reportJson(stoppedRun()));
  EXPECT_EQ(document["report_format"], 1);
  EXPECT_EQ(document["program"], "pellux");
  EXPECT_EQ(document["version"], "0.96");
  EXPECT_EQ(document["started"], "2026-12-23T04:26:40Z");
  EXPECT_EQ(document["ended"], "2026-12-23T04:27:22Z");
  EXPECT_EQ(document["url"], "ftp://u:[password]@127.0.0.1:2121/in");
  EXPECT_EQ(document["exit_code"], 3);
  EXPECT_EQ(document["end"], "critical failure");
  EXPECT_EQ(document["directories"],
            Json::parse(R"([{"name":"in","entered":true},{"name":"gone","entered":false}])"));

  const Json& list = document["commands"][0];
  EXPECT_EQ(list["number"], 1);
  EXPECT_EQ(list["command"], "get:@list.txt");
  EXPECT_EQ(list["outcome"], "failed");
  EXPECT_EQ(list["cause"], 3);
  EXPECT_EQ(list["cause_text"], "FTP command failure (server response = 550)");
  EXPECT_EQ(list["detail"], 550);
  EXPECT_EQ(list["bytes"], 300);
  EXPECT_DOUBLE_EQ(list["seconds"].get<double>(), 1.235);
  ASSERT_EQ(list["entries"].size(), 3u);
  EXPECT_EQ(list["entries"][0]["entry"], "a.bin");
  EXPECT_EQ(list["entries"][0]["outcome"], "succeeded");
  EXPECT_EQ(list["entries"][0]["retries"], 1);
  EXPECT_EQ(list["entries"][0]["cause_text"], nullptr);
  EXPECT_EQ(list["entries"][1]["outcome"], "skipped");
  EXPECT_EQ(list["entries"][2]["outcome"], "failed");
  EXPECT_EQ(list["entries"][2]["detail"], 550);

  const Json& critical = document["commands"][1];
  EXPECT_EQ(critical["cause"], 20);
  EXPECT_EQ(critical["cause_text"], "incomplete transfer");
  EXPECT_FALSE(critical.contains("entries"));

  const Json& notRun = document["commands"][2];
  EXPECT_EQ(notRun["number"], nullptr);
  EXPECT_EQ(notRun["outcome"], "not run");
  EXPECT_EQ(notRun["cause"], 0);
}

TEST(ReportJson, SecondsRoundToTheMillisecondHalfAwayFromZero) {
  // The report rounds without libm; std::round at the millisecond is the reference.
  for (const double seconds : {1.23456, 0.0005, 0.0025, 2.0004999, 0.9995, -0.0015, -2.0005, 0.0,
                               86399.9994, 1e13, 1e300}) {
    SCOPED_TRACE(seconds);
    RunReport report = stoppedRun();
    report.commands[0].outcome.seconds = seconds;
    const Json document = Json::parse(reportJson(report));
    EXPECT_EQ(document["commands"][0]["seconds"].get<double>(),
              std::round(seconds * 1000.0) / 1000.0);
  }
}

TEST(ReportJson, NamesOfAnyBytesStayReadableJson) {
  RunReport report = stoppedRun();
  report.commands[0].text = "get:q\"b\\s\nc\x01t";
  report.commands[0].entries[0].entry = "latin1-\xe9.txt";
  const std::string text = reportJson(report);
  EXPECT_EQ(text.back(), '\n');
  // Control characters are escaped, never written raw.
  EXPECT_EQ(text.find('\x01'), std::string::npos);
  const Json document = Json::parse(text);
  EXPECT_EQ(document["commands"][0]["command"], "get:q\"b\\s\nc\x01t");
  EXPECT_EQ(document["commands"][0]["entries"][0]["entry"], "latin1-\xef\xbf\xbd.txt");
}

TEST(WriteReportFile, ReplacesAWholeReportAndLeavesNothingOnFailure) {
  ScratchDir dir;
  const std::string path = dir.file("report.json");
  dir.write("report.json", "an older report, longer than it will be");
  ASSERT_EQ(writeReportFile(path, stoppedRun()), 0);
  EXPECT_EQ(dir.read("report.json"), reportJson(stoppedRun()));
  EXPECT_FALSE(std::filesystem::exists(path + ".partial"));

  EXPECT_EQ(writeReportFile(dir.file("missing/report.json"), stoppedRun()), ENOENT);

  // A directory where the report should go: the rename fails, the temporary file goes.
  std::filesystem::create_directory(dir.file("taken"));
  EXPECT_NE(writeReportFile(dir.file("taken"), stoppedRun()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("taken.partial")));
}

}  // namespace
}  // namespace pellux
