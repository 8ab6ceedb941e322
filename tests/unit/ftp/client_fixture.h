#pragma once
// A client pointed at a ScriptedFtpServer (not yet connected) with a session log, for the
// control connection, login, single-reply command, date and size tests.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "ftp/ftp_client.h"
#include "report/session_log.h"
#include "support/scripted_ftp_server.h"
#include "unit/platform/temp_dir.h"
#include "unit/report/capture.h"

namespace pellux::test {

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client.host = "127.0.0.1";
    client.port = server.port();
    client.user = "u";
    client.password = "p";
    client.commandDelay = 0;
    client.connectTimeout = 5;
    client.dataTimeout = 5;
    ASSERT_TRUE(log.open("ftp://u:[password]@127.0.0.1/"));
    client.log = &log;
    client.logEnabled = true;
  }

  /// Opens the control connection and reads the greeting, printing nothing.
  void connect() {
    ASSERT_TRUE(client.connectControl());
    ASSERT_TRUE(client.sendCommand({}).valid);
  }

  /// The lines of the session log after its opening record.
  std::vector<std::string> logLines() const {
    std::ifstream in(dir.file("pellux.log"), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    constexpr std::ptrdiff_t kOpeningLines = 3;
    if (lines.size() < kOpeningLines) return {};
    return {lines.begin() + kOpeningLines, lines.end()};
  }

  ScriptedFtpServer server;
  TempDir dir;
  SessionLog log{dir.file("pellux.log")};
  FtpClient client;
};

/// Seconds taken by a call.
template <typename Call>
double secondsFor(Call&& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The log text of a failure entry's first line for cause 3.
inline std::string replyFailure(int code) {
  return "Execution failed: FTP command failure (server response = " + std::to_string(code) +
         ")";
}

}  // namespace pellux::test
