// What the Windows build does where the builds differ: its limits and line ends, the Windows
// Sockets error numbers, the full-path service, the shell's status and the abort signals.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/socket.h"

namespace pellux::platform {
namespace {

constexpr int kWouldBlock = 10035;  // WSAEWOULDBLOCK
constexpr int kInProgress = 10036;  // WSAEINPROGRESS
constexpr int kRefused = 10061;     // WSAECONNREFUSED
constexpr std::uint32_t kLoopback = 0x0100007f;

TEST(WindowsBuild, LimitsAndLineEnds) {
  EXPECT_EQ(pathLimit(), 259u);
  EXPECT_EQ(failureFileLimit(), 259u);
  EXPECT_EQ(textNewline(), "\r\n");
  EXPECT_EQ(abortTrailer(), "\n");
}

TEST(WindowsBuild, WindowsSocketsErrorNumbers) {
  EXPECT_TRUE(isConnectionRefused(kRefused));
  EXPECT_FALSE(isConnectionRefused(111));  // the Linux number means nothing here
  EXPECT_TRUE(isConnectInProgress(kInProgress));
  EXPECT_TRUE(isConnectInProgress(kWouldBlock));
  EXPECT_FALSE(isConnectInProgress(115));
  EXPECT_FALSE(isConnectInProgress(kRefused));
  EXPECT_TRUE(isWouldBlock(kWouldBlock));
  EXPECT_FALSE(isWouldBlock(kInProgress));
}

TEST(WindowsBuild, RefusedConnectionsAndEmptyReceivesReportWindowsNumbers) {
  socketStartup();
  Socket bound = createStreamSocket();
  ASSERT_TRUE(bound) << lastSocketError();
  ASSERT_TRUE(bindSocket(bound.get(), {kLoopback, 0}));
  const auto endpoint = localEndpoint(bound.get());
  ASSERT_TRUE(endpoint);
  Socket client = createStreamSocket();
  ASSERT_TRUE(setBlocking(client.get(), false));
  if (startConnect(client.get(), *endpoint) == ConnectStart::InProgress) {
    ASSERT_EQ(waitWritable(client.get(), 5), WaitResult::Ready);
    ASSERT_TRUE(connectionWasRefused(client.get()));
  }
  EXPECT_EQ(lastSocketError(), kRefused);

  Socket listener = createStreamSocket();
  ASSERT_TRUE(bindSocket(listener.get(), {kLoopback, 0}));
  ASSERT_TRUE(listenSocket(listener.get(), 1));
  Socket other = createStreamSocket();
  ASSERT_TRUE(setBlocking(other.get(), false));
  const ConnectStart start = startConnect(other.get(), *localEndpoint(listener.get()));
  ASSERT_NE(start, ConnectStart::Failed);
  if (start == ConnectStart::InProgress) {
    EXPECT_EQ(lastSocketError(), kWouldBlock);
  }
  ASSERT_EQ(waitWritable(other.get(), 5), WaitResult::Ready);
  char byte = 0;
  EXPECT_EQ(receive(other.get(), &byte, 1), -1);
  EXPECT_EQ(lastSocketError(), kWouldBlock);
}

TEST(WindowsBuild, FullPathNeedNotExistAndStopsAt259Characters) {
  const std::string current = std::filesystem::current_path().string();
  const auto missing = fullPath("no-such.log");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, current + "\\no-such.log");
  // Forward slashes and dots are normalised by the runtime.
  EXPECT_EQ(fullPath("a/./b/../c.log"), current + "\\a\\c.log");

  const std::size_t room = 259 - current.size() - 1;
  ASSERT_GT(room, 2u) << current;
  const auto longest = fullPath(std::string(room, 'x'));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), 259u);
  EXPECT_EQ(fullPath(std::string(room + 1, 'x')), std::nullopt);
}

TEST(WindowsBuild, TheShellReturnsTheExitCode) {
  ASSERT_TRUE(shellAvailable());
  EXPECT_EQ(runShellCommand("exit 0"), 0);
  EXPECT_EQ(runShellCommand("exit 3"), 3);
  EXPECT_EQ(runShellCommand("exit 255"), 255);
}

volatile std::sig_atomic_t caught = 0;
extern "C" void recordSignal(int signal) { caught = signal; }

TEST(WindowsBuild, TheAbortHandlerTakesInterruptTerminationAndBreak) {
  for (const int signal : {SIGINT, SIGTERM, SIGBREAK}) {
    SCOPED_TRACE(signal);
    caught = 0;
    // The runtime resets a handler once it has run, so it is registered for every raise.
    installAbortHandler(recordSignal);
    ASSERT_EQ(std::raise(signal), 0);
    EXPECT_EQ(caught, signal);
  }
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGBREAK, SIG_DFL);
}

}  // namespace
}  // namespace pellux::platform
