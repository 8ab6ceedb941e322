/*
 * Runs small shell commands and checks what comes back: the two output streams, the exit code, the
 * ending signal and the time-out flag. runProcess serves children that need no attention while
 * they run. ChildProcess serves the test that has to see output and send a signal first, before
 * finish() collects the result.
 */
#include "support/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace pellux::test {
namespace {

using namespace std::chrono_literals;

TEST(RunProcess, CapturesBothStreamsAndTheExitCode) {
  auto result = runProcess({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, {});
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.output, "out\n");
  EXPECT_EQ(result.errors, "err\n");
}

TEST(RunProcess, EnvironmentDirectoryAndInput) {
  ::setenv("PELLUX_FROM_PARENT", "leak", 1);
  RunOptions options;
  options.environment = {{"EXTRA", "value"}, {"HOME", "/nowhere"}};
  options.workingDirectory = "/tmp";
  options.input = "typed\n";
  // The shell prints `none` only if the variable set in the parent did not reach the child.
  auto result =
      runProcess({"sh", "-c", "pwd; echo $EXTRA $HOME ${PELLUX_FROM_PARENT:-none}; cat"}, options);
  ::unsetenv("PELLUX_FROM_PARENT");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "/tmp\nvalue /nowhere none\ntyped\n");
}

TEST(RunProcess, StdinIsAtItsEndByDefault) {
  auto result = runProcess({"/bin/cat"}, RunOptions{.timeout = 5s});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "");
}

TEST(RunProcess, KillsItsChildAtTheTimeOut) {
  auto start = std::chrono::steady_clock::now();
  auto result = runProcess({"/bin/sleep", "30"}, RunOptions{.timeout = 300ms});
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.exitCode, -1);
  // The bound lies far above 300 ms and far below the 30 s sleep, so only a killed child meets it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(RunProcess, MissingProgramExits127) {
  auto result = runProcess({"/nonexistent/program"}, {});
  EXPECT_EQ(result.exitCode, 127);
}

TEST(ChildProcess, SignalAfterOutputSeen) {
  // The trap is set before "ready" is printed. A SIGINT sent without waiting for that line could
  // end the shell before its handler exists, with no "got" and no exit code 2.
  ChildProcess child(
      {"/bin/sh", "-c", "trap 'echo got; exit 2' INT; echo ready; while :; do sleep 0.05; done"},
      RunOptions{.timeout = 10s});
  ASSERT_TRUE(child.waitForOutput("ready\n", 5s));
  EXPECT_TRUE(child.sendSignal(SIGINT));
  auto result = child.finish();
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.output, "ready\ngot\n");
}

}  // namespace
}  // namespace pellux::test
