// What a client keeps of its own: settings, switches and what the server taught it, and what
// a further session of the run takes from it.
#include <gtest/gtest.h>

#include <string>

#include "client_fixture.h"

namespace pellux::test {
namespace {

using ClientStateTest = ClientTest;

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
  // A fact the server taught: it does not know EPSV.
  client.setSwitches({.statusDisplay = false, .epsv = true, .pipeline = true});
  server.on("EPSV").reply("500 Unknown command.\r\n");
  connect();
  ASSERT_TRUE(client.openPassive());
  ASSERT_TRUE(client.facts().extendedRefused);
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
  EXPECT_FALSE(further.controlSocket);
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
  ASSERT_TRUE(client.accountSent);
  const ClientSettings settings = client.settings();
  const ClientSwitches switches = client.switches();

  client.dropConnection();
  EXPECT_FALSE(client.controlSocket);
  EXPECT_FALSE(client.dataSocket);
  EXPECT_FALSE(client.listenSocket);
  EXPECT_FALSE(client.passiveConnected);
  EXPECT_FALSE(client.binaryType);
  EXPECT_FALSE(client.accountSent);
  EXPECT_EQ(client.settings(), settings);
  EXPECT_EQ(client.switches(), switches);
  ASSERT_TRUE(server.waitForConnectionsEnded(1, std::chrono::seconds(5)));

  // The new connection is given the account again, and the type the handlers need again.
  {
    CoutCapture quiet;
    ASSERT_TRUE(client.login());
  }
  EXPECT_TRUE(client.accountSent);
  EXPECT_EQ(server.transcript(), (Lines{"USER u", "PASS p", "ACCT acc", "PWD", "TYPE I", "EPSV",
                                        "USER u", "PASS p", "ACCT acc", "PWD"}));
}

}  // namespace
}  // namespace pellux::test
