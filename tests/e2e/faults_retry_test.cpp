// /retry against the scripted server: transient failures tried again after a wait, the control
// connection made again when it was lost, transfers resumed behind what arrived, and
// permanent failures, spent retries and signals left as they are without retries.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

/// The number of times the line occurs in the dialogue.
int count(const Lines& dialogue, const std::string& line) {
  // Only whole lines count, so "RETR a.txt" does not match a longer name that starts the same way.
  return static_cast<int>(std::count(dialogue.begin(), dialogue.end(), line));
}

class Retry : public FaultRun {
 protected:
  // Parses the file again at every call, so it is of use only after the run has ended. With
  // exceptions off, invalid JSON gives a discarded value instead of a throw from the parser.
  nlohmann::json report() const {
    return nlohmann::json::parse(readFile(path("report.json")), nullptr, false);
  }
};

TEST_F(Retry, ADownloadCutWithTheControlConnectionIsResumedAfterReconnecting) {
  // Varied bytes matter here: with a repeating pattern, a resume at the wrong offset might still
  // give the right hash.
  const std::string content = randomBytes(400000, 31);
  server.setDirectory("sub");
  server.setFile("sub/big.bin", content);
  // The failure is used up by the first RETR, so the one after the reconnect runs to its end.
  server.on("RETR big.bin").cutDataAfter(150000).closeControl().times(1);
  // The arguments of /retry are the number of retries and the first wait in seconds, as the notice
  // "Retry 1 of 2 in 1 seconds" shows.
  const TimedRun run = timedRun({server.url("u", "p", "sub"), "/retry:2,1", "/ilog:session.log",
                                 "/report:report.json", "/get:big.bin"});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_EQ(sha256(readFile(path("big.bin"))), sha256(content));
  const std::string out = masked(run.result);
  EXPECT_EQ(occurrences(out, "Retry 1 of 2 in 1 seconds after: socket error encountered"), 1)
      << out;
  // The second session goes back to the directory and the type of the first.
  EXPECT_EQ(count(dialogue(), "USER u"), 2);
  const Lines again = lastSession();
  // The next check takes an iterator three places in, which is undefined on a shorter list, so the
  // test has to stop here if lines are missing.
  ASSERT_GE(again.size(), 3u);
  EXPECT_EQ(Lines(again.begin(), again.begin() + 3), (Lines{"CWD /sub", "TYPE I", "SIZE big.bin"}));
  // Resumed behind what had arrived, never from byte 0 again.
  const auto rest = std::find_if(again.begin(), again.end(), [](const std::string& line) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    return line.rfind("REST ", 0) == 0;
  });
  // The iterator is dereferenced next, so a missing REST must end the test and not merely be
  // noted.
  ASSERT_NE(rest, again.end()) << "no resume";
  // Skips the five characters of "REST " to reach the number.
  const std::uint64_t offset = std::stoull(rest->substr(5));
  EXPECT_GT(offset, 0u);
  // The offset is what the client kept, which can be less than the server sent before the cut but
  // not more.
  EXPECT_LE(offset, 150000u);
  const nlohmann::json command = report()["commands"][0];
  EXPECT_EQ(command["outcome"], "succeeded");
  EXPECT_EQ(command["retries"], 1);
  // What came twice: the bytes of the first attempt that the resume did not keep.
  const std::uint64_t resent = command["bytes"].get<std::uint64_t>() - content.size();
  // The reported bytes cover both attempts. If 150000 arrived and the resume began at 140000, the
  // count is 150000 + 260000 = 410000, so 10000 came twice, which is the bound 150000 - 140000. A
  // count below the file size would wrap to a huge number and fail here too.
  EXPECT_LE(resent, 150000u - offset);
  std::printf("[ figures  ] download: recovered in %.2f s (wait 1 s), %llu bytes sent twice\n",
              run.seconds, static_cast<unsigned long long>(resent));
  EXPECT_NE(readFile(path("session.log")).find("] - Retry 1 of 2 in 1 seconds after: "),
            std::string::npos);
}

TEST_F(Retry, AnUploadCutWithTheControlConnectionIsResumedAfterReconnecting) {
  const std::string content = randomBytes(400000, 32);
  writeFile(path("up.bin"), content);
  // The server takes 150000 bytes, then drops the control connection, once only.
  server.on("STOR up.bin").stopAfterDataBytes(150000).closeControl().times(1);
  // The extra /type:a gives the run something to do on the new connection after the upload, which
  // stays command 0 in the report.
  const TimedRun run =
      timedRun({url(), "/retry:2,1", "/report:report.json", "/put:up.bin", "/type:a"});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_EQ(sha256(server.file("up.bin").value_or("")), sha256(content));
  EXPECT_EQ(count(dialogue(), "USER u"), 2);
  const Lines again = lastSession();
  // The offset is exact here, unlike in the download, because the server decides how much it has
  // stored.
  EXPECT_NE(std::find(again.begin(), again.end(), "REST 150000"), again.end());
  const nlohmann::json command = report()["commands"][0];
  EXPECT_EQ(command["retries"], 1);
  // No upper bound is checked for an upload; the figure is only printed.
  const std::uint64_t resent = command["bytes"].get<std::uint64_t>() - content.size();
  std::printf("[ figures  ] upload: recovered in %.2f s (wait 1 s), %llu bytes sent twice\n",
              run.seconds, static_cast<unsigned long long>(resent));
}

// A reconnection whose login fails half-way leaves the client in the new connection's state
// (the server's default type, ASCII): the one after it still goes back to the type and the
// directory of the session that was lost. Sent as ASCII, the file's line ends would grow; a
// list sets the type once, before its first entry, so nothing else would set it back.
TEST_F(Retry, AReconnectionAfterAFailedOneReturnsToTheLostSessionsTypeAndDirectory) {
  const std::string content = randomBytes(200000, 35);
  writeFile(path("up.bin"), content);
  writeFile(path("list"), "up.bin\n");
  server.setDirectory("sub");
  server.on("STOR up.bin").stopAfterDataBytes(50000).closeControl().times(1);
  // The second login (the first reconnection) loses its connection; the first and the third
  // log in.
  server.on("USER u").closeControl().times(1);
  server.on("USER u").reply("331 Password required\r\n").times(1);
  const RunResult result =
      runPellux({server.url("u", "p", "sub"), "/retry:3,0", "/strict", "/put:@list"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(count(dialogue(), "USER u"), 3);
  EXPECT_EQ(sha256(server.file("sub/up.bin").value_or("")), sha256(content));
  const Lines again = lastSession();
  ASSERT_GE(again.size(), 2u);
  EXPECT_EQ(Lines(again.begin(), again.begin() + 2), (Lines{"CWD /sub", "TYPE I"}));
}

// The get of next.txt is queued behind the broken transfer and has to be carried out as well, with
// only one further login.
TEST_F(Retry, APipelinedDownloadCutWithTheControlConnectionIsResumedTheSameWay) {
  const std::string content = randomBytes(300000, 34);
  server.setFile("big.bin", content);
  server.setFile("next.txt", "next\n");
  server.on("RETR big.bin").cutDataAfter(100000).closeControl().times(1);
  // A wait of 0 keeps the retry and drops the delay, since timing is not tested here.
  const RunResult result =
      runPellux({url(), "/retry:2,0", "/pipeline:yes", "/get:big.bin", "/get:next.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(sha256(readFile(path("big.bin"))), sha256(content));
  EXPECT_EQ(readFile(path("next.txt")), "next\n");
  EXPECT_EQ(count(dialogue(), "USER u"), 2);
  const Lines again = lastSession();
  EXPECT_NE(std::find_if(again.begin(), again.end(),
                         [](const std::string& line) { return line.rfind("REST ", 0) == 0; }),
            again.end())
      << "no resume";
}

TEST_F(Retry, RestartOffStartsAgainFromTheFirstByte) {
  const std::string content = randomBytes(200000, 33);
  server.setFile("big.bin", content);
  server.on("RETR big.bin").cutDataAfter(50000).closeControl().times(1);
  // A single retry is allowed, so the second attempt has to bring the whole file.
  const RunResult result = runPellux({url(), "/retry:1,0", "/restart:no", "/get:big.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(sha256(readFile(path("big.bin"))), sha256(content));
  // Both sessions are searched, not just the last. The matching hash adds that the 50000 bytes of
  // the first attempt were not left in front of the new copy.
  for (const std::string& line : dialogue()) EXPECT_NE(line.rfind("REST", 0), 0u) << line;
}

// One row is a server that fails once and a batch that meets the failure. A 421 costs the control
// connection and so a second login, while 425 and 426 leave the session usable.
struct TransientCase {
  std::string name;
  std::string pattern;  ///< the command the server fails once
  std::string reply;
  std::vector<std::string> batch;
  int logins;  ///< 2 when the failure cost the control connection
};

TEST_F(Retry, TransientRepliesAreTriedAgainOnce) {
  const std::vector<TransientCase> cases = {
      {"421 at login", "USER u", "421 Too many users, try later.\r\n", {"/get:a.txt"}, 2},
      {"425 to RETR", "RETR a.txt", "425 Can't open data connection.\r\n", {"/get:a.txt"}, 1},
      {"426 to LIST",
       "LIST",
       "426 Connection closed; transfer aborted.\r\n",
       {"/list:listing.txt"},
       1},
      {"421 to CWD", "CWD sub", "421 Timeout.\r\n", {"/cwd:sub"}, 2},
  };
  for (const TransientCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for every row keeps login counts and unused rules of one row out of the next.
    ScriptedFtpServer local;
    local.setFile("a.txt", "alpha\n");
    local.setDirectory("sub");
    local.on(c.pattern).reply(c.reply).times(1);
    std::vector<std::string> arguments{local.url("u", "p", ""), "/retry:3,0"};
    arguments.insert(arguments.end(), c.batch.begin(), c.batch.end());
    const RunResult result = runPellux(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The text stops before the cause, which differs from row to row.
    EXPECT_EQ(occurrences(result.output, "Retry 1 of 3 in 0 seconds after: "), 1) << result.output;
    EXPECT_EQ(occurrences(result.output, "Retry 2"), 0);
    // In the first row USER is itself the refused command, so its two logins are the refused one
    // and the one that worked.
    EXPECT_EQ(count(local.transcript(), "USER u"), c.logins);
  }
}

TEST_F(Retry, ALoginThatFailsEveryTimeEndsAfterTheRetries) {
  // The greeting has no limit on its uses, so all connections are turned away before the login
  // starts.
  server.greeting("421 Not now.\r\n");
  const RunResult result = runPellux({url(), "/retry:2,0", "/get:a.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(occurrences(result.output, "Retry "), 2) << result.output;
  // One first attempt and two retries make three connections.
  EXPECT_EQ(server.connectionsAccepted(), 3);
}

TEST_F(Retry, PermanentFailuresAreNotTriedAgain) {
  // This reply also stands for any number of logins, so it is the client that stops after one: a
  // 5xx code means that repeating will not help.
  server.on("PASS p").reply("530 Login incorrect.\r\n");
  RunResult result = runPellux({url(), "/retry:3,0", "/get:a.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output.find("Retry"), std::string::npos) << result.output;
  EXPECT_EQ(server.connectionsAccepted(), 1);

  ScriptedFtpServer other;
  // 421 would count as transient elsewhere, but the file may already be gone by then, and a second
  // DELE could report a failure for a delete that had worked.
  other.on("DELE gone.txt").reply("421 Closing.\r\n").times(1);
  // Neither failure ends the run, which goes on to /type:a and exits with 0.
  result = runPellux(
      {other.url("u", "p", ""), "/retry:3,0", "/get:missing.txt", "/del:gone.txt", "/type:a"});
  EXPECT_EQ(result.exitCode, 0);
  // A 550 is for good; a delete that reached the server is not sent twice.
  EXPECT_EQ(result.output.find("Retry"), std::string::npos) << result.output;
  EXPECT_EQ(count(other.transcript(), "RETR missing.txt"), 1);
  EXPECT_EQ(count(other.transcript(), "DELE gone.txt"), 1);
}

TEST_F(Retry, AFailureThatStaysUsesEveryRetryWithDoublingWaitsThenStops) {
  server.setFile("a.txt", "alpha\n");
  // Without a limit on its uses the reply meets every attempt, so the retries run out.
  server.on("RETR a.txt").reply("425 Can't open data connection.\r\n");
  // The "!" makes the failure of this get end the run: the exit code is 3 and the put is not
  // started.
  const TimedRun run = timedRun(
      {url(), "/retry:3,1", "/cmdfail:rest.cmd", "/report:report.json", "/!get:a.txt", "/put:x"});
  EXPECT_EQ(run.result.exitCode, 3);
  // The first attempt and three retries send RETR four times.
  EXPECT_EQ(count(dialogue(), "RETR a.txt"), 4);
  const std::string out = masked(run.result);
  // The wait starts at the given second and doubles: 1, 2, 4.
  for (const std::string line :
       {"Retry 1 of 3 in 1 seconds after: FTP command failure (server response = 425)\n",
        "Retry 2 of 3 in 2 seconds after: FTP command failure (server response = 425)\n",
        "Retry 3 of 3 in 4 seconds after: FTP command failure (server response = 425)\n"}) {
    EXPECT_EQ(occurrences(out, line), 1) << line << out;
  }
  EXPECT_EQ(occurrences(out, "Retry 4"), 0);
  EXPECT_NE(out.find("\nAborting further commands.\n"), std::string::npos);
  // The failed command is written along with those after it, behind the directory and settings, so
  // the file holds all that is still to be done.
  EXPECT_EQ(readFile(path("rest.cmd")),
            "cwd:/\n" + failureFileState(localDirectory()) + "!get:a.txt\nput:x\n");
  // 1 + 2 + 4 seconds of waiting, and a little for the commands.
  EXPECT_GE(run.seconds, 7.0);
  // A fourth wait would last 8 seconds and bring the total to 15, well past this bound.
  EXPECT_LT(run.seconds, 12.0);
  std::printf("[ figures  ] waits 1+2+4 s: the run took %.2f s\n", run.seconds);
  EXPECT_EQ(report()["commands"][0]["retries"], 3);
  EXPECT_EQ(report()["commands"][1]["outcome"], "not run");
}

TEST_F(Retry, AListRunRetriesTheEntryThatFailedNotTheList) {
  // The name is also the content, and the three names are the entries of the list file.
  for (const std::string name : {"a.txt", "b.txt", "c.txt"}) server.setFile(name, name + "\n");
  server.on("RETR b.txt").reply("425 Can't open data connection.\r\n").times(1);
  writeFile(path("list.txt"), "a.txt\nb.txt\nc.txt\n");
  const RunResult result =
      runPellux({url(), "/retry:2,0", "/report:report.json", "/get:@list.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("3 files total; 3 successful; 0 failed."), std::string::npos)
      << result.output;
  const Lines lines = dialogue();
  // Only the middle entry is sent twice. Repeating the whole list would have fetched a.txt again.
  EXPECT_EQ(count(lines, "RETR a.txt"), 1);
  EXPECT_EQ(count(lines, "RETR b.txt"), 2);
  EXPECT_EQ(count(lines, "RETR c.txt"), 1);
  const nlohmann::json entries = report()["commands"][0]["entries"];
  // The entries are indexed below, so the test stops here if their number is wrong.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1]["entry"], "b.txt");
  EXPECT_EQ(entries[1]["outcome"], "succeeded");
  EXPECT_EQ(entries[1]["retries"], 1);
  EXPECT_EQ(entries[0]["retries"], 0);
  // The retry is booked on the entry; the command as a whole was not repeated and stays at 0.
  EXPECT_EQ(report()["commands"][0]["retries"], 0);
}

TEST_F(Retry, ListRunsOfServerCommandsRepeatOnlyWhatIsSafeAndReconnectBeforeTheNextEntry) {
  // The failing field picks the command at which the connection drops, and sent tells how often
  // each command line must then appear.
  struct Case {
    std::string name;
    std::string command;  ///< the batch command, on @list.txt
    std::string list;
    std::string failing;  ///< the entry's command the server drops the connection at, once
    std::string summary;
    std::vector<std::pair<std::string, int>> sent;  ///< command lines and how often they went
  };
  const std::vector<Case> cases = {
      // A second MKD only finds the directory made or not: the entry is tried again.
      {"mkd",
       "/mkd:@list.txt",
       "d1\nd2\nd3\n",
       "MKD d2",
       "3 directories total; 3 successful; 0 failed.",
       {{"MKD d1", 1}, {"MKD d2", 2}, {"MKD d3", 1}}},
      // A DELE that reached the server is not sent twice, but the next entry gets a new
      // connection before it sends anything.
      {"del",
       "/del:@list.txt",
       "f1\nf2\nf3\n",
       "DELE f2",
       "3 files total; 2 successful; 1 failed.",
       {{"DELE f1", 1}, {"DELE f2", 1}, {"DELE f3", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFtpServer local;
    for (const std::string name : {"f1", "f2", "f3"}) local.setFile(name, "x");
    // The connection closes at this command, so the client cannot tell whether it was carried out.
    // That is why repeating depends on the kind of command.
    local.on(c.failing).closeControl().times(1);
    writeFile(path("list.txt"), c.list);
    const RunResult result = runPellux({local.url("u", "p", ""), "/retry:2,0", c.command});
    // The exit code is 0 in both rows, although one delete failed; the summary line tells them
    // apart.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find(c.summary), std::string::npos) << result.output;
    // Both rows log in twice for different reasons: mkd to repeat d2, del to go on with f3 while
    // f2 stays failed.
    EXPECT_EQ(count(local.transcript(), "USER u"), 2) << result.output;
    for (const auto& [line, times] : c.sent)
      EXPECT_EQ(count(local.transcript(), line), times) << line;
  }
}

TEST_F(Retry, AnAttemptThatMovedTheTransferOnStartsTheCountAgainWithinAHardBound) {
  const std::string content = randomBytes(400000, 35);
  struct Case {
    std::string name;
    int cuts;                        ///< -1: every RETR is cut
    std::size_t cutAfter;            ///< bytes each attempt gets before its cut
    std::vector<std::string> extra;  ///< further switches
    int retrs;                       ///< RETR lines sent
    bool complete;
  };
  const std::vector<Case> cases = {
      // Three cuts, each after data moved on: one retry allowed each time, and the file ends
      // complete.
      {"resumed, three cuts", 3, 100000, {}, 4, true},
      // Always a few new bytes and a cut: ten times the count, then the failure stands.
      {"resumed, endless cuts", -1, 5000, {}, 11, false},
      // Starting from byte 0 each time, the same cut is no progress: the count runs out.
      {"restart off, the same cut", -1, 100000, {"/restart:no"}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFtpServer local;
    local.setFile("big.bin", content);
    Rule& rule = local.on("RETR big.bin").cutDataAfter(c.cutAfter);
    if (c.cuts > 0) rule.times(c.cuts);
    fs::remove(path("big.bin"));
    std::vector<std::string> arguments{local.url("u", "p", ""), "/retry:1,0",
                                       "/report:report.json"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    arguments.push_back("/get:big.bin");
    const RunResult result = runPellux(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(count(local.transcript(), "RETR big.bin"), c.retrs) << result.output;
    // The line counts the retries since data last moved on, so it never reads "2 of 1".
    EXPECT_EQ(occurrences(result.output, "Retry 1 of 1 in 0 seconds after: "), c.retrs - 1);
    EXPECT_EQ(occurrences(result.output, "Retry 2"), 0);
    const nlohmann::json command = report()["commands"].back();
    EXPECT_EQ(command["retries"], c.retrs - 1);
    EXPECT_EQ(command["outcome"], c.complete ? "succeeded" : "failed");
    if (c.complete) {
      EXPECT_EQ(sha256(readFile(path("big.bin"))), sha256(content));
    }
  }
}

TEST_F(Retry, SigtermDuringTheWaitEndsTheRunAtOnce) {
  server.setFile("a.txt", "alpha\n");
  server.on("RETR a.txt").reply("425 Can't open data connection.\r\n");
  // The program is started without waiting for its end, so the test can signal it while it runs.
  auto child = startPellux({url(), "/retry:2,30", "/get:a.txt"});
  // The signal may go out only after this notice, or it could hit the login or transfer and not
  // the wait under test.
  ASSERT_TRUE(child->waitForOutput("Retry 1 of 2 in 30 seconds", std::chrono::seconds(20)));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(child->sendSignal(SIGTERM));
  const RunResult result = child->finish();
  // A steady clock is used so that a change of the system time cannot distort the measurement.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_EQ(result.exitCode, 2);
  // Five seconds is far below the wait of 30, so a run that slept on after the signal would fail
  // here.
  EXPECT_LT(seconds, 5.0);
  EXPECT_NE(result.output.find(kUserAbort), std::string::npos) << result.output;
  // A single RETR shows that the wait was given up and not just cut short to retry sooner.
  EXPECT_EQ(count(dialogue(), "RETR a.txt"), 1);
}

}  // namespace
}  // namespace pellux::test
