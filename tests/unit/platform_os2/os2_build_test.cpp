// What the OS/2 build does where the builds differ, run against the stand-in layer: its
// limits and line ends, no digests, the socket library's error numbers, the runtime's full
// path, the shell's status and the abort signals.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/digest.h"
#include "platform/os2/os2_runtime.h"
#include "platform/platform.h"
#include "platform/socket.h"

namespace pellux::platform {
namespace {

constexpr std::uint32_t kLoopback = 0x0100007f;

TEST(Os2Build, LimitsAndLineEnds) {
  // The two limits differ by one in this build, so exchanging them would be noticed.
  EXPECT_EQ(pathLimit(), 255u);
  EXPECT_EQ(failureFileLimit(), 256u);
  EXPECT_EQ(textNewline(), "\r\n");
  EXPECT_EQ(abortTrailer(), "\n");
}

TEST(Os2Build, NoDigestsAndSaysSo) {
  for (const HashAlgorithm algorithm : kHashAlgorithms) {
    std::string error;
    EXPECT_EQ(makeDigest(algorithm, error), nullptr);
    EXPECT_EQ(error, "Verification is not available in this build.");
  }
}

TEST(Os2Build, SocketLibraryErrorNumbers) {
  EXPECT_TRUE(isConnectionRefused(10061));
  // The host's errno values must not match; only the socket library's numbering counts in this
  // build.
  EXPECT_FALSE(isConnectionRefused(ECONNREFUSED));
  EXPECT_TRUE(isConnectInProgress(10036));
  // 10035 counts as a pending connection and as would-block, 10036 only as the former.
  EXPECT_TRUE(isConnectInProgress(10035));
  EXPECT_FALSE(isConnectInProgress(EINPROGRESS));
  EXPECT_FALSE(isConnectInProgress(EAGAIN));
  EXPECT_TRUE(isWouldBlock(10035));
  EXPECT_FALSE(isWouldBlock(10036));
}

TEST(Os2Build, RefusedConnectionsAndEmptyReceivesReportTheLibrarysNumbers) {
  Socket bound = createStreamSocket();
  ASSERT_TRUE(bindSocket(bound.get(), {kLoopback, 0}));
  const auto endpoint = localEndpoint(bound.get());
  ASSERT_TRUE(endpoint);
  Socket client = createStreamSocket();
  ASSERT_TRUE(setBlocking(client.get(), false));
  // The refusal may arrive at once or after a wait. On both ways the last error has to end up as
  // 10061, so the check for it follows the branch.
  if (startConnect(client.get(), *endpoint) == ConnectStart::InProgress) {
    EXPECT_EQ(lastSocketError(), 10036);
    ASSERT_EQ(waitWritable(client.get(), 5), WaitResult::Ready);
    ASSERT_TRUE(connectionWasRefused(client.get()));
  }
  EXPECT_EQ(lastSocketError(), 10061);

  Socket listener = createStreamSocket();
  ASSERT_TRUE(bindSocket(listener.get(), {kLoopback, 0}));
  ASSERT_TRUE(listenSocket(listener.get(), 1));
  Socket other = createStreamSocket();
  ASSERT_TRUE(setBlocking(other.get(), false));
  // The connection is never accepted; the kernel completes it from the backlog. That gives a
  // connected client with nothing to read.
  ASSERT_NE(startConnect(other.get(), *localEndpoint(listener.get())), ConnectStart::Failed);
  ASSERT_EQ(waitWritable(other.get(), 5), WaitResult::Ready);
  char byte = 0;
  // On a non-blocking socket an empty receive is -1 with would-block, which differs from the 0 of
  // a closed peer.
  EXPECT_EQ(receive(other.get(), &byte, 1), -1);
  EXPECT_EQ(lastSocketError(), 10035);
}

TEST(Os2Build, TheLocalHostAddressIsTheHostIdentifierInNetworkOrder) {
  // The identifier comes in host order, so htonl is needed before the two can be compared.
  EXPECT_EQ(localHostAddress(), htonl(static_cast<std::uint32_t>(os2::gethostid())));
}

TEST(Os2Build, FullPathNeedNotExistAndStopsAt255Characters) {
  const std::string current = std::filesystem::current_path().string();
  // The path is worked out as text against the current directory; neither the file nor the
  // directories a and b have to exist.
  EXPECT_EQ(fullPath("no-such.log"), current + "/no-such.log");
  EXPECT_EQ(fullPath("a/./b/../c.log"), current + "/a/c.log");
  // What is left after the current directory and a slash: if that directory has 20 characters, 234
  // remain, and 20 + 1 + 234 is 255. One more must give nullopt.
  const std::size_t room = 255 - current.size() - 1;
  ASSERT_GT(room, 2u) << current;
  const auto longest = fullPath(std::string(room, 'x'));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), 255u);
  EXPECT_EQ(fullPath(std::string(room + 1, 'x')), std::nullopt);
}

TEST(Os2Build, TheShellReturnsTheExitCode) {
  ASSERT_TRUE(shellAvailable());
  EXPECT_EQ(runShellCommand("exit 0"), 0);
  // The exit code comes back as it is, 3 and not the 768 of a raw wait status.
  EXPECT_EQ(runShellCommand("exit 3"), 3);
  EXPECT_EQ(runShellCommand("exit 255"), 255);
}

TEST(Os2Build, ADirectoryIsCreatedWithoutAPermissionMode) {
  // The process number keeps runs that share a current directory apart.
  const std::string path = "os2-build-test-dir." + std::to_string(::getpid());
  const mode_t previous = ::umask(022);
  ASSERT_TRUE(makeDirectory(path));
  ::umask(previous);
  const auto status = fileStatus(path);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->isDirectory);
  EXPECT_TRUE(removeDirectory(path));
}

TEST(Os2Build, SummerTimeIsIncludedInTheLocalOffset) {
  ::setenv("TZ", "EST5EDT", 1);
  // This TZ value names no changeover dates, so the C library's default rule decides that July is
  // summer time.
  EXPECT_EQ(localZoneOffsetSeconds(994000000), -4 * 3600);  // July 2001
  EXPECT_EQ(standardZoneOffsetSeconds(), -5 * 3600);
  ::unsetenv("TZ");
  ::tzset();
}

// The status carries the number the handler was given, so the parent can check it. _exit skips the
// test runner's own exit handlers in the child.
extern "C" void exitWithSignalNumber(int signal) { ::_exit(100 + signal); }

TEST(Os2Build, TheAbortHandlerTakesInterruptTerminationAndBreak) {
  struct Case {
    int raised;  // the runtime's number
    int exitCode;
  };
  // Taking off the 100, the handler must be given 2, 15 and 21.
  const Case cases[] = {{os2::kSigInt, 102}, {os2::kSigTerm, 115}, {os2::kSigBreak, 121}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raised);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      installAbortHandler(exitWithSignalNumber);
      // The signal goes through the runtime's own raise, because the numbers in the table are the
      // runtime's.
      os2::raise(c.raised);
      ::_exit(1);  // the handler did not run
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
  }
  // A signal the build does not register, such as hang-up, still ends the process.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Installing the handler must leave hang-up at its default action.
    installAbortHandler(exitWithSignalNumber);
    ::raise(SIGHUP);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Ended by a signal, not by an exit: had the handler run or the raise returned, the child would
  // have exited with a status.
  EXPECT_TRUE(WIFSIGNALED(status));
}

}  // namespace
}  // namespace pellux::platform
