#pragma once
// A client logged in to a ScriptedFtpServer, a scratch directory and a session log, for the
// data connection and transfer tests.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ftp/ftp_client.h"
#include "portable/report/capture.h"
#include "report/session_log.h"
#include "support/scripted_ftp_server.h"
#include "unit/ftp/client_settings_fixture.h"
#include "unit/platform/temp_dir.h"

namespace pellux::test {

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configureClient(client, server.port());
    client.setSwitch(&ClientSwitches::statusDisplay, false);
    {
      CoutCapture quiet;
      ASSERT_TRUE(client.login());
    }
    ASSERT_TRUE(log.open("ftp://u:[password]@127.0.0.1/"));
    client.linkLog(&log);
    loginCommands = server.transcript().size();
  }

  /// Sets the transfer type as the handlers do (TYPE I or TYPE A), quietly; the dialogue then
  /// starts after it.
  void useType(bool binary) {
    {
      CoutCapture quiet;
      ASSERT_TRUE(client.setType(binary));
    }
    loginCommands = server.transcript().size();
  }

  /// The commands the server received after the login, PORT arguments masked.
  std::vector<std::string> dialogue() const {
    const auto all = normalisePortArguments(server.transcript());
    return {all.begin() + static_cast<std::ptrdiff_t>(loginCommands), all.end()};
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

  std::string localFile(const std::string& name, const std::string& content) {
    return dir.write(name, content);
  }

  ScriptedFtpServer server;
  TempDir dir;
  SessionLog log{dir.file("pellux.log")};
  FtpClient client;
  std::size_t loginCommands = 0;
};

/// The completion line with its time and rate masked.
inline std::string maskTimes(const std::string& console) {
  static const std::regex timing(R"( bytes in [0-9]+\.[0-9]{2} seconds \([0-9,]+ bytes/sec\)\.)");
  return std::regex_replace(console, timing, " bytes in S seconds (R bytes/sec).");
}

/// Twelve backspaces: the status display's redraw of its 12-column field.
inline const std::string kField(12, '\b');

/// What the status display writes when it starts: the label, a blank field, then 0.
inline std::string statusStart(std::string_view label) {
  return std::string(label) + std::string(12, ' ') + kField + "           0";
}

/// Random-looking bytes of every value, the same for the same length.
inline std::string binaryContent(std::size_t length) {
  std::string bytes(length, '\0');
  std::uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state & 0xFFu);
  }
  return bytes;
}

}  // namespace pellux::test
