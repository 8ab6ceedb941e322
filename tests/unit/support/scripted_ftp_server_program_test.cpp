// The scripted_ftp_server program, as end-to-end tests and the demonstration run it.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/process.h"

namespace pellux::test {
namespace {

using namespace std::chrono_literals;

// A fresh directory with one known file, removed with the object. mkdtemp replaces the X's in
// place, so the pattern has to be a writable array. The error_code overload keeps a failed removal
// from throwing out of the destructor.
struct ServedDirectory {
  ServedDirectory() {
    char pattern[] = "/tmp/pellux-served-XXXXXX";
    path = ::mkdtemp(pattern);
    std::ofstream(path + "/a.txt") << "from the program\n";
  }
  ~ServedDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// curl's own limit of 10 s is below the 20 s of runProcess, so a stuck transfer ends with curl's
// message in `errors` and not with a kill.
RunResult fetch(const std::string& port, const std::string& name) {
  return runProcess(
      {"/usr/bin/curl", "-s", "-S", "--max-time", "10", "ftp://u:p@127.0.0.1:" + port + "/" + name},
      RunOptions{.timeout = 20s});
}

TEST(ScriptedFtpServerProgram, ServesUntilStdinEnds) {
  ASSERT_EQ(::access("/usr/bin/curl", X_OK), 0) << "curl is not installed";
  ServedDirectory served;
  // The port file lies beside the served directory, not in it, so the destructor does not remove
  // it and the test does so itself.
  std::string portFile = served.path + ".port";
  ChildProcess server({SCRIPTED_SERVER_BINARY, "--root", served.path, "--port-file", portFile},
                      RunOptions{.keepStdinOpen = true, .timeout = 30s});
  // The program prints its port as the first line. Waiting for the line end makes sure that the
  // whole number is there before it is cut out. The port file is read right after that without a
  // wait, so the program has to write it before it prints.
  ASSERT_TRUE(server.waitForOutput("\n", 10s));
  std::string port = server.output().substr(0, server.output().find('\n'));
  std::ifstream written(portFile);
  std::string fromFile;
  written >> fromFile;
  EXPECT_EQ(fromFile, port);
  std::filesystem::remove(portFile);

  auto first = fetch(port, "a.txt");
  EXPECT_EQ(first.output, "from the program\n") << first.errors;
  auto second = fetch(port, "a.txt");  // clients one after another
  EXPECT_EQ(second.output, "from the program\n") << second.errors;

  auto result = server.finish();  // closes stdin
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
}

TEST(ScriptedFtpServerProgram, StopsOnSigterm) {
  ServedDirectory served;
  ChildProcess server({SCRIPTED_SERVER_BINARY, "--root", served.path},
                      RunOptions{.keepStdinOpen = true, .timeout = 30s});
  ASSERT_TRUE(server.waitForOutput("\n", 10s));
  EXPECT_TRUE(server.sendSignal(SIGTERM));
  auto start = std::chrono::steady_clock::now();
  auto result = server.finish();
  // An exit code of 0 shows that the program handled the signal: a child ended by a signal has the
  // exit code -1.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(ScriptedFtpServerProgram, RejectsBadArguments) {
  // The root is a real directory, so the port "x" is the argument at fault.
  auto result = runProcess({SCRIPTED_SERVER_BINARY, "--port", "x", "--root", "/tmp"},
                           RunOptions{.timeout = 10s});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("usage:"), std::string::npos);
}

}  // namespace
}  // namespace pellux::test
