/*
 * Forks and executes a server program, polls its port until it answers, and ends it by signal. The
 * one piece of state is pid_, positive from a successful fork until the child is reaped, and every
 * path that reaps sets it to -1 so that no later signal can reach a reused pid. start() comes
 * first, then waitUntilGreeting(); stop() may be called at any time and does nothing without a
 * child.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pellux::test {
namespace {

constexpr Millis kStopWait{2000};

}  // namespace

bool ServerProcess::start(const Launch& launch) {
  stop();
  std::vector<char*> argv;
  for (const std::string& argument : launch.argv)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    int output = ::open(launch.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int none = ::open("/dev/null", O_RDONLY);
    if (none >= 0) ::dup2(none, 0);
    if (output >= 0) {
      ::dup2(output, 1);
      ::dup2(output, 2);
    }
    // The signal mask survives exec, so a SIGTERM blocked in the calling thread would stay blocked
    // in the server and stop() would have to fall back on SIGKILL.
    sigset_t all;
    ::sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    for (const auto& [name, value] : launch.environment) ::setenv(name.c_str(), value.c_str(), 1);
    if (launch.inChild && !launch.inChild()) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid_ > 0;
}

bool ServerProcess::waitUntilGreeting(const Endpoint& at, Millis timeout, bool acceptOnly) {
  std::atomic<bool> never{false};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // With WNOHANG the result is 0 while the child still runs, so this never blocks the polling.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // it exited (a bad configuration or a taken port)
      return false;
    }
    // The greeting proves the server itself answers on the port.
    Fd probe = connectWithin(at, Millis(200), never);
    if (probe.valid() && acceptOnly) return true;
    if (probe.valid()) {
      auto greeting = receiveSome(probe, 512, Millis(1000), never);
      if (greeting.bytes.rfind("220", 0) == 0) return true;
    }
    pause(Millis(20), never);
  }
  return false;
}

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopWait;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(Millis(10));
  }
  pid_ = -1;
}

}  // namespace pellux::test
