// Whole sessions of the built program: banner, log, login, the URL's directories, the queue,
// the stop paths, logout and the exit code, with the whole standard output compared.
#include <string>

#include "scripted_run.h"

namespace pellux::test {
namespace {

using SessionRun = ScriptedRun;

TEST_F(SessionRun, ACompletedRunExitsWithZero) {
  const RunResult result = runPellux({url(), "/type:a", "-passive:no"});
  EXPECT_EQ(masked(result), kOpening +
                                "[1] \"type:ASCII\"\nTransfer mode set to ASCII.\n"
                                "[2] \"passive:no\"\nPassive mode transfers disabled.\n" +
                                kLogout);
  EXPECT_EQ(result.exitCode, 0);
  // The login asks for the working directory that a failure file would name.
  EXPECT_EQ(server.transcript(), (Lines{"USER u", "PASS p", "PWD", "QUIT"}));
}

TEST_F(SessionRun, AFailedLoginEndsTheLogAndExitsWithOne) {
  server.on("PASS p").reply("530 Login incorrect.\r\n");
  const RunResult result = runPellux({url(), "/ilog:session.log", "/type:a"});
  EXPECT_EQ(masked(result), kBanner + kLoggingStarted +
                                "Connecting to host 127.0.0.1 on port PORT... Done\n"
                                "Logging in as u... Failed\nPassword not accepted.\n");
  EXPECT_EQ(result.exitCode, 1);
  // No logout is tried after a failed login.
  EXPECT_EQ(server.transcript(), (Lines{"USER u", "PASS p"}));
  const Lines log = splitLines(maskedLog());
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(Lines(log.end() - 3, log.end()),
            (Lines{kLogSeparator, "[*] - End of session.", kLogSeparator}));
}

TEST_F(SessionRun, LoggingFromTheStartRecordsTheWholeSession) {
  const RunResult result = runPellux({url(), "/ilog:session.log", "/passive:no", "/cwd:nowhere"});
  // A log file that does not exist yet cannot be resolved, so its name stays as written.
  EXPECT_EQ(masked(result),
            kBanner + kLoggingStarted + loginLines("u") + readyLines(scriptedDisplay()) +
                "[1] \"passive:no\"\nPassive mode transfers disabled.\n" +
                "[2] \"cwd:nowhere\"\nChanging to remote directory \"nowhere\"... Failed\n" +
                kLogout);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(splitLines(maskedLog()),
            (splitLines(logOpeningLines(scriptedDisplay())) +
             Lines{"[*] - Executing command:", "\"passive:no\"", "Command execution successful.",
                   kLogSeparator, "[*] - Executing command:", "\"cwd:nowhere\"",
                   "Execution failed: FTP command failure (server response = 550)", kLogSeparator,
                   "[*] - End of session.", kLogSeparator}));
}

TEST_F(SessionRun, ALogThatCannotBeCreatedLeavesTheRunWithoutOne) {
  const std::string bad = (path("no-such-dir") / "session.log").string();
  const RunResult result = runPellux({url(), "/ilog:" + bad, "/passive:no"});
  EXPECT_EQ(masked(result), kBanner + "Error initializing logging to " + bad + ".\n" +
                                loginLines("u") + readyLines(scriptedDisplay()) +
                                "[1] \"passive:no\"\nPassive mode transfers disabled.\n" + kLogout);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_FALSE(fs::exists(bad));
}

TEST_F(SessionRun, AFailedUrlDirectoryDoesNotStopTheOthersOrTheRun) {
  server.setDirectory("one");
  server.setDirectory("one/three");
  const RunResult result = runPellux({url("one/two/three"), "/ilog:session.log", "/pwd:where.txt"});
  EXPECT_EQ(masked(result),
            kBanner + kLoggingStarted + loginLines("u") +
                "Changing to remote directory \"one\"... Done\n"
                "Changing to remote directory \"two\"... Failed\n"
                "Changing to remote directory \"three\"... Done\n" +
                readyLines(scriptedDisplay("one/two/three")) +
                "[1] \"pwd:where.txt\"\nRetrieving present working directory... Done\n"
                "PWD (\"/one/three\") written to where.txt.\n" +
                kLogout);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(read("where.txt"), "/one/three\n");
  EXPECT_EQ(splitLines(maskedLog()),
            (splitLines(logOpeningLines(scriptedDisplay("one/two/three"))) +
             Lines{"Execution failed: FTP command failure (server response = 550)",
                   "[*] - Directory change failed:", "two", kLogSeparator,
                   "[*] - Executing command:", "\"pwd:where.txt\"", "Command execution successful.",
                   kLogSeparator, "[*] - End of session.", kLogSeparator}));
}

TEST_F(SessionRun, LogAndNologSwitchMidRun) {
  const RunResult result =
      runPellux({url(), "/nolog", "/log:mid.log", "/passive:no", "/nolog", "/passive:yes"});
  EXPECT_EQ(masked(result),
            kOpening + "[1] \"nolog\"\nLogging already disabled.\n" +
                "[2] \"log:mid.log\"\nLogging to \"mid.log\" successfully initiated.\n" +
                "[3] \"passive:no\"\nPassive mode transfers disabled.\n" +
                "[4] \"nolog\"\nLogging to \"mid.log\" successfully disabled.\n" +
                "[5] \"passive:yes\"\nPassive mode transfers enabled.\n" + kLogout);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(splitLines(maskedLog("mid.log")),
            (Lines{"[*] - Log begginning for URL:", scriptedDisplay(), kLogSeparator, kLogSeparator,
                   "[*] - Executing command:", "\"passive:no\"", "Command execution successful.",
                   kLogSeparator, "[*] - End of session.", kLogSeparator}));
}

TEST_F(SessionRun, ACriticalLogThatCannotStartStopsWithThree) {
  const std::string bad = (path("no-such-dir") / "x.log").string();
  const RunResult result = runPellux({url(), "/!log:" + bad, "/passive:no"});
  EXPECT_EQ(masked(result), kOpening + "[1] \"!log:" + bad +
                                "\"\nError initializing logging to \"" + bad + "\".\n" +
                                "\nAborting further commands.\n" + kLogout);
  EXPECT_EQ(result.exitCode, 3);
}

TEST_F(SessionRun, SleepCountdownBytesReachTheConsole) {
  const RunResult result = runPellux({url(), "/sleep:1"});
  EXPECT_EQ(masked(result), kOpening + "[1] \"sleep:1\"\n" +
                                "Sleeping:       \b\b\b\b\b\b     1\b\b\b\bDone\n" + kLogout);
  EXPECT_EQ(result.exitCode, 0);
}

TEST_F(SessionRun, LocalCommandOutputComesBetweenItsLines) {
  const RunResult result =
      runPellux({url(), "/loccmd:echo from-the-shell", "/loccmd:exit 1=0", "/loccmd:exit 1=256"});
  EXPECT_EQ(masked(result), kOpening +
                                "[1] \"loccmd:echo from-the-shell=0\"\n"
                                "Executing local command: \"echo from-the-shell\"\nfrom-the-shell\n"
                                "Execution successful.\n"
                                "[2] \"loccmd:exit 1=0\"\nExecuting local command: \"exit 1\"\n"
                                "Execution failed with error code 256.\n"
                                "[3] \"loccmd:exit 1=256\"\nExecuting local command: \"exit 1\"\n"
                                "Execution successful.\n" +
                                kLogout);
  EXPECT_EQ(result.exitCode, 0);
}

TEST_F(SessionRun, TheSemaphoreStopsTheRunWithZero) {
  write("go.flag", "");
  const RunResult result =
      runPellux({url(), "/cmdfail:rest.cmd", "/ifxq:stop.flag", "/ifxq:go.flag", "/passive:no"});
  EXPECT_EQ(masked(result),
            kOpening +
                "[1] \"ifxq:stop.flag\"\nChecking existence of semaphore \"stop.flag\"... "
                "Not Found\n"
                "[2] \"ifxq:go.flag\"\nChecking existence of semaphore \"go.flag\"... Found\n"
                "Program aborting on existence of semaphore: \"\ngo.flag\"\n"
                "\nAborting further commands.\n"
                "\nWriting remaining commands to \"rest.cmd\"... Done\n" +
                kLogout);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(read("rest.cmd"), "cwd:/\n" + failureFileState(fs::canonical(path(".")).string()) +
                                  "ifxq:go.flag\npassive:no\n");
}

}  // namespace
}  // namespace pellux::test
