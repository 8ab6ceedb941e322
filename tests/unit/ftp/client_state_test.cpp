// What a client keeps of its own: settings, switches and what the server taught it, and what
// a further session of the run takes from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "client_fixture.h"

namespace pellux::test {
namespace {

using ClientStateTest = ClientTest;

/// The feature lines as "NAME arguments"; std::nullopt while nothing was learnt.
std::optional<Lines> offered(const std::optional<Features>& features) {
  if (!features) return std::nullopt;
  Lines lines;
  for (const FeatureLine& line : features->lines) {
    lines.push_back(line.arguments.empty() ? line.name : line.name + " " + line.arguments);
  }
  return lines;
}

/// Every field differs from its default, so a copy that skips one shows.
ClientSettings unusualSettings() {
  platform::CertificatePin pin{};
  pin.fill(0xAB);
  return {.host = "files.example.net",
          .port = 2121,
          .user = "ops",
          .password = "secret",
          .account = "acc",
          .addressFamilies = platform::FamilyChoice::Ipv6Only,
          .tlsMode = platform::TlsMode::Explicit,
          .tlsTrust = {.caFile = "ca.pem", .pin = pin, .verify = false},
          .commandDelay = 7,
          .connectTimeout = 9,
          .dataTimeout = 11,
          .statusInterval = 13};
}

TEST_F(ClientStateTest, AFurtherSessionGetsEverySettingSwitchAndServerFact) {
  // Facts the server taught: it does not know EPSV, and what its FEAT reply offers.
  client.setSwitches({.statusDisplay = false, .epsv = true, .pipeline = true});
  server.on("EPSV").reply("500 Unknown command.\r\n");
  connect();
  {
    CoutCapture quiet;
    ASSERT_TRUE(client.openPassive());
  }
  ASSERT_TRUE(client.facts().extendedRefused);
  server.on("FEAT").reply("211-Features:\r\n MDTM\r\n211 End\r\n");
  ASSERT_TRUE(client.features());
  client.configure(unusualSettings());
  ASSERT_NE(client.settings(), ClientSettings{});
  ASSERT_NE(client.switches(), ClientSwitches{});
  ASSERT_NE(client.facts(), ServerFacts{});

  FtpClient further;
  further.copySettingsFrom(client);
  EXPECT_EQ(further.settings(), unusualSettings());
  EXPECT_EQ(further.switches(), client.switches());
  EXPECT_EQ(further.facts(), client.facts());
  // Only what the session was told and taught: no connection, no reply, no failure.
  EXPECT_FALSE(further.controlSocket());
  EXPECT_FALSE(further.reply.valid);
  EXPECT_EQ(further.failure().cause, FailureCause::NoFailure);
}

TEST_F(ClientStateTest, ADroppedConnectionForgetsTypeAndAccountAndTheNextLoginStartsAfresh) {
  changeSettings(client, [](ClientSettings& s) { s.account = "acc"; });
  client.setSwitches({.statusDisplay = false, .epsv = true, .pipeline = true});
  {
    CoutCapture quiet;
    ASSERT_TRUE(client.login());
    ASSERT_TRUE(client.setType(true));
    ASSERT_TRUE(client.openPassive());
  }
  ASSERT_TRUE(client.accountSent());
  const ClientSettings settings = client.settings();
  const ClientSwitches switches = client.switches();

  client.dropConnection();
  EXPECT_FALSE(client.controlSocket());
  EXPECT_FALSE(client.dataSocket());
  EXPECT_FALSE(client.listenSocket());
  EXPECT_FALSE(client.passiveConnected());
  EXPECT_FALSE(client.binaryType());
  EXPECT_FALSE(client.accountSent());
  EXPECT_EQ(client.settings(), settings);
  EXPECT_EQ(client.switches(), switches);
  ASSERT_TRUE(server.waitForConnectionsEnded(1, std::chrono::seconds(5)));

  // The new connection is given the account again, and the type the handlers need again.
  {
    CoutCapture quiet;
    ASSERT_TRUE(client.login());
  }
  EXPECT_TRUE(client.accountSent());
  EXPECT_EQ(server.transcript(), (Lines{"USER u", "PASS p", "ACCT acc", "PWD", "TYPE I", "EPSV",
                                        "USER u", "PASS p", "ACCT acc", "PWD"}));
}

TEST_F(ClientStateTest, FeaturesAreAskedOnceQuietlyAndKeptForTheSession) {
  struct Row {
    std::string name;
    std::string reply;  ///< "close": the server closes instead
    std::optional<Lines> features;
    int featsSent;  ///< after two calls
  };
  const std::vector<Row> rows = {
      {"a list", "211-Features:\r\n MDTM\r\n REST STREAM\r\n211 End\r\n",
       Lines{"MDTM", "REST STREAM"}, 1},
      {"no features", "211 None.\r\n", Lines{}, 1},
      {"FEAT unknown", "500 Unknown command.\r\n", Lines{}, 1},
      {"FEAT not implemented", "502 Not implemented.\r\n", Lines{}, 1},
      // Nothing learnt from a server that is going away: asked again.
      {"server closing", "421 Closing.\r\n", std::nullopt, 2},
      {"no reply", "close", std::nullopt, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // What a client learnt stays: a server, a client and a log of its own for each row.
    ScriptedFtpServer own;
    TestLog rowLog;
    FtpClient rowClient;
    configureClient(rowClient, own.port(), rowLog.log);
    script(own, "FEAT", row.reply);
    // A failure the batch recorded before: the question must leave it and its detail alone.
    own.on("DELE gone.txt").reply("550 No such file.\r\n");
    {
      CoutCapture quiet;
      ASSERT_TRUE(rowClient.login());
    }
    ASSERT_FALSE(rowClient.deleteFile("gone.txt"));
    const Lines logBefore = rowLog.lines();
    std::optional<Lines> first, second;
    std::string console;
    {
      CoutCapture out;
      first = offered(rowClient.features());
      second = offered(rowClient.features());
      console = out.text();
    }
    EXPECT_EQ(first, row.features);
    EXPECT_EQ(second, row.features);
    EXPECT_EQ(console, "");
    EXPECT_EQ(rowLog.lines(), logBefore);
    EXPECT_EQ(rowClient.failure().cause, FailureCause::ServerReplyFailure);
    EXPECT_EQ(rowClient.failure().detail, 550);
    const Lines dialogue = own.transcript();
    EXPECT_EQ(std::count(dialogue.begin(), dialogue.end(), "FEAT"), row.featsSent);
  }
}

TEST_F(ClientStateTest, FeaturesOutliveAReconnectionAndGoToFurtherSessions) {
  server.on("FEAT").reply("211-Features:\r\n MFMT\r\n211 End\r\n");
  {
    CoutCapture quiet;
    ASSERT_TRUE(client.login());
    ASSERT_EQ(offered(client.features()), Lines{"MFMT"});
    client.dropConnection();
    ASSERT_TRUE(client.login());
  }
  EXPECT_EQ(offered(client.features()), Lines{"MFMT"});
  EXPECT_TRUE(client.features()->mfmt);
  FtpClient further;
  further.copySettingsFrom(client);
  EXPECT_EQ(further.facts().features, client.facts().features);
  EXPECT_EQ(offered(further.features()), Lines{"MFMT"});
  const Lines dialogue = server.transcript();
  EXPECT_EQ(std::count(dialogue.begin(), dialogue.end(), "FEAT"), 1);
}

}  // namespace
}  // namespace pellux::test
