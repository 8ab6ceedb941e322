#pragma once
// Runs the built program in a private directory against a test server and masks what
// depends on the clock or the port, so whole outputs and logs can be compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

namespace pellux::test {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

/// Bytes that are not text, so a transfer that converts line ends or loses a byte shows.
inline std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

/// The completion line's time and rate, the time stamps of the log, and the server's port.
inline std::string maskRun(std::string text, std::uint16_t port) {
  static const std::regex seconds(R"(in [0-9]+\.[0-9]{2} seconds \([0-9,]+ bytes/sec\))");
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

class PelluxRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps runs of the same test in other build trees apart.
    directory_ =
        fs::temp_directory_path() / ("pellux-e2e-" + std::string(info->test_suite_name()) + "-" +
                                     info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(directory_);
  }

  /// The program with the arguments, the status display off unless asked, no command delay.
  RunResult runPellux(std::vector<std::string> arguments,
                      std::vector<std::pair<std::string, std::string>> environment = {},
                      bool statusDisplay = false) {
    RunResult result = runProcess(commandLine(arguments), options(environment, statusDisplay));
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    return result;
  }

  /// The same, started in the background (for a run that the test interrupts).
  std::unique_ptr<ChildProcess> startPellux(std::vector<std::string> arguments,
                                            bool statusDisplay = false) {
    return std::make_unique<ChildProcess>(commandLine(arguments), options({}, statusDisplay));
  }

  fs::path path(const std::string& name) const { return directory_ / name; }
  const fs::path& directory() const { return directory_; }

 private:
  static std::vector<std::string> commandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{PELLUX_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  RunOptions options(std::vector<std::pair<std::string, std::string>> environment,
                     bool statusDisplay) const {
    RunOptions options;
    options.workingDirectory = directory_.string();
    options.environment = std::move(environment);
    if (!statusDisplay) options.environment.emplace_back("PELLUX_NOSTATUS", "1");
    options.environment.emplace_back("PELLUX_CDELAY", "0");
    options.timeout = std::chrono::milliseconds(60'000);
    return options;
  }

  fs::path directory_;
};

}  // namespace pellux::test
