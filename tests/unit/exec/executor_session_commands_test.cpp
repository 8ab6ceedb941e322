// The session commands the executor runs itself, through executeCommand, with the exact
// console bytes and the log lines they leave.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "executor_fixture.h"

namespace pellux::test {
namespace {

using Lines = std::vector<std::string>;
const std::string kSeparator(60, '-');

TEST_F(ExecutorTest, AnnouncesWithTheNumberAndTheRenderingAsWritten) {
  execute("TYPE", "i", 3);
  EXPECT_EQ(output, "[3] \"type:binary\"\nTransfer mode set to binary.\n");
  execute("!type", "a", 0);
  EXPECT_EQ(output, "Transfer mode set to ASCII.\n");
  EXPECT_FALSE(session.settings.binary);
  // The type is the handlers' business: nothing goes to the server here.
  EXPECT_TRUE(commands().empty());
}

TEST_F(ExecutorTest, SwitchesSetTheirFieldAndPrintTheirMessage) {
  struct Case {
    std::string keyword;
    std::function<bool()> state;
    std::string enabled;
    std::string disabled;
  };
  RunSettings& s = session.settings;
  const Case cases[] = {
      {"passive", [&] { return s.passive; }, "Passive mode transfers enabled.",
       "Passive mode transfers disabled."},
      {"update", [&] { return s.update; }, "Skipping of same-size file transfers enabled.",
       "Skipping of same-size file transfers disabled."},
      {"chkdate", [&] { return s.chkdate; }, "Skipping of same date/time file transfers enabled.",
       "Skipping of same date/time file transfers disabled."},
      {"tmstamp", [&] { return s.tmstamp; }, "Downloaded file timestamping enabled.",
       "Downloaded file timestamping disabled."},
      {"utcstamp", [&] { return s.utcstamp; }, "UTC timestamp conversion enabled.",
       "UTC timestamp conversion disabled."},
      {"status", [&] { return session.client.switches().statusDisplay; }, "Status display enabled.",
       "Status display disabled."},
      {"epsv", [&] { return session.client.switches().epsv; }, "EPSV and EPRT on IPv4 enabled.",
       "EPSV and EPRT on IPv4 disabled."},
      {"pipeline", [&] { return session.client.switches().pipeline; },
       "Pipelined commands enabled.", "Pipelined commands disabled."},
      {"restart", [&] { return s.restart; }, "Transfer restart attempts enabled.",
       "Transfer restart attempts disabled."},
  };
  std::uint32_t number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_FALSE(execute(c.keyword, "no", number));
    EXPECT_EQ(output,
              "[" + std::to_string(number) + "] \"" + c.keyword + ":no\"\n" + c.disabled + "\n");
    EXPECT_FALSE(c.state());
    ++number;
    EXPECT_FALSE(execute(c.keyword, "Y", number));
    EXPECT_EQ(output,
              "[" + std::to_string(number) + "] \"" + c.keyword + ":yes\"\n" + c.enabled + "\n");
    EXPECT_TRUE(c.state());
    ++number;
  }
}

TEST_F(ExecutorTest, SuccessfulCommandsGetTheCommandEntryAndTheClosingLine) {
  startLogging();
  execute("passive", "no", 1);
  execute("cwd", "missing", 2);
  EXPECT_EQ(logAfterOpening(),
            (Lines{"[*] - Executing command:", "\"passive:no\"", "Command execution successful.",
                   kSeparator, "[*] - Executing command:", "\"cwd:missing\"",
                   "Execution failed: FTP command failure (server response = 550)", kSeparator}));
}

TEST_F(ExecutorTest, CwdReportsDoneOrFailedAndStopsOnlyWhenCritical) {
  server.setDirectory("sub");
  EXPECT_FALSE(execute("cwd", "sub", 1));
  EXPECT_EQ(output, "[1] \"cwd:sub\"\nChanging to remote directory \"sub\"... Done\n");
  EXPECT_EQ(session.client.workingDirectory(), "/sub");
  EXPECT_FALSE(execute("cwd", "nowhere", 2));
  EXPECT_EQ(output, "[2] \"cwd:nowhere\"\nChanging to remote directory \"nowhere\"... Failed\n");
  EXPECT_TRUE(execute("!cwd", "nowhere", 3));
}

TEST_F(ExecutorTest, ArgumentsAreDecodedForTheWorkButTheQueuedCommandKeepsItsEscapes) {
  server.setDirectory("a=b c");
  EXPECT_FALSE(execute("cwd", "a%3Db%20c", 1));
  EXPECT_EQ(output, "[1] \"cwd:a%3Db%20c\"\nChanging to remote directory \"a=b c\"... Done\n");
  EXPECT_EQ(commands(), (Lines{"CWD a=b c", "PWD"}));
  EXPECT_EQ(session.queue.at(session.queue.position())->operand1, "a%3Db%20c");
}

TEST_F(ExecutorTest, PwdWritesTheDirectoryToTheFile) {
  server.setDirectory("work");
  execute("cwd", "work", 1);
  EXPECT_FALSE(execute("pwd", "here.txt", 2));
  EXPECT_EQ(output,
            "[2] \"pwd:here.txt\"\nRetrieving present working directory... Done\n"
            "PWD (\"/work\") written to here.txt.\n");
  EXPECT_EQ(readFile(path("here.txt")), "/work\n");
}

TEST_F(ExecutorTest, PwdFailuresNameTheirCause) {
  startLogging();
  EXPECT_TRUE(execute("!pwd", "no/such/dir/here.txt", 1));
  EXPECT_EQ(output,
            "[1] \"!pwd:no/such/dir/here.txt\"\nRetrieving present working directory... Done\n"
            "Error opening file.\n");
  const std::string noEntry = std::strerror(ENOENT);
  EXPECT_EQ(logAfterOpening(), (Lines{"[*] - Executing command:", "\"!pwd:no/such/dir/here.txt\"",
                                      "Execution failed: local file open failure (errno = 2)",
                                      noEntry, noEntry, kSeparator}));

  server.on("PWD").reply("550 Not telling.\r\n");
  EXPECT_FALSE(execute("pwd", "here.txt", 2));
  EXPECT_EQ(output, "[2] \"pwd:here.txt\"\nRetrieving present working directory... Failed\n");
  EXPECT_FALSE(std::filesystem::exists(path("here.txt")));
  const Lines log = logAfterOpening();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Execution failed: FTP command failure (server response = 550)");
}

TEST_F(ExecutorTest, SizeWritesTheNumberAndAFailedQueryWritesNoFile) {
  server.setFile("empty.bin", "");
  server.setFile("five.bin", "12345");
  EXPECT_FALSE(execute("size", "empty.bin=size0.txt", 1));
  // A session starts in ASCII type: the size is asked in the binary type in effect.
  EXPECT_EQ(output,
            "[1] \"size:empty.bin=size0.txt\"\nSetting binary transfer mode... Done\n"
            "Retrieving file size... Done (0 bytes)\n"
            "Size of \"empty.bin\" written to size0.txt.\n");
  EXPECT_EQ(readFile(path("size0.txt")), "0\n");
  EXPECT_FALSE(execute("size", "five.bin=size5.txt", 2));
  EXPECT_EQ(readFile(path("size5.txt")), "5\n");

  startLogging();
  server.on("SIZE gone.bin").reply("550 No such file.\r\n");
  EXPECT_TRUE(execute("!size", "gone.bin=gone.txt", 3));
  EXPECT_EQ(output,
            "[3] \"!size:gone.bin=gone.txt\"\nRetrieving file size... Failed\n"
            "Unable to determine file size.\n");
  EXPECT_FALSE(std::filesystem::exists(path("gone.txt")));
  const Lines log = logAfterOpening();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Execution failed: FTP command failure (server response = 550)");
}

TEST_F(ExecutorTest, LoccwdChangesTheProcessDirectoryOrLogsTheErrorNumber) {
  std::filesystem::create_directory(path("inner"));
  EXPECT_FALSE(execute("loccwd", "inner", 1));
  EXPECT_EQ(output, "[1] \"loccwd:inner\"\nChanging local directory to \"inner\"... Done\n");
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(path("inner")));

  startLogging();
  EXPECT_FALSE(execute("loccwd", "absent", 2));
  EXPECT_EQ(output, "[2] \"loccwd:absent\"\nChanging local directory to \"absent\"... Failed\n");
  EXPECT_EQ(logAfterOpening(),
            (Lines{"[*] - Executing command:", "\"loccwd:absent\"",
                   "Execution failed: return code = 2", std::strerror(ENOENT), kSeparator}));
}

TEST_F(ExecutorTest, SleepWritesTheCountdownBytes) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(execute("sleep", "1", 1));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(output, "[1] \"sleep:1\"\nSleeping:       \b\b\b\b\b\b     1\b\b\b\bDone\n");
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  // A negative time is accepted by the parser and waits not at all.
  EXPECT_FALSE(execute("sleep", "-4", 2));
  EXPECT_EQ(output, "[2] \"sleep:-4\"\nSleeping:       \b\b\b\bDone\n");
}

TEST_F(ExecutorTest, IfxqStopsOnAnExistingFileEvenWithoutTheCriticalMark) {
  startLogging();
  EXPECT_FALSE(execute("ifxq", "stop.flag", 1));
  EXPECT_EQ(output,
            "[1] \"ifxq:stop.flag\"\nChecking existence of semaphore \"stop.flag\"... Not Found\n");
  EXPECT_FALSE(executor.stoppedBySemaphore());
  writeFile(path("stop.flag"), "");
  EXPECT_TRUE(execute("ifxq", "stop.flag", 2));
  EXPECT_EQ(output,
            "[2] \"ifxq:stop.flag\"\nChecking existence of semaphore \"stop.flag\"... Found\n"
            "Program aborting on existence of semaphore: \"\nstop.flag\"\n");
  EXPECT_TRUE(executor.stoppedBySemaphore());
  // No command entry and no closing line: the entries are the whole record.
  EXPECT_EQ(
      logAfterOpening(),
      (Lines{"[*] - Program continued on non-existence of semaphore:", "\"stop.flag\"", kSeparator,
             "[*] - Program abort on existence of semaphore:", "\"stop.flag\"", kSeparator}));
}

TEST_F(ExecutorTest, LoccmdComparesTheRawWaitStatusWithTheList) {
  startLogging();
  EXPECT_FALSE(execute("loccmd", "exit 0", 1));
  EXPECT_EQ(
      output,
      "[1] \"loccmd:exit 0=0\"\nExecuting local command: \"exit 0\"\nExecution successful.\n");
  EXPECT_FALSE(execute("loccmd", "exit 1=0", 2));
  EXPECT_EQ(output,
            "[2] \"loccmd:exit 1=0\"\nExecuting local command: \"exit 1\"\n"
            "Execution failed with error code 256.\n");
  EXPECT_FALSE(execute("loccmd", "exit 1=0;256", 3));
  EXPECT_EQ(output,
            "[3] \"loccmd:exit 1=0;256\"\nExecuting local command: \"exit 1\"\n"
            "Execution successful.\n");
  EXPECT_TRUE(execute("!loccmd", "exit 3", 4));
  EXPECT_EQ(
      logAfterOpening(),
      (Lines{"[*] - Executing command:", "\"loccmd:exit 0=0\"", "Command execution successful.",
             kSeparator, "[*] - Executing command:", "\"loccmd:exit 1=0\"",
             "Execution failed: command return code = 256", kSeparator,
             "[*] - Executing command:", "\"loccmd:exit 1=0;256\"", "Command execution successful.",
             kSeparator, "[*] - Executing command:", "\"!loccmd:exit 3=0\"",
             "Execution failed: command return code = 768", kSeparator}));
}

}  // namespace
}  // namespace pellux::test
