// The results a script reads: the JSON report of /report, the exit codes of /strict, and
// --help and --version.
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

using Json = nlohmann::json;

/// The document's shape: every field present with its type, and the rules that tie fields
/// together (a command that never ran has no number; only a failure has a cause).
void expectReportShape(const Json& report) {
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["report_format"], 1);
  EXPECT_EQ(report["program"], "pellux");
  EXPECT_EQ(report["version"], PELLUX_PROJECT_VERSION);
  EXPECT_TRUE(report["platform"].is_string());
  const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  for (const char* field : {"started", "ended"}) {
    ASSERT_TRUE(report[field].is_string()) << field;
    EXPECT_TRUE(std::regex_match(report[field].get<std::string>(), utc)) << report[field];
  }
  EXPECT_LE(report["started"].get<std::string>(), report["ended"].get<std::string>());
  EXPECT_TRUE(report["url"].is_string());
  EXPECT_TRUE(report["exit_code"].is_number_integer());
  const std::set<std::string> ends{"completed", "critical failure", "semaphore",
                                   "connection failed", "login failed"};
  EXPECT_TRUE(ends.count(report["end"].get<std::string>())) << report["end"];
  ASSERT_TRUE(report["directories"].is_array());
  for (const Json& directory : report["directories"]) {
    EXPECT_TRUE(directory["name"].is_string());
    EXPECT_TRUE(directory["entered"].is_boolean());
  }
  ASSERT_TRUE(report["commands"].is_array());
  const std::set<std::string> outcomes{"succeeded", "failed", "skipped", "not run"};
  auto checkRecord = [&](const Json& record) {
    const std::string outcome = record["outcome"].get<std::string>();
    EXPECT_TRUE(outcomes.count(outcome)) << outcome;
    EXPECT_TRUE(record["cause"].is_number_integer());
    EXPECT_EQ(record["cause_text"].is_string(), outcome == "failed") << record;
    EXPECT_EQ(record["cause"] != 0, outcome == "failed") << record;
    EXPECT_TRUE(record["detail"].is_number_integer());
    EXPECT_TRUE(record["bytes"].is_number_unsigned());
    EXPECT_TRUE(record["seconds"].is_number());
    EXPECT_TRUE(record["retries"].is_number_unsigned());
  };
  for (const Json& command : report["commands"]) {
    EXPECT_TRUE(command["command"].is_string());
    EXPECT_EQ(command["number"].is_null(), command["outcome"] == "not run") << command;
    if (!command["number"].is_null()) {
      EXPECT_TRUE(command["number"].is_number_unsigned());
    }
    checkRecord(command);
    if (command.contains("entries")) {
      for (const Json& entry : command["entries"]) {
        EXPECT_TRUE(entry["entry"].is_string());
        checkRecord(entry);
      }
    }
  }
}

/// Runs against the scripted server, with the URL's directories at hand.
class ReportRun : public FaultRun {
 protected:
  RunResult run(const std::vector<std::string>& arguments, Environment environment = {}) {
    return runPellux(arguments, std::move(environment));
  }
  std::string url(const std::string& directories = "") const {
    return server.url("u", "p", directories);
  }
  std::string displayUrl(const std::string& directories = "") const {
    return "ftp://u:[password]@127.0.0.1:" + std::to_string(server.port()) + "/" + directories;
  }
  std::string path(const std::string& name) const { return FaultRun::path(name).string(); }
};

class ReportTest : public ReportRun {
 protected:
  Json report(const std::string& name = "report.json") const {
    const std::string text = read(name);
    EXPECT_FALSE(text.empty()) << "no report written";
    return Json::parse(text, nullptr, /*allow_exceptions=*/false);
  }
  /// The commands' text and outcome, in order.
  static std::vector<std::pair<std::string, std::string>> outcomes(const Json& report) {
    std::vector<std::pair<std::string, std::string>> list;
    for (const Json& command : report["commands"])
      list.emplace_back(command["command"], command["outcome"]);
    return list;
  }
  using Outcomes = std::vector<std::pair<std::string, std::string>>;
};

TEST_F(ReportTest, ACompletedRunRecordsEveryCommandWithItsBytesAndCause) {
  server.setFile("data.bin", std::string(5000, 'x'));
  server.setDirectory("in");
  const RunResult result = run({url("in/absent"), "/cdelay:0", "/report:report.json",
                                "/get:/data.bin=data.bin", "/get:missing.txt", "/type:a"});
  EXPECT_EQ(result.exitCode, 0);
  const Json document = report();
  expectReportShape(document);
  EXPECT_EQ(document["end"], "completed");
  EXPECT_EQ(document["exit_code"], 0);
  EXPECT_EQ(document["url"], displayUrl("in/absent"));
  EXPECT_EQ(document["directories"],
            Json::parse(R"([{"name":"in","entered":true},{"name":"absent","entered":false}])"));
  EXPECT_EQ(outcomes(document), (Outcomes{{"get:/data.bin=data.bin", "succeeded"},
                                          {"get:missing.txt", "failed"},
                                          {"type:ASCII", "succeeded"}}));
  const Json& commands = document["commands"];
  EXPECT_EQ(commands[0]["number"], 1);
  EXPECT_EQ(commands[0]["bytes"], 5000);
  EXPECT_EQ(commands[1]["cause"], 3);
  EXPECT_EQ(commands[1]["detail"], 550);
  EXPECT_EQ(commands[1]["cause_text"], "FTP command failure (server response = 550)");
  EXPECT_EQ(commands[2]["number"], 3);
  EXPECT_FALSE(fs::exists(path("report.json.partial")));
}

TEST_F(ReportTest, SkippedTransfersAndListEntriesHaveTheirOwnRecords) {
  server.setFile("same.txt", "12345\n");
  server.setFile("new.txt", "fresh\n");
  write("same.txt", "abcde\n");
  write("list.txt", "same.txt\nnew.txt\nmissing.txt\n");
  const RunResult result = run(
      {url(), "/cdelay:0", "/report:report.json", "/update:y", "/get:same.txt", "/get:@list.txt"});
  EXPECT_EQ(result.exitCode, 0);
  const Json document = report();
  expectReportShape(document);
  EXPECT_EQ(outcomes(document), (Outcomes{{"update:yes", "succeeded"},
                                          {"get:same.txt", "skipped"},
                                          {"get:@list.txt", "failed"}}));
  const Json& entries = document["commands"][2]["entries"];
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["entry"], "same.txt");
  EXPECT_EQ(entries[0]["outcome"], "skipped");
  EXPECT_EQ(entries[1]["outcome"], "succeeded");
  EXPECT_EQ(entries[1]["bytes"], 6);
  EXPECT_EQ(entries[2]["outcome"], "failed");
  EXPECT_EQ(entries[2]["detail"], 550);
  EXPECT_EQ(document["commands"][2]["bytes"], 6);
}

TEST_F(ReportTest, ACriticalStopMarksTheRestNotRun) {
  const RunResult result = run({url(), "/cdelay:0", "/report:report.json", "/type:a",
                                "/!get:missing.txt", "/type:b", "/put:x"});
  EXPECT_EQ(result.exitCode, 3);
  const Json document = report();
  expectReportShape(document);
  EXPECT_EQ(document["end"], "critical failure");
  EXPECT_EQ(document["exit_code"], 3);
  EXPECT_EQ(outcomes(document), (Outcomes{{"type:ASCII", "succeeded"},
                                          {"!get:missing.txt", "failed"},
                                          {"type:binary", "not run"},
                                          {"put:x", "not run"}}));
}

TEST_F(ReportTest, AFailedLoginOrConnectionRunsNothing) {
  server.on("PASS p").reply("530 Login incorrect.\r\n");
  RunResult result = run({url(), "/cdelay:0", "/report:report.json", "/type:a"});
  EXPECT_EQ(result.exitCode, 1);
  Json document = report();
  expectReportShape(document);
  EXPECT_EQ(document["end"], "login failed");
  EXPECT_EQ(document["exit_code"], 1);
  EXPECT_EQ(outcomes(document), (Outcomes{{"type:ASCII", "not run"}}));

  const std::string closedPort = std::to_string(server.port());
  server.stop();
  result = run(
      {"ftp://u:p@127.0.0.1:" + closedPort + "/", "/ctimeout:5", "/report:report.json", "/type:a"});
  EXPECT_EQ(result.exitCode, 1);
  document = report();
  expectReportShape(document);
  EXPECT_EQ(document["end"], "connection failed");
}

TEST_F(ReportTest, AReportThatCannotBeWrittenIsSaidAndChangesNothingElse) {
  const std::vector<std::string> batch{url(), "/cdelay:0", "/type:a", "/get:missing.txt"};
  const RunResult plain = run(batch);
  std::vector<std::string> withReport = batch;
  const std::string bad = path("no-such-dir") + "/report.json";
  withReport.push_back("/report:" + bad);
  const RunResult result = run(withReport);
  EXPECT_EQ(result.exitCode, plain.exitCode);
  // The error comes as a block just before the last line break.
  const std::string expected = plain.output.substr(0, plain.output.size() - 1) +
                               "\nError writing report file " + bad +
                               ": No such file or directory\n\n";
  EXPECT_EQ(result.output, expected);
  EXPECT_FALSE(fs::exists(bad + ".partial"));
}

TEST_F(ReportTest, TheEnvironmentNamesTheReportAndTheOptionWins) {
  RunResult result = run({url(), "/cdelay:0", "/type:a"}, {{"PELLUX_REPORT", "env.json"}});
  EXPECT_EQ(result.exitCode, 0);
  expectReportShape(report("env.json"));
  result =
      run({url(), "/cdelay:0", "/type:a", "/report:option.json"}, {{"PELLUX_REPORT", "env2.json"}});
  EXPECT_TRUE(fs::exists(path("option.json")));
  EXPECT_FALSE(fs::exists(path("env2.json")));
}

struct StrictCase {
  std::string name;
  std::vector<std::string> arguments;  ///< after the URL
  std::vector<std::pair<std::string, std::string>> environment;
  int exitCode;
};

TEST_F(ReportRun, StrictExitCodes) {
  server.setDirectory("in");
  write("bad.cmd", "type:a\nnot-a-command\n");
  write("semaphore", "");
  const std::vector<StrictCase> cases = {
      {"all succeed", {"/strict", "/type:a"}, {}, 0},
      {"a failure without strict", {"/get:missing.txt"}, {}, 0},
      {"a failure with strict", {"/strict", "/get:missing.txt", "/type:a"}, {}, 4},
      {"strict from the environment", {"/get:missing.txt"}, {{"PELLUX_STRICT", ""}}, 4},
      {"a rejected command-file line", {"/strict", "/cmd:bad.cmd"}, {}, 4},
      {"a critical failure", {"/strict", "/!get:missing.txt"}, {}, 3},
      {"a semaphore stop", {"/strict", "/ifxq:semaphore", "/type:a"}, {}, 0},
      {"a failure before the semaphore", {"/strict", "/get:missing.txt", "/ifxq:semaphore"}, {}, 4},
  };
  for (const StrictCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{url(), "/cdelay:0"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(run(arguments, c.environment).exitCode, c.exitCode);
  }
  SCOPED_TRACE("a URL directory that cannot be entered");
  EXPECT_EQ(run({url("in/absent"), "/cdelay:0", "/strict", "/type:a"}).exitCode, 4);
  EXPECT_EQ(run({url("in/absent"), "/cdelay:0", "/type:a"}).exitCode, 0);
}

TEST_F(ReportRun, HelpIsTheUsageTextAndMoreWithExitZero) {
  const RunResult usage = run({});
  ASSERT_EQ(usage.exitCode, 1);
  const std::string more =
      "Addresses and data connections:\n"
      "\n"
      "ipv4 - connect over IPv4 only\n"
      "ipv6 - connect over IPv6 only (of ipv4 and ipv6 the last one given wins)\n"
      "epsv:<y[es]|n[o]> - EPSV and EPRT on IPv4 too; IPv6 always (default=no)\n"
      "pipeline:<y[es]|n[o]> - send a transfer's queries without waiting for each\n"
      "    reply (default=no)\n"
      "parallel:<n> - get and put lists over up to n sessions at once, 1 to 16; the\n"
      "    output keeps the list's order (default=1)\n"
      "limit:<rate> - bytes per second for all data connections together, both\n"
      "    directions, listings and parallel sessions included; k, m or g for KiB, MiB\n"
      "    or GiB (default=0, no limit)\n"
      "\n"
      "FTP over TLS:\n"
      "\n"
      "ftpes://<URL> - explicit TLS: AUTH TLS after the greeting (default port 21)\n"
      "ftps://<URL> - implicit TLS: TLS from the first byte (default port 990)\n"
      "cacert:<filename> - trust the certificates in this PEM file instead of the\n"
      "    system's trust store\n"
      "certsha256:<hex> - accept exactly the certificate with this SHA-256 fingerprint\n"
      "tlsverify:<y[es]|n[o]> - if no, accept any certificate (default=yes)\n"
      "\n"
      "Unattended runs:\n"
      "\n"
      "retry:<count>[,<seconds>] - try a command that failed for a transient reason\n"
      "    (connection lost, time-out, reply 421, 425 or 426) again up to count times\n"
      "    (default=0), waiting seconds (default=5) first, doubling to at most 8 times\n"
      "report:<filename> - write a JSON report of the run to filename at its end\n"
      "strict - exit with 4 when the run ended but a command or directory failed\n"
      "verify:<y[es]|n[o]> - compare each binary transfer with the hash the server\n"
      "    computes of its copy (HASH, XSHA512 ... XCRC), where it offers one\n"
      "    (default=no)\n"
      "netrc[:<filename>] - for a URL without password, take login, password and\n"
      "    account from the entry for the host in filename (default=~/.netrc); refused\n"
      "    when group or others may read a file holding a password\n"
      "atomic:<y[es]|n[o]> - get and put write to .<name>.pellux-part and rename it\n"
      "    onto the name when the file is complete (default=no)\n"
      "\n"
      "Exit codes: 0 completed; 1 usage error, connection or login failure; 2 user\n"
      "abort; 3 stopped by a critical failure; 4 completed with failures (strict).\n"
      "\n";
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--help"}, {url(), "/get:x", "--help"}, {"/nonsense", "--help"}}) {
    const RunResult help = run(arguments);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output, usage.output + more);
  }
  // The short forms stay unknown commands, as before.
  const RunResult h = run({url(), "/h"});
  EXPECT_EQ(h.exitCode, 1);
  EXPECT_EQ(server.connectionsAccepted(), 0);
}

TEST_F(ReportRun, VersionNamesTheReleaseThePlatformAndTheTlsLibrary) {
  const std::string expected = std::string("pellux ") + PELLUX_PROJECT_VERSION +
                               "\nPlatform: linux (" + PELLUX_SYSTEM_PROCESSOR +
                               ")\nTLS library: " + PELLUX_TLS_LIBRARY_NAME + "\n";
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"--version"}, {url(), "/get:x", "--version"}}) {
    const RunResult version = run(arguments);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, expected);
  }
  EXPECT_EQ(server.connectionsAccepted(), 0);
}

}  // namespace
}  // namespace pellux::test
