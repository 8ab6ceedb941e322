// What a failed command is said to have failed with, and whether it is tried again: the console,
// the log, the report's command and entry records name the same failure, a connection lost under
// a command is found lost by the command after it, and /retry repeats only what is safe to.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

int count(const Lines& dialogue, const std::string& line) {
  return static_cast<int>(std::count(dialogue.begin(), dialogue.end(), line));
}

/// Every "error code = N" of the text; a stale error number shows as one that belongs to
/// nothing the server did.
std::vector<std::string> errorCodes(const std::string& text) {
  static const std::regex code("error code = ([0-9]+)");
  std::vector<std::string> codes;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), code); it != std::sregex_iterator();
       ++it) {
    codes.push_back((*it)[1]);
  }
  return codes;
}

class Judgement : public FaultRun {
 protected:
  nlohmann::json report() const {
    return nlohmann::json::parse(readFile(path("report.json")), nullptr, false);
  }
};

// ---- The faults one by one ----------------------------------------------------------------------

TEST_F(Judgement, AnMkdWhoseReplyNeverCameIsSentAgainAndNamedAsTheClosedConnection) {
  server.on("MKD newdir").closeControl().times(1);
  const RunResult result =
      runPellux({url(), "/retry:2,1", "/ilog:session.log", "/report:report.json", "/mkd:newdir"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(count(dialogue(), "MKD newdir"), 2);
  EXPECT_EQ(count(dialogue(), "USER u"), 2);
  const std::string out = masked(result);
  EXPECT_EQ(occurrences(out,
                        "Retry 1 of 2 in 1 seconds after: unable to create path; error code "
                        "= 0 (connection closed by the server)\n"),
            1)
      << out;
  const std::string log = maskedLog();
  EXPECT_NE(log.find("Execution failed: socket error encountered; error code = 0 (connection "
                     "closed by the server)\nnewdir\n"
                     "Execution failed: unable to create path; error code = 0 (connection closed "
                     "by the server)\n"),
            std::string::npos)
      << log;
  // No error number that some earlier call left (EINPROGRESS of the connect, say).
  for (const std::string& code : errorCodes(out + log)) EXPECT_EQ(code, "0") << out << log;
  EXPECT_EQ(report()["commands"][0]["outcome"], "succeeded");
  EXPECT_EQ(report()["commands"][0]["retries"], 1);
}

TEST_F(Judgement, ADeleteAnswered421TellsTheNextCommandToReconnectFirst) {
  server.setFile("gone.txt", "x");
  server.setFile("a.txt", "alpha\n");
  server.on("DELE gone.txt").reply("421 Closing.\r\n").closeControl().times(1);
  const RunResult result =
      runPellux({url(), "/retry:2,0", "/report:report.json", "/del:gone.txt", "/get:a.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(readFile(path("a.txt")), "alpha\n");
  // The delete reached the server: not sent twice. The get finds the connection gone before
  // it sends anything and uses up no retry.
  EXPECT_EQ(count(dialogue(), "DELE gone.txt"), 1);
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "SIZE a.txt", "PASV", "RETR a.txt", "MDTM a.txt"}));
  EXPECT_EQ(result.output.find("Retry"), std::string::npos) << result.output;
  const nlohmann::json commands = report()["commands"];
  EXPECT_EQ(commands[0]["cause"], 16);
  EXPECT_EQ(commands[0]["detail"], 421);
  EXPECT_EQ(commands[1]["outcome"], "succeeded");
  EXPECT_EQ(commands[1]["retries"], 0);
}

TEST_F(Judgement, ADeleteWhoseReplyNeverCameIsNotSentAgain) {
  server.setFile("gone.txt", "x");
  server.on("DELE gone.txt").closeControl().times(1);
  const RunResult result = runPellux({url(), "/retry:2,0", "/del:gone.txt", "/rcmd:NOOP=200"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(count(dialogue(), "DELE gone.txt"), 1);
  EXPECT_EQ(result.output.find("Retry"), std::string::npos) << result.output;
  // The next command found the connection lost and made it again before sending.
  EXPECT_EQ(count(dialogue(), "USER u"), 2);
  EXPECT_NE(result.output.find("Executing remote command: \"NOOP\"... Done"), std::string::npos);
}

TEST_F(Judgement, EntryRecordsCarryTheCauseAndDetailOfTheCommandRecord) {
  server.setFile("a.txt", "alpha\n");
  writeFile(path("get.txt"), "a.txt=../evil.txt\n");
  writeFile(path("del.txt"), "missing.txt\n");
  const RunResult result =
      runPellux({url(), "/report:report.json", "/get:@get.txt", "/locdel:@del.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const nlohmann::json commands = report()["commands"];
  ASSERT_EQ(commands.size(), 2u);
  struct Expected {
    int cause;
    int detail;
  };
  const Expected expected[] = {{19, 0}, {16, 2}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(commands[i]["command"].get<std::string>());
    const nlohmann::json& command = commands[i];
    ASSERT_EQ(command["entries"].size(), 1u);
    const nlohmann::json& entry = command["entries"][0];
    EXPECT_EQ(command["cause"], expected[i].cause);
    EXPECT_EQ(command["detail"], expected[i].detail);
    for (const char* field : {"outcome", "cause", "cause_text", "detail"}) {
      EXPECT_EQ(entry[field], command[field]) << field;
    }
  }
}

TEST_F(Judgement, AppendsAreNotRetriedOnceTheirDataMovedSingleOrListed) {
  const std::string content = randomBytes(300000, 41);
  writeFile(path("up.bin"), randomBytes(1024 * 1024, 42));
  writeFile(path("get.txt"), "big.bin\n");
  writeFile(path("put.txt"), "up.bin\n");
  const std::vector<std::vector<std::string>> batches = {{"/appget:big.bin", "/appput:up.bin"},
                                                         {"/appget:@get.txt", "/appput:@put.txt"}};
  for (const auto& batch : batches) {
    SCOPED_TRACE(batch[0]);
    ScriptedFtpServer local;
    local.setFile("big.bin", content);
    local.on("RETR big.bin").cutDataAfter(100000).times(1);
    local.on("APPE up.bin").stopAfterDataBytes(100000).times(1);
    const RunResult result = runPellux(
        {local.url("u", "p", ""), "/retry:2,0", "/report:report.json", batch[0], batch[1]});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(count(local.transcript(), "RETR big.bin"), 1);
    EXPECT_EQ(count(local.transcript(), "APPE up.bin"), 1);
    const nlohmann::json written = report();
    for (const nlohmann::json& command : written["commands"]) {
      EXPECT_EQ(command["outcome"], "failed");
      EXPECT_EQ(command["retries"], 0);
    }
  }

  // Refused before any data moved, an append is tried again, single or from a list.
  ScriptedFtpServer other;
  other.setFile("b.bin", "bravo\n");
  other.on("RETR b.bin").reply("425 Can't open data connection.\r\n").times(2);
  writeFile(path("list.txt"), "b.bin\n");
  const RunResult again =
      runPellux({other.url("u", "p", ""), "/retry:2,0", "/appget:b.bin", "/appget:@list.txt"});
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(count(other.transcript(), "RETR b.bin"), 4);
  EXPECT_EQ(readFile(path("b.bin")), "bravo\nbravo\n");
}

// ---- The table: every fault under every command that talks to the server ----------------------

enum class Fault { Closing421, CloseWithoutReply, TimeOut, Reply425, Reply426 };

struct FaultRow {
  Fault fault;
  const char* name;
  bool losesConnection;  ///< the control connection cannot be used after it
  std::string told;      ///< what the console's retry line, the log and the records must name
  std::string code;      ///< the one "error code = N" besides 0 that may show
};

const FaultRow kFaults[] = {
    {Fault::Closing421, "Closing421", true, "421", "421"},
    {Fault::CloseWithoutReply, "CloseWithoutReply", true, "connection closed by the server", "0"},
    {Fault::TimeOut, "TimeOut", true, "timed out", "0"},
    {Fault::Reply425, "Reply425", false, "425", "425"},
    {Fault::Reply426, "Reply426", false, "426", "426"},
};

void applyFault(Rule& rule, Fault fault) {
  switch (fault) {
    case Fault::Closing421:
      rule.reply("421 Closing.\r\n").closeControl();
      break;
    case Fault::CloseWithoutReply:
      rule.closeControl();
      break;
    case Fault::TimeOut:
      rule.silent();
      break;
    case Fault::Reply425:
      rule.reply("425 Can't open data connection.\r\n");
      break;
    case Fault::Reply426:
      rule.reply("426 Connection closed; transfer aborted.\r\n");
      break;
  }
  rule.times(1);
}

struct CommandForm {
  std::string command;  ///< the batch argument
  std::string key;      ///< the line the server fails
  bool entries;         ///< a list run with entry records
  bool repeatable;      ///< may be sent again after it was sent
  int passBy = 0;       ///< key lines the fault lets by first (the login's PWD)
};

const std::vector<CommandForm>& commandForms() {
  static const std::vector<CommandForm> forms = {
      {"/get:a.txt", "RETR a.txt", false, true},
      {"/put:up.txt", "STOR up.txt", false, true},
      {"/list:l.txt", "LIST", false, true},
      {"/nlist:n.txt", "NLST", false, true},
      {"/ren:a.txt=b.txt", "RNFR a.txt", false, false},
      {"/del:a.txt", "DELE a.txt", false, false},
      {"/mkd:d1", "MKD d1", false, true},
      {"/rmd:sub", "RMD sub", false, true},
      {"/cwd:sub", "CWD sub", false, true},
      {"/pwd:p.txt", "PWD", false, true, 1},
      {"/size:a.txt=s.txt", "SIZE a.txt", false, true},
      {"/rcmd:SYST=215", "SYST", false, false},
      {"/dgcmd:RETR a.txt=dg.txt", "RETR a.txt", false, false},
      {"/dpcmd:STOR dp.txt=up.txt", "STOR dp.txt", false, false},
      {"/get:@get.lst", "RETR a.txt", true, true},
      {"/put:@put.lst", "STOR up.txt", true, true},
      {"/del:@del.lst", "DELE a.txt", true, false},
      {"/ren:@ren.lst", "RNFR a.txt", true, false},
      {"/mkd:@mkd.lst", "MKD d1", true, true},
      {"/rmd:@rmd.lst", "RMD sub", true, true},
      {"/rcmd:@rcmd.lst", "SYST", false, false},
  };
  return forms;
}

class FaultTable : public Judgement, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(FaultTable, EveryCommandTellsRecordsAndRepeatsItsFailureAlike) {
  const FaultRow& row = GetParam();
  writeFile(path("up.txt"), "upload\n");
  writeFile(path("get.lst"), "a.txt\n");
  writeFile(path("put.lst"), "up.txt\n");
  writeFile(path("del.lst"), "a.txt\n");
  writeFile(path("ren.lst"), "a.txt=b.txt\n");
  writeFile(path("mkd.lst"), "d1\n");
  writeFile(path("rmd.lst"), "sub\n");
  writeFile(path("rcmd.lst"), "SYST=215\n");
  for (const CommandForm& form : commandForms()) {
    SCOPED_TRACE(form.command);
    // A SIZE refused by any other code falls back to STAT, which answers: no failure to judge.
    if (form.key.starts_with("SIZE") && !row.losesConnection) continue;
    ScriptedFtpServer local;
    local.setFile("a.txt", "alpha\n");
    local.setDirectory("sub");
    applyFault(local.on(form.key).after(form.passBy), row.fault);
    fs::remove(path("session.log"));
    const RunResult result =
        runPellux({local.url("u", "p", ""), "/retry:1,0", "/dtimeout:1", "/ilog:session.log",
                   "/report:report.json", form.command, "/rcmd:NOOP=200"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const Lines lines = local.transcript();
    const std::string log = readFile(path("session.log"));
    const nlohmann::json commands = report()["commands"];
    ASSERT_EQ(commands.size(), 2u) << result.output;
    const nlohmann::json& command = commands[0];

    // Repeated only when safe to, and then the retry line names the failure.
    // Every login asks PWD too.
    const int logins = count(lines, "USER u");
    EXPECT_EQ(count(lines, form.key), (form.repeatable ? 2 : 1) + (form.passBy > 0 ? logins : 0))
        << result.output;
    const std::string retryLine = "Retry 1 of 1 in 0 seconds after: ";
    const std::size_t retry = result.output.find(retryLine);
    ASSERT_EQ(retry != std::string::npos, form.repeatable) << result.output;
    if (form.repeatable) {
      const std::string told = result.output.substr(retry, result.output.find('\n', retry) - retry);
      EXPECT_NE(told.find(row.told), std::string::npos) << told;
    }
    // The log names it in a failure entry or its retry line, and no error number left by
    // something else shows.
    bool named = false;
    for (const std::string& line : splitLines(log)) {
      named = named || ((line.starts_with("Execution failed: ") ||
                         line.find("] - " + retryLine) != std::string::npos) &&
                        line.find(row.told) != std::string::npos);
    }
    EXPECT_TRUE(named) << log;
    for (const std::string& code : errorCodes(result.output + log)) {
      EXPECT_TRUE(code == "0" || code == row.code) << code << "\n" << result.output << log;
    }
    EXPECT_EQ(result.output.find("response = 0"), std::string::npos) << result.output;

    // The records: a failure that stayed is named as the log names it, in the command record
    // and in its entry alike; one that a retry mended counts the retry where it was made.
    const nlohmann::json* failed = &command;
    if (form.entries) {
      ASSERT_EQ(command["entries"].size(), 1u);
      const nlohmann::json& entry = command["entries"][0];
      EXPECT_EQ(entry["retries"], form.repeatable ? 1 : 0);
      EXPECT_EQ(command["retries"], 0);
      for (const char* field : {"outcome", "cause", "cause_text", "detail"}) {
        EXPECT_EQ(entry[field], command[field]) << field;
      }
      failed = &entry;
    } else {
      EXPECT_EQ(command["retries"], form.repeatable ? 1 : 0);
    }
    if (form.repeatable) {
      EXPECT_EQ((*failed)["outcome"], "succeeded") << *failed;
    } else {
      EXPECT_EQ((*failed)["outcome"], "failed") << *failed;
      EXPECT_NE((*failed)["cause_text"].get<std::string>().find(row.told), std::string::npos)
          << *failed;
    }

    // The next command finds the connection made again when it was lost, before it sends
    // anything, and uses no retry.
    EXPECT_EQ(logins, row.losesConnection ? 2 : 1) << result.output;
    EXPECT_EQ(commands[1]["outcome"], "succeeded") << result.output;
    EXPECT_EQ(commands[1]["retries"], 0);
    EXPECT_EQ(lines.back() == "QUIT" ? lines[lines.size() - 2] : lines.back(), "NOOP");
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pellux::test
