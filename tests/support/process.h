#pragma once

// Runs a child program for end-to-end tests: arguments, extra environment,
// a working directory, stdin from /dev/null (or given text), a bounded
// time-out, stdout and stderr captured. Only its own child is ever killed.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace pellux::test {

struct RunOptions {
  // Added to the inherited environment, replacing variables of that name.
  std::vector<std::pair<std::string, std::string>> environment{};
  // Inherited PELLUX_* variables are dropped unless this is set, so a
  // developer's shell cannot change what a test sees.
  bool keepPelluxEnvironment = false;
  std::string workingDirectory{};  // empty: the current one
  std::string input{};             // written to stdin, then closed
  // Keep stdin an open pipe (after `input`) until finish(), for children
  // that run until their stdin ends.
  bool keepStdinOpen = false;
  std::chrono::milliseconds timeout{60'000};
};

struct RunResult {
  bool started = false;
  bool timedOut = false;  // killed with SIGKILL at the time-out
  int exitCode = -1;      // -1 unless the child exited normally
  int signal = 0;         // the signal that ended it, or 0
  std::string output;     // stdout
  std::string errors;     // stderr
};

// A running child. The destructor kills and reaps it when it still runs.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const RunOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool sendSignal(int signal);
  // True once stdout holds `text`; false at the time-out or when the child
  // ended without printing it.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  const std::string& output() const { return result_.output; }
  // Closes stdin and waits for the end, within what is left of the run's
  // time-out.
  RunResult finish();

 private:
  void pump(std::chrono::milliseconds slice);
  bool reap(bool block);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string input_;
  bool keepStdinOpen_ = false;
  std::chrono::steady_clock::time_point deadline_;
  RunResult result_;
  bool ended_ = false;
};

RunResult runProcess(const std::vector<std::string>& argv, const RunOptions& options);

}  // namespace pellux::test
