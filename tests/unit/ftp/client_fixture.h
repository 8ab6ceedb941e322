#pragma once
// A client pointed at a ScriptedFtpServer (not yet connected) with a session log, for the
// control connection, login, single-reply command, date and size tests.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ftp/ftp_client.h"
#include "portable/report/capture.h"
#include "report/session_log.h"
#include "support/scripted_ftp_server.h"
#include "unit/ftp/client_settings_fixture.h"
#include "unit/platform/temp_dir.h"

namespace pellux::test {

using Lines = std::vector<std::string>;

/// An open session log in a directory of its own.
class TestLog {
 public:
  TestLog() { EXPECT_TRUE(log.open("ftp://u:[password]@127.0.0.1/")); }
  std::string text() const {
    std::ifstream in(dir.file("pellux.log"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  /// The lines after the opening record.
  Lines lines() const {
    const std::string all = text();
    Lines result;
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
      result.push_back(all.substr(at, end - at));
    }
    constexpr std::size_t kOpeningLines = 3;
    result.erase(result.begin(), result.begin() + std::min(kOpeningLines, result.size()));
    return result;
  }

  TempDir dir;
  SessionLog log{dir.file("pellux.log")};
};

/// The settings every test client uses, with failure entries into the given log.
inline void configureClient(FtpClient& client, std::uint16_t port, SessionLog& log) {
  configureClient(client, port);
  client.linkLog(&log);
}

/// Scripts the reply to a command; the reply "close" closes the control connection instead.
inline void script(ScriptedFtpServer& server, const std::string& line, const std::string& reply) {
  if (reply == "close") {
    server.on(line).closeControl();
  } else {
    server.on(line).reply(reply);
  }
}

/// Compares log lines; an expected line ending in "*" matches by prefix (a socket error
/// number that depends on the system).
inline void expectLogLines(const Lines& actual, const Lines& expected) {
  ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].ends_with('*')) {
      EXPECT_TRUE(actual[i].starts_with(expected[i].substr(0, expected[i].size() - 1)))
          << actual[i];
    } else {
      EXPECT_EQ(actual[i], expected[i]);
    }
  }
}

/// The first log line of a failure entry for cause 3.
inline std::string replyFailure(int code) {
  return "Execution failed: FTP command failure (server response = " + std::to_string(code) + ")";
}
inline const std::string kSocketFailureEntry =
    "Execution failed: socket error encountered; error code = ";

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { configureClient(client, server.port(), testLog.log); }

  /// Opens the control connection and reads the greeting, printing nothing.
  void connect() {
    ASSERT_TRUE(client.connectControl());
    ASSERT_TRUE(client.sendCommand({}).valid);
  }

  /// Connects to a server of its own, for one row of a table.
  ScriptedFtpServer& freshServer() {
    client.dropConnection();
    rowServer = std::make_unique<ScriptedFtpServer>();
    changeSettings(client, [&](ClientSettings& s) { s.port = rowServer->port(); });
    connect();
    loggedBefore = logLines().size();
    return *rowServer;
  }

  Lines logLines() const { return testLog.lines(); }
  /// The log lines written since the last freshServer().
  Lines newLogLines() const {
    const Lines all = logLines();
    return {all.begin() + static_cast<std::ptrdiff_t>(loggedBefore), all.end()};
  }

  ScriptedFtpServer server;
  TestLog testLog;
  FtpClient client;
  std::unique_ptr<ScriptedFtpServer> rowServer;
  std::size_t loggedBefore = 0;
};

/// Seconds taken by a call.
template <typename Call>
double secondsFor(Call&& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace pellux::test
