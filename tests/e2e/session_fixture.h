#pragma once
// Runs the built program against an in-process scripted server from a private working
// directory, and builds the fixed parts of the console output that every session prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scripted_ftp_server.h"

namespace pellux::test {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

inline const std::string kSeparator(60, '-');

/// The completion line's timing, masked.
inline std::string maskTimings(const std::string& text) {
  static const std::regex timing(R"(in [0-9,]+\.[0-9]{2} seconds \([0-9,]+ bytes/sec\))");
  return std::regex_replace(text, timing, "in * seconds (* bytes/sec)");
}

/// The lines of a log file with the time stamps masked.
inline Lines maskedLog(const std::string& text) {
  static const std::regex stamp(
      R"(^\[[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}\] - )");
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(std::regex_replace(line, stamp, "[*] - "));
  }
  return lines;
}

class SessionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ = fs::temp_directory_path() /
                 ("pellux-session-" + std::string(info->test_suite_name()) + "-" + info->name());
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override {
    server.stop();
    fs::remove_all(directory_);
  }

  /// The program with the arguments and the status display off, in the test's directory.
  RunResult run(const std::vector<std::string>& arguments,
                std::vector<std::pair<std::string, std::string>> environment = {}) {
    std::vector<std::string> argv{PELLUX_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.environment = std::move(environment);
    options.environment.emplace_back("PELLUX_NOSTATUS", "");
    options.workingDirectory = directory_.string();
    options.timeout = std::chrono::seconds(60);
    RunResult result = runProcess(argv, options);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    result.output = maskTimings(result.output);
    return result;
  }

  std::string path(const std::string& name) const { return (directory_ / name).string(); }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }

  std::string port() const { return std::to_string(server.port()); }
  /// The URL the program is given, and the form it displays.
  std::string url(const std::string& directories = "") const {
    return server.url("u", "p", directories);
  }
  std::string displayUrl(const std::string& directories = "") const {
    return "ftp://u:[password]@127.0.0.1:" + port() + "/" + directories;
  }

  static std::string banner() { return "\nPellux v0.96 - FTP batch command utility.\n\n"; }
  std::string login() const {
    return "Connecting to host 127.0.0.1 on port " + port() + "... Done\nLogging in as u... Done\n";
  }
  static std::string ready(const std::string& display) {
    return "\nReady for operations at:\n\n" + display + "\n\n";
  }
  static std::string logout() { return "Logging out... Done\n\n"; }
  /// Everything before the first command of a run with logging off and no directories.
  std::string opening() const { return banner() + login() + ready(displayUrl()); }

  /// The log's opening block, through the login.
  Lines logOpening(const std::string& display) const {
    return {"[*] - Log begginning for URL:",
            display,
            kSeparator,
            "[*] - Logging in to server.",
            "Login successful.",
            kSeparator};
  }

  ScriptedFtpServer server;

 private:
  fs::path directory_;
};

/// Appends b to a.
inline Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace pellux::test
