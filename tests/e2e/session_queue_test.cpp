// A long queue: 2000 commands loaded by appcmd, numbered without a gap across the
// compaction of the queue, a stop deep inside it, and the queue's size after the run.
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>

#include "app/program.h"
#include "core/url.h"
#include "exec/session.h"
#include "scripted_run.h"
#include "support/stdout_capture.h"

namespace pellux::test {
namespace {

using SessionRun = ScriptedRun;

constexpr int kCommands = 2000;

/// sleep with a negative time waits not at all, and its rendering tells the lines apart.
std::string manyCommands(int criticalLine = 0) {
  std::string text;
  for (int i = 1; i <= kCommands; ++i) {
    text += i == criticalLine ? "!loccwd:absent\n" : "sleep:-" + std::to_string(i) + "\n";
  }
  return text;
}

std::string sleepLines(int number, int line) {
  return "[" + std::to_string(number) + "] \"sleep:-" + std::to_string(line) +
         "\"\nSleeping:       \b\b\b\bDone\n";
}

std::string appcmdLines() {
  return "[1] \"appcmd:many.cmd\"\nAdding commands from \"many.cmd\":\n"
         "Complete success: " +
         std::to_string(kCommands) + " command(s) added.\n";
}

TEST_F(SessionRun, TwoThousandCommandsRunInOrderWithoutAGapInTheNumbers) {
  write("many.cmd", manyCommands());
  const auto started = std::chrono::steady_clock::now();
  const RunResult result = runPellux({url(), "/appcmd:many.cmd"});
  const auto took = std::chrono::steady_clock::now() - started;

  std::string expected = kOpening + appcmdLines();
  for (int i = 1; i <= kCommands; ++i) expected += sleepLines(i + 1, i);
  expected += kLogout;
  EXPECT_EQ(masked(result), expected);
  EXPECT_EQ(result.exitCode, 0);
  // Session commands cost no round trip; the run is bound by the queue's own work.
  EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(SessionRun, AStopAfterTheCompactionSavesTheRightCommands) {
  constexpr int kCritical = 1500;
  write("many.cmd", manyCommands(kCritical));
  const RunResult result = runPellux({url(), "/cmdfail:rest.cmd", "/appcmd:many.cmd"});

  std::string expected = kOpening + appcmdLines();
  for (int i = 1; i < kCritical; ++i) expected += sleepLines(i + 1, i);
  expected += "[" + std::to_string(kCritical + 1) +
              "] \"!loccwd:absent\"\nChanging local directory to \"absent\"... Failed\n"
              "\nAborting further commands.\n"
              "\nWriting remaining commands to \"rest.cmd\"... Done\n" +
              kLogout;
  EXPECT_EQ(masked(result), expected);
  EXPECT_EQ(result.exitCode, 3);

  std::string rest =
      "cwd:/\n" + failureFileState(fs::canonical(path(".")).string()) + "!loccwd:absent\n";
  for (int i = kCritical + 1; i <= kCommands; ++i) rest += "sleep:-" + std::to_string(i) + "\n";
  EXPECT_EQ(read("rest.cmd"), rest);
}

TEST_F(SessionRun, TheQueueIsCompactedOnceLessThanHalfOfItRemains) {
  write("many.cmd", manyCommands());
  Session session;
  ASSERT_TRUE(parseUrl(url(), 21, session.url));
  session.settings.commandDelay = 0;
  session.settings.statusDisplay = false;
  StdoutCapture out;
  const bool queued = session.queue.parseCommand("appcmd", path("many.cmd").string());
  const int exitCode = runSession(session);
  const std::string output = out.text();

  ASSERT_TRUE(queued);
  EXPECT_EQ(exitCode, 0);
  EXPECT_NE(output.find("[2001] \"sleep:-2000\""), std::string::npos);
  // 2001 commands needed 2048 slots; once fewer than 1024 were left behind the running one,
  // the rest moved to the front of a 1024-slot array, and the queue stayed that size.
  EXPECT_EQ(session.queue.capacity(), 1024u);
}

}  // namespace
}  // namespace pellux::test
