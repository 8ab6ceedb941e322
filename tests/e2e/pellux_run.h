#pragma once
// The fixture that runs the built program: a private working directory per test, the program
// started there with its arguments, one set of masks for what depends on the clock or the port,
// and the texts every session prints around its commands, so that whole outputs, logs and
// files can be compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "failure_file_state.h"
#include "support/process.h"

namespace pellux::test {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Environment = std::vector<std::pair<std::string, std::string>>;

/// The program under test: the build's own, or the one PELLUX_E2E_PROGRAM names (the package
/// check runs a share of these tests against the release program it unpacked).
inline std::string programPath() {
  const char* other = std::getenv("PELLUX_E2E_PROGRAM");
  return other != nullptr && *other != '\0' ? std::string(other) : std::string(PELLUX_BINARY);
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline Lines splitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// How many times `part` occurs in `text`, overlapping occurrences included.
inline int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

/// Appends b to a.
inline Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// Bytes that are not text, so a transfer that converts line ends or loses a byte shows.
inline std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

/// A count as the console writes it: digits in groups of three, separated by ",".
inline std::string formatGrouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

/// Polls the condition until it holds or the time-out has passed; true when it held.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

/// The completion line's time and rate, the log's time stamps, and the server's port (as
/// "PORT"): the masks of every comparison of a whole output or log. Only the exact port is
/// replaced, so a wrong port still shows.
inline std::string maskRun(std::string text, std::uint16_t port) {
  static const std::regex seconds(R"(in [0-9,]+\.[0-9]{2} seconds \([0-9,]+ bytes/sec\))");
  static const std::regex stamp(
      R"(\[[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}\] - )");
  text = std::regex_replace(text, seconds, "in * seconds (* bytes/sec)");
  text = std::regex_replace(text, stamp, "[*] - ");
  for (const std::string prefix : {":", "on port "}) {
    const std::string portText = prefix + std::to_string(port);
    for (std::size_t at = text.find(portText); at != std::string::npos;
         at = text.find(portText, at)) {
      text.replace(at, portText.size(), prefix + "PORT");
    }
  }
  return text;
}

// ---- The texts around the commands, as the masks leave them --------------------------------

inline const std::string kBanner = "\nPellux v0.96 - FTP batch command utility.\n\n";
/// The log's separator line, without its line end.
inline const std::string kLogSeparator(60, '-');
inline const std::string kLoggingStarted = "Logging to session.log successfully initiated.\n";
inline const std::string kLogout = "Logging out... Done\n\n";
inline const std::string kSuccessful = "Command execution successful.\n";
inline const std::string kLogClosing = "[*] - End of session.\n" + kLogSeparator + "\n";

/// The connection and the login as `user`.
inline std::string loginLines(const std::string& user) {
  return "Connecting to host 127.0.0.1 on port PORT... Done\nLogging in as " + user + "... Done\n";
}

/// The block that shows the URL once the URL's directories are done.
inline std::string readyLines(const std::string& display) {
  return "\nReady for operations at:\n\n" + display + "\n\n";
}

/// Everything before the first command of a run without URL directories; `logged` for a run
/// with /ilog:session.log.
inline std::string openingLines(const std::string& user, const std::string& display, bool logged) {
  return kBanner + (logged ? kLoggingStarted : "") + loginLines(user) + readyLines(display);
}

/// The log's opening block, through the login.
inline std::string logOpeningLines(const std::string& display) {
  return "[*] - Log begginning for URL:\n" + display + "\n" + kLogSeparator +
         "\n[*] - Logging in to server.\nLogin successful.\n" + kLogSeparator + "\n";
}

/// One command's block in the log: its entry, its outcome lines and the separator.
inline std::string logCommand(const std::string& rendered,
                              const std::string& outcome = kSuccessful) {
  return "[*] - Executing command:\n\"" + rendered + "\"\n" + outcome + kLogSeparator + "\n";
}

/// The REST a resume at `offset` sends: the compared overlap of 4096 bytes comes first.
inline std::string restBefore(std::size_t offset) {
  return "REST " + std::to_string(offset > 4096 ? offset - 4096 : 0);
}

struct TimedRun {
  RunResult result;
  double seconds = 0;
};

class PelluxRun : public ::testing::Test {
 protected:
  /// What the fixture adds to the environment of a run: unless asked, the status display is
  /// off and there is no command delay, so that outputs compare whole and runs are quick.
  struct Start {
    Environment environment{};
    bool statusDisplay = false;
    bool commandDelay = false;
  };

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps runs of the same test in other build trees apart; the names of
    // parameterised tests hold "/".
    std::string name = "pellux-e2e-" + std::string(info->test_suite_name()) + "-" + info->name() +
                       "-" + std::to_string(::getpid());
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    directory_ = fs::temp_directory_path() / name;
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  // A failed test leaves its directory for a look at what the program wrote.
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(directory_);
  }

  /// The program with the arguments, the status display off unless asked, no command delay.
  RunResult runPellux(std::vector<std::string> arguments, Environment environment = {},
                      bool statusDisplay = false) {
    return runWith(std::move(arguments), Start{std::move(environment), statusDisplay});
  }

  RunResult runWith(std::vector<std::string> arguments, Start start) {
    RunResult result = runProcess(commandLine(arguments), options(std::move(start)));
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut) << result.output;
    return result;
  }

  /// The program run to its end, with its wall time.
  TimedRun timedRun(std::vector<std::string> arguments, Environment environment = {}) {
    return timedRunWith(std::move(arguments), Start{std::move(environment)});
  }

  TimedRun timedRunWith(std::vector<std::string> arguments, Start start) {
    const auto begin = std::chrono::steady_clock::now();
    TimedRun run{runWith(std::move(arguments), std::move(start))};
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return run;
  }

  /// The same, started in the background (for a run that the test interrupts).
  std::unique_ptr<ChildProcess> startPellux(std::vector<std::string> arguments,
                                            bool statusDisplay = false) {
    return std::make_unique<ChildProcess>(commandLine(arguments),
                                          options(Start{{}, statusDisplay}));
  }

  fs::path path(const std::string& name) const { return directory_ / name; }
  const fs::path& directory() const { return directory_; }
  /// The working directory as the failure file's loccwd line names it.
  std::string localDirectory() const { return fs::canonical(directory_).string(); }
  std::string read(const std::string& name) const { return readFile(path(name)); }
  void write(const std::string& name, const std::string& content) const {
    writeFile(path(name), content);
  }

 private:
  static std::vector<std::string> commandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{programPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  RunOptions options(Start start) const {
    RunOptions options;
    options.workingDirectory = directory_.string();
    // The test's own variables come last, so they win over these.
    if (!start.statusDisplay) options.environment.emplace_back("PELLUX_NOSTATUS", "1");
    if (!start.commandDelay) options.environment.emplace_back("PELLUX_CDELAY", "0");
    options.environment.insert(options.environment.end(), start.environment.begin(),
                               start.environment.end());
    options.timeout = std::chrono::milliseconds(60'000);
    return options;
  }

  fs::path directory_;
};

}  // namespace pellux::test
