/*
 * Runs a child with its three standard streams on pipes and gathers what it prints, all in the
 * caller's thread. The constructor forks and keeps the parent's pipe ends; after that, bytes move
 * only while waitForOutput() or finish() calls pump(). reap() records how the child ended, and
 * ended_ then tells the other methods to leave pid_ alone. deadline_ is fixed at construction, so
 * time the test spends between calls counts against it too.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

extern char** environ;

namespace pellux::test {
namespace {

using Millis = std::chrono::milliseconds;
// How long output is still collected after the child ended, for pipes a
// grandchild may keep open.
constexpr Millis kDrainAfterExit{500};

// The map holds one value per name, so options.environment replaces inherited entries. The split
// is at the first "=": "A=b=c" becomes name A with value "b=c".
std::vector<std::string> childEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    std::string name = text.substr(0, equals);
    if (!options.keepPelluxEnvironment && name.rfind("PELLUX_", 0) == 0) continue;
    variables[name] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) variables[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

// The program to run: a name without "/" is looked up in PATH.
std::string programPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = ::getenv("PATH");
  std::string directories = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    auto end = std::min(directories.find(':', start), directories.size());
    std::string candidate = directories.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

// The pointers refer into the strings of `texts`, which must stay alive and unchanged until
// execve. The final null ends the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const RunOptions& options)
    : input_(options.input),
      keepStdinOpen_(options.keepStdinOpen),
      deadline_(std::chrono::steady_clock::now() + options.timeout) {
  if (argv.empty()) return;
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps these descriptors out of the executed program, while the dup2 copies on 0 to 2
  // survive. Otherwise the child would hold the write end of its own stdin and never see it end.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return;
  }
  // Writing to the stdin of a child that has gone must not kill the test.
  if (!input_.empty()) ::signal(SIGPIPE, SIG_IGN);
  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> arguments = argv;
  // The lookup uses the test's own PATH, even when options.environment gives the child another.
  std::string program = programPath(argv[0]);
  std::vector<std::string> environment = childEnvironment(options);
  auto argumentPointers = pointers(arguments);
  auto environmentPointers = pointers(environment);
  const char* directory =
      options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child starts with default signal handling, whatever the test set.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // 126 and 127 report a failed chdir or execve as ordinary exit codes, with `started` still
    // true.
    if (directory && ::chdir(directory) != 0) ::_exit(126);
    ::execve(program.c_str(), argumentPointers.data(), environmentPointers.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends were closed first: a write end left open here would keep stdout and stderr
  // from ever reaching end of file.
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  result_.started = pid_ > 0;
  if (pid_ < 0) {
    closeFd(in_);
    closeFd(out_);
    closeFd(err_);
    return;
  }
  ::fcntl(in_, F_SETFL, O_NONBLOCK);
  if (input_.empty() && !keepStdinOpen_) closeFd(in_);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
}

bool ChildProcess::sendSignal(int signal) {
  // Once reaped, the child's pid may be given to another process, so nothing is sent after that.
  return pid_ > 0 && !ended_ && ::kill(pid_, signal) == 0;
}

void ChildProcess::pump(Millis slice) {
  pollfd entries[3];
  int count = 0;
  if (out_ >= 0) entries[count++] = {out_, POLLIN, 0};
  if (err_ >= 0) entries[count++] = {err_, POLLIN, 0};
  // stdin is polled only while input remains; an idle writable pipe would make poll return at once
  // and the callers' loops spin.
  if (in_ >= 0 && !input_.empty()) entries[count++] = {in_, POLLOUT, 0};
  if (count == 0) {
    ::poll(nullptr, 0, static_cast<int>(slice.count()));
    return;
  }
  if (::poll(entries, static_cast<nfds_t>(count), static_cast<int>(slice.count())) <= 0) return;
  for (int i = 0; i < count; ++i) {
    if (entries[i].revents == 0) continue;
    int fd = entries[i].fd;
    if (fd == in_) {
      // The pipe is non-blocking, so a large input goes in piece by piece. A blocking write could
      // deadlock with a child that is itself waiting for its output to be read.
      ssize_t wrote = ::write(in_, input_.data(), input_.size());
      if (wrote > 0) input_.erase(0, static_cast<std::size_t>(wrote));
      if (wrote < 0 && errno != EAGAIN) input_.clear();
      if (input_.empty() && !keepStdinOpen_) closeFd(in_);
      continue;
    }
    char buffer[65536];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      (fd == out_ ? result_.output : result_.errors).append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      closeFd(fd == out_ ? out_ : err_);
    }
  }
}

bool ChildProcess::reap(bool block) {
  if (ended_) return true;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (done != pid_) return false;
  ended_ = true;
  if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  return true;
}

bool ChildProcess::waitForOutput(const std::string& text, Millis timeout) {
  auto until = std::min(deadline_, std::chrono::steady_clock::now() + timeout);
  while (result_.output.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    // An ended child is not enough to give up: stdout must have reached its end too, so that text
    // still in the pipe is searched first.
    if (out_ < 0 && reap(false)) return false;
    pump(Millis(20));
  }
  return true;
}

RunResult ChildProcess::finish() {
  if (pid_ <= 0) return result_;
  // From here pump() closes stdin as soon as the remaining input is written.
  keepStdinOpen_ = false;
  if (input_.empty()) closeFd(in_);
  std::optional<std::chrono::steady_clock::time_point> endedAt;
  while (out_ >= 0 || err_ >= 0 || !ended_) {
    auto now = std::chrono::steady_clock::now();
    if (!ended_ && now >= deadline_) {
      ::kill(pid_, SIGKILL);
      result_.timedOut = true;
      reap(true);
    }
    if (reap(false) && !endedAt) endedAt = now;
    // If the child ends at 2 s while a grandchild keeps stdout open, the loop stops shortly after
    // 2.5 s with what has arrived by then.
    if (endedAt && now - *endedAt > kDrainAfterExit) break;
    pump(Millis(20));
  }
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
  return result_;
}

RunResult runProcess(const std::vector<std::string>& argv, const RunOptions& options) {
  ChildProcess child(argv, options);
  return child.finish();
}

}  // namespace pellux::test
