#pragma once
// A session logged in to a scripted server, run from a private working directory, with the
// console captured around each handler call and the session log in that directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "batch/command_parser.h"
#include "exec/handlers.h"
#include "exec/session.h"
#include "support/scripted_ftp_server.h"
#include "support/stdout_capture.h"

namespace pellux::test {

namespace fs = std::filesystem;

/// The time-dependent part of the completion line, masked.
inline std::string maskTimes(std::string text) {
  static const std::regex seconds(R"(in [0-9]+\.[0-9]{2} seconds \([0-9,]+ bytes/sec\))");
  return std::regex_replace(text, seconds, "in * seconds (* bytes/sec)");
}

/// Log lines with the time stamps masked.
inline std::vector<std::string> maskedLogLines(const std::string& text) {
  static const std::regex stamp(
      R"(^\[[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}\] - )");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(std::regex_replace(line, stamp, "[*] - "));
  return lines;
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

class HandlerTest : public ::testing::Test {
 protected:
  HandlerTest() = default;
  explicit HandlerTest(ScriptedFtpServer::Options options) : server(std::move(options)) {}

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps runs of the same test in other build trees apart.
    directory_ =
        fs::temp_directory_path() / ("pellux-handler-" + std::string(info->test_suite_name()) +
                                     "-" + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    previous_ = fs::current_path();
    fs::current_path(directory_);

    FtpClient& client = session.client;
    client.configure({.host = "127.0.0.1",
                      .port = server.port(),
                      .user = "u",
                      .password = "p",
                      .commandDelay = 0,
                      .connectTimeout = 5,
                      .dataTimeout = 5});
    client.setSwitch(&ClientSwitches::statusDisplay, false);
    session.log.setPath((directory_ / "session.log").string());
    bool loggedIn = false;
    capture([&] { loggedIn = client.login(); });
    ASSERT_TRUE(loggedIn) << "login to the scripted server failed";
    loginLines_ = server.transcript().size();
  }

  void TearDown() override {
    server.stop();
    fs::current_path(previous_);
    fs::remove_all(directory_);
  }

  /// Logging on, as the executor leaves it after the log command.
  void startLogging() {
    ASSERT_TRUE(session.log.open("ftp://u:[password]@127.0.0.1/"));
    session.setLogging(true);
  }

  /// The log after its opening block (the opening line, the URL and the separator).
  std::vector<std::string> logAfterOpening() {
    std::vector<std::string> lines = maskedLogLines(readFile(directory_ / "session.log"));
    if (lines.size() < 3) return {};
    return std::vector<std::string>(lines.begin() + 3, lines.end());
  }

  /// Everything written to standard output while the call ran.
  std::string capture(const std::function<void()>& call) {
    StdoutCapture out;
    call();
    return out.text();
  }

  /// Runs the handler on "keyword:value", parsed as the start-up parses it; true when the
  /// command succeeded. Its console output (completion times masked) goes to `output`.
  bool run(Handler handler, std::string_view text) {
    const std::size_t colon = text.find(':');
    ParseResult parsed = parseCommandText(text.substr(0, colon), text.substr(colon + 1));
    const Command* command = std::get_if<Command>(&parsed);
    EXPECT_NE(command, nullptr) << text;
    if (command == nullptr) return false;
    return run(handler, *command);
  }

  bool run(Handler handler, const Command& command) {
    bool succeeded = false;
    output = maskTimes(capture([&] { succeeded = handler(context, command).succeeded(); }));
    return succeeded;
  }

  /// The commands the server received since the login, PORT arguments normalised.
  std::vector<std::string> commands() const {
    std::vector<std::string> all = normalisePortArguments(server.transcript());
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(loginLines_),
                                    all.end());
  }

  fs::path path(const std::string& name) const { return directory_ / name; }

  ScriptedFtpServer server;
  Session session;
  CommandFailure failure;
  HandlerContext context{session, failure};
  std::string output;

 private:
  fs::path directory_;
  fs::path previous_;
  std::size_t loginLines_ = 0;
};

}  // namespace pellux::test
