// The pipeline switch against the scripted server: which commands go out together for each
// kind of transfer, that the console, the log and the files are those of a run without it,
// and what a server that answers out of turn, drops a command or closes makes of it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scripted_run.h"

namespace pellux::test {
namespace {

const Environment kPipelined{{"PELLUX_PIPELINE", ""}};
const std::string kGivenUp =
    "Commands sent ahead were not answered in turn; waiting for each reply from now on.\n";
const std::string kStampDone = "Getting last modification date & time... Done\n";

/// What a run leaves: its console and log (masked), its commands, and the local files.
struct Outcome {
  std::string console;
  std::string log;
  Lines session;
  /// Content and, when it is the server's, modification time.
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  int exitCode = -1;
};

class Pipelined : public ScriptedRun {
 protected:
  void SetUp() override {
    ScriptedRun::SetUp();
    server.setFile("a.txt", "alpha\n");
    server.setFileTime("a.txt", "20200102030405");
    server.setFile("b.txt", "bravo!\n");
    server.setFileTime("b.txt", "20210203040506");
    write("list", "a.txt\nb.txt\n");
  }

  /// One run. The local files the batch may write are removed first, then `local` written.
  Outcome runOnce(const std::vector<std::string>& batch, bool pipelined,
                  const std::vector<std::pair<std::string, std::string>>& local = {}) {
    for (const std::string name : {"a.txt", "b.txt", "session.log"}) fs::remove(path(name));
    // Only the server's times (years ago) are compared, not those of files written now.
    const auto written = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& [name, content] : local) write(name, content);
    std::vector<std::string> arguments{url(), "/ilog:session.log"};
    arguments.insert(arguments.end(), batch.begin(), batch.end());
    const RunResult result = runPellux(arguments, pipelined ? kPipelined : Environment{});
    Outcome outcome{masked(result), maskedLog(), lastSession(), {}, result.exitCode};
    for (const std::string name : {"a.txt", "b.txt"}) {
      if (fs::exists(path(name))) {
        const auto time = fs::last_write_time(path(name));
        outcome.files[name] = {read(name), time < written ? time : fs::file_time_type{}};
      }
    }
    return outcome;
  }

  /// The two runs of a batch must tell the same story; returns the pipelined one.
  Outcome expectSameAsUnpipelined(
      const std::vector<std::string>& batch,
      const std::vector<std::pair<std::string, std::string>>& local,
      const std::function<void()>& beforeEachRun = [] {}) {
    beforeEachRun();
    const Outcome plain = runOnce(batch, false, local);
    beforeEachRun();
    const Outcome pipelined = runOnce(batch, true, local);
    EXPECT_EQ(pipelined.console, plain.console);
    EXPECT_EQ(pipelined.log, plain.log);
    EXPECT_EQ(pipelined.files, plain.files);
    EXPECT_EQ(pipelined.exitCode, plain.exitCode);
    return pipelined;
  }
};

struct FlowCase {
  std::string name;
  std::vector<std::string> batch;
  Lines pipelined;  ///< the session's commands with the switch on
  std::vector<std::pair<std::string, std::string>> local{};
};

TEST_F(Pipelined, EachTransferSendsItsQueriesTogetherAndPrintsWhatARunWithoutDoes) {
  const std::vector<FlowCase> cases = {
      {"a single get: SIZE, MDTM and PASV before RETR",
       {"/get:a.txt"},
       {"TYPE I", "SIZE a.txt", "MDTM a.txt", "PASV", "RETR a.txt"}},
      {"a list, entry by entry",
       {"/get:@list"},
       {"TYPE I", "SIZE a.txt", "MDTM a.txt", "PASV", "RETR a.txt", "SIZE b.txt", "MDTM b.txt",
        "PASV", "RETR b.txt"}},
      {"chkdate: a single get stamps the time it asked first",
       {"/chkdate:y", "/get:a.txt"},
       {"TYPE I", "MDTM a.txt", "SIZE a.txt", "PASV", "RETR a.txt"}},
      {"chkdate: a list entry asks again for its stamp",
       {"/chkdate:y", "/get:@list"},
       {"TYPE I", "MDTM a.txt", "SIZE a.txt", "MDTM a.txt", "PASV", "RETR a.txt", "MDTM b.txt",
        "SIZE b.txt", "MDTM b.txt", "PASV", "RETR b.txt"}},
      {"a same-sized file is skipped; the PASV sent ahead is read off",
       {"/update:y", "/get:a.txt"},
       {"TYPE I", "SIZE a.txt", "MDTM a.txt", "PASV"},
       {{"a.txt", "older\n"}}},
      {"a resumed download",
       {"/get:a.txt"},
       {"TYPE I", "SIZE a.txt", "MDTM a.txt", "PASV", "REST 0", "RETR a.txt"},
       {{"a.txt", "alp"}}},
      {"a resume refused because the partial file differs",
       {"/get:a.txt"},
       {"TYPE I", "SIZE a.txt", "MDTM a.txt", "PASV", "REST 0", "RETR a.txt", "PASV", "RETR a.txt"},
       {{"a.txt", "xyz"}}},
      {"active mode: only the queries",
       {"/passive:n", "/get:a.txt"},
       {"TYPE I", "SIZE a.txt", "MDTM a.txt", "PORT 127,0,0,1,*,*", "RETR a.txt"}},
      {"ASCII: no SIZE, MDTM and PASV",
       {"/type:a", "/get:a.txt"},
       {"MDTM a.txt", "PASV", "RETR a.txt"}},
      {"a missing file",
       {"/get:nothing.txt"},
       {"TYPE I", "SIZE nothing.txt", "MDTM nothing.txt", "PASV", "RETR nothing.txt"}},
      {"nothing to send together: PASV alone",
       {"/restart:n", "/tmstamp:n", "/get:a.txt"},
       {"TYPE I", "PASV", "RETR a.txt"}},
  };
  for (const FlowCase& row : cases) {
    SCOPED_TRACE(row.name);
    const Outcome pipelined = expectSameAsUnpipelined(row.batch, row.local);
    EXPECT_EQ(pipelined.session, row.pipelined);
  }
}

TEST_F(Pipelined, AnUploadSendsSizeAndPasvTogether) {
  write("up.txt", "upload\n");
  const Outcome pipelined =
      expectSameAsUnpipelined({"/put:up.txt", "/put:up.txt=half.txt"}, {}, [&] {
        server.setFile("up.txt", "");
        server.setFile("half.txt", "upl");
      });
  EXPECT_EQ(pipelined.session,
            (Lines{"TYPE I", "SIZE up.txt", "PASV", "STOR up.txt", "SIZE up.txt", "SIZE half.txt",
                   "PASV", "RETR half.txt", "PASV", "REST 3", "STOR half.txt", "SIZE half.txt"}));
  EXPECT_EQ(server.file("up.txt"), "upload\n");
  EXPECT_EQ(server.file("half.txt"), "upload\n");
}

TEST_F(Pipelined, AnUploadsSizeCheckGoesOutWithTheNextEntrysQueries) {
  write("puts", "a.txt\nb.txt\n");
  const std::vector<std::pair<std::string, std::string>> local{{"a.txt", "alpha\n"},
                                                               {"b.txt", "bravo!\n"}};
  const auto emptyRemotes = [&] {
    server.setFile("a.txt", "");
    server.setFile("b.txt", "");
  };
  const Outcome pipelined = expectSameAsUnpipelined({"/put:@puts"}, local, emptyRemotes);
  const Lines session{"TYPE I",     "SIZE a.txt", "PASV",       "STOR a.txt", "SIZE a.txt",
                      "SIZE b.txt", "PASV",       "STOR b.txt", "SIZE b.txt"};
  EXPECT_EQ(pipelined.session, session);
  // The check of a.txt and the queries of b.txt are answered only once b.txt's PASV has come:
  // a client that waited for the check's reply before sending them would wait for ever.
  emptyRemotes();
  server.on("SIZE a.txt").after(1).silent().times(1);
  server.on("SIZE b.txt").silent().times(1);
  server.on("PASV")
      .after(1)
      .reply("213 6\r\n213 0\r\n227 Entering Passive Mode (127,0,0,1,{p1},{p2})\r\n")
      .times(1);
  const Outcome waiting = runOnce({"/dtimeout:5", "/put:@puts"}, true, local);
  EXPECT_EQ(waiting.console, pipelined.console);
  EXPECT_EQ(waiting.session, session);
  EXPECT_EQ(server.file("b.txt"), "bravo!\n");
}

TEST_F(Pipelined, TheQueriesAreOnTheWireBeforeTheFirstReply) {
  // A server that answers SIZE and MDTM only once PASV has come: a client that waited for
  // SIZE's reply before sending the next would wait for ever.
  server.on("SIZE a.txt").silent().times(1);
  server.on("MDTM a.txt").silent().times(1);
  server.on("PASV")
      .reply("213 6\r\n213 20200102030405\r\n227 Entering Passive Mode (127,0,0,1,{p1},{p2})\r\n")
      .times(1);
  const Outcome pipelined = runOnce({"/get:a.txt"}, true);
  const Outcome plain = runOnce({"/get:a.txt"}, false);
  EXPECT_EQ(pipelined.console, plain.console);
  EXPECT_EQ(pipelined.files, plain.files);
  EXPECT_EQ(pipelined.exitCode, 0);
}

TEST_F(Pipelined, TheNextEntrysQueriesGoOutBeforeTheClosingReply) {
  // The closing reply of a.txt comes only once the SIZE of b.txt has arrived: a client that
  // waited for it before sending the next queries would wait for ever.
  server.on("RETR a.txt").sendData("alpha\n").finalReply("").times(1);
  server.on("SIZE b.txt").reply("226 Transfer complete.\r\n213 7\r\n").times(1);
  const Outcome pipelined = runOnce({"/dtimeout:5", "/get:@list"}, true);
  const Outcome plain = runOnce({"/dtimeout:5", "/get:@list"}, false);
  EXPECT_EQ(pipelined.console, plain.console);
  EXPECT_EQ(pipelined.files, plain.files);
  EXPECT_EQ(pipelined.session, (Lines{"TYPE I", "SIZE a.txt", "MDTM a.txt", "PASV", "RETR a.txt",
                                      "SIZE b.txt", "MDTM b.txt", "PASV", "RETR b.txt"}));
}

/// A server that does not answer the queries in turn: the run says so once, goes on one
/// command at a time, sends again what was not answered, and ends as a run without the switch.
struct FaultCase {
  std::string name;
  std::function<void(ScriptedFtpServer&)> script;
  Lines session;  ///< of the pipelined run
};

TEST_F(Pipelined, AServerOutOfTurnPutsTheSessionBackToOneCommandAtATime) {
  const std::string pasv = "227 Entering Passive Mode (127,0,0,1,{p1},{p2})\r\n";
  const Lines second{"SIZE b.txt", "PASV", "RETR b.txt", "MDTM b.txt"};
  const std::vector<FaultCase> cases = {
      {"SIZE and MDTM answered the other way round",
       [](ScriptedFtpServer& s) {
         s.on("SIZE a.txt").silent().times(1);
         s.on("MDTM a.txt").reply("213 20200102030405\r\n213 6\r\n").times(1);
       },
       Lines{"TYPE I", "SIZE a.txt", "MDTM a.txt", "PASV", "SIZE a.txt", "PASV", "RETR a.txt",
             "MDTM a.txt"} +
           second},
      {"PASV answered first",
       [&](ScriptedFtpServer& s) {
         s.on("SIZE a.txt").silent().times(1);
         s.on("MDTM a.txt").silent().times(1);
         s.on("PASV").reply(pasv + "213 6\r\n213 20200102030405\r\n").times(1);
       },
       Lines{"TYPE I", "SIZE a.txt", "MDTM a.txt", "PASV", "SIZE a.txt", "PASV", "RETR a.txt",
             "MDTM a.txt"} +
           second},
      {"MDTM dropped", [](ScriptedFtpServer& s) { s.on("MDTM a.txt").silent().times(1); },
       Lines{"TYPE I", "SIZE a.txt", "MDTM a.txt", "PASV", "PASV", "RETR a.txt", "MDTM a.txt"} +
           second},
      {"PASV dropped", [](ScriptedFtpServer& s) { s.on("PASV").silent().times(1); },
       Lines{"TYPE I", "SIZE a.txt", "MDTM a.txt", "PASV", "PASV", "RETR a.txt"} + second},
  };
  const Outcome plain = runOnce({"/dtimeout:2", "/get:@list"}, false);
  // The notice comes once, at the end of the entry during which the server fell out of turn.
  std::string console = plain.console;
  console.insert(console.find(kStampDone) + kStampDone.size(), kGivenUp);
  std::string log = plain.log;
  const std::string stampEntry = "Command execution successful.";  // the list's outcome line
  log.insert(log.find(stampEntry), kGivenUp);
  for (const FaultCase& row : cases) {
    SCOPED_TRACE(row.name);
    row.script(server);
    const Outcome pipelined = runOnce({"/dtimeout:2", "/get:@list"}, true);
    EXPECT_EQ(pipelined.console, console);
    EXPECT_EQ(pipelined.log, log);
    EXPECT_EQ(pipelined.files, plain.files);
    EXPECT_EQ(pipelined.session, row.session);
  }
}

TEST_F(Pipelined, AServerThatClosesWithRepliesOwedEndsTheRunWithoutWaiting) {
  server.on("MDTM a.txt").closeControl().times(1);
  const auto begin = std::chrono::steady_clock::now();
  const Outcome pipelined = runOnce({"/get:@list", "/get:b.txt"}, true);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  EXPECT_EQ(pipelined.session, (Lines{"TYPE I", "SIZE a.txt", "MDTM a.txt"}));
  // SIZE's reply came before the close; PASV is sent again and finds no server.
  EXPECT_NE(pipelined.console.find("Retrieving file size... Done (6 bytes)\n"
                                   "Sending data connection information... Failed\n" +
                                   kGivenUp),
            std::string::npos)
      << pipelined.console;
  EXPECT_EQ(pipelined.files.size(), 0u);
  EXPECT_EQ(pipelined.exitCode, 0);
}

TEST_F(Pipelined, TheSwitchCommandTurnsItOnAndOffWhileTheBatchRuns) {
  const RunResult result =
      runPellux({url(), "/pipeline:yes", "/get:a.txt", "/pipeline:n", "/get:b.txt"});
  EXPECT_NE(masked(result).find("[1] \"pipeline:yes\"\nPipelined commands enabled.\n"),
            std::string::npos)
      << masked(result);
  EXPECT_NE(masked(result).find("[3] \"pipeline:no\"\nPipelined commands disabled.\n"),
            std::string::npos);
  EXPECT_EQ(lastSession(), (Lines{"TYPE I", "SIZE a.txt", "MDTM a.txt", "PASV", "RETR a.txt",
                                  "SIZE b.txt", "PASV", "RETR b.txt", "MDTM b.txt"}));
  const RunResult invalid = runPellux({url(), "/pipeline:maybe"});
  EXPECT_EQ(invalid.exitCode, 1);
  EXPECT_NE(invalid.output.find("Invalid pipeline choice: maybe"), std::string::npos)
      << invalid.output;
}

}  // namespace
}  // namespace pellux::test
