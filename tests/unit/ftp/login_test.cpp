/*
 * Runs the client's login and logout against a scripted FTP server and compares the result, the
 * console, the failure cause, the commands received and the log with fixed expectations. The login
 * outcomes form one table. For each row the client first logs in to another server, which leaves
 * it an old directory; then the row's setup scripts the deviation, and one login is checked. That
 * order matters, since the earlier login must not meet the row's rules or settings. The logout
 * rows share one client and one log but get a new server each.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "support/test_socket.h"

namespace pellux::test {
namespace {

constexpr const char* kPassword = "s3cr3t";

// One login outcome. The setup scripts what departs from the server's normal answers, and the
// remaining fields are what must be seen after a single login.
struct LoginCase {
  std::string name;
  // Gets the row's own server and client, after the client has been configured and has learnt its
  // old directory.
  std::function<void(ScriptedFtpServer&, FtpClient&)> setup;
  bool loggedIn;
  std::string console;  ///< after "Logging in as u... "
  // Checked for successful logins too: with PWD refused, login returns true and the cause is still
  // ServerReplyFailure.
  FailureCause cause;
  // The exact commands in order. It is empty where the greeting already ends the login, so that
  // not even USER may go out.
  Lines dialogue;
  Lines log;  ///< a line ending in "*" matches by prefix
  // A login that fails before PWD must leave the earlier "stale" in place. A login that reaches
  // PWD must replace it, even when the directory then counts as unknown.
  std::string workingDirectory;
  // True only where ACCT was accepted. An ACCT refused after a successful login leaves it false
  // although login returns true.
  bool accountSent = false;
};

// With an account set, a 332 to PASS leads to ACCT; without one the same 332 ends the login as a
// password failure.
void withAccount(FtpClient& client) {
  changeSettings(client, [](ClientSettings& s) { s.account = "acc"; });
}

// The table is built on the first call, from inside a running test, so namespace-scope objects
// such as kSocketFailureEntry are initialised by then.
const std::vector<LoginCase>& loginCases() {
  static const std::vector<LoginCase> table = {
      {"password accepted",
       [](auto&, auto&) {},
       true,
       "Done\n",
       FailureCause::NoFailure,
       {"USER u", "PASS s3cr3t", "PWD"},
       {},
       "/"},
      {"USER answered 230: no password",
       [](auto& s, auto&) { s.on("USER u").reply("230 Hi\r\n"); },
       true,
       "Done\n",
       FailureCause::NoFailure,
       {"USER u", "PWD"},
       {},
       "/"},
      {"USER refused",
       [](auto& s, auto&) { s.on("USER u").reply("530 Not here\r\n"); },
       false,
       "Failed\nUser ID not accepted.\n",
       FailureCause::ServerReplyFailure,
       {"USER u"},
       {replyFailure(530), "User ID not accepted."},
       "stale"},
      {"USER reply unreadable",
       [](auto& s, auto&) { s.on("USER u").closeControl(); },
       false,
       "Failed\nSocket failure encountered.\n",
       FailureCause::SocketFailure,
       {"USER u"},
       {kSocketFailureEntry + "*"},
       "stale"},
      {"PASS refused",
       [](auto& s, auto&) { s.on("PASS s3cr3t").reply("530 Wrong\r\n"); },
       false,
       "Failed\nPassword not accepted.\n",
       FailureCause::ServerReplyFailure,
       {"USER u", "PASS s3cr3t"},
       {replyFailure(530), "Password not accepted."},
       "stale"},
      {"PASS reply unreadable",
       [](auto& s, auto&) { s.on("PASS s3cr3t").closeControl(); },
       false,
       "Failed\nPassword not accepted.\n",
       FailureCause::SocketFailure,
       {"USER u", "PASS s3cr3t"},
       {kSocketFailureEntry + "*", "Password not accepted."},
       "stale"},
      {"PASS 332 without an account",
       [](auto& s, auto&) { s.on("PASS s3cr3t").reply("332 Need account\r\n"); },
       false,
       "Failed\nPassword not accepted.\n",
       FailureCause::ServerReplyFailure,
       {"USER u", "PASS s3cr3t"},
       {replyFailure(332), "Password not accepted."},
       "stale"},
      {"PASS 332, account accepted",
       [](auto& s, auto& c) {
         // ACCT needs no rule here: the server accepts it unless a rule says otherwise.
         withAccount(c);
         s.on("PASS s3cr3t").reply("332 Need account\r\n");
       },
       true,
       "Done\n",
       FailureCause::NoFailure,
       {"USER u", "PASS s3cr3t", "ACCT acc", "PWD"},
       {},
       "/",
       true},
      {"PASS 332, account refused",
       [](auto& s, auto& c) {
         withAccount(c);
         s.on("PASS s3cr3t").reply("332 Need account\r\n");
         // The log must name this 530, the code that ended the login, and not the 332 that came
         // before it.
         s.on("ACCT acc").reply("530 No\r\n");
       },
       false,
       "Failed\nAccount string not accepted.\n",
       FailureCause::ServerReplyFailure,
       {"USER u", "PASS s3cr3t", "ACCT acc"},
       {replyFailure(530), "Account string not accepted."},
       "stale"},
      {"PASS 332, account reply unreadable",
       [](auto& s, auto& c) {
         withAccount(c);
         s.on("PASS s3cr3t").reply("332 Need account\r\n");
         // No code can be read from a closed connection, and this row expects that as a
         // ServerReplyFailure with code 0. After USER or PASS the same loss is expected as a
         // SocketFailure.
         s.on("ACCT acc").closeControl();
       },
       false,
       "Failed\nAccount string not accepted.\n",
       FailureCause::ServerReplyFailure,
       {"USER u", "PASS s3cr3t", "ACCT acc"},
       {replyFailure(0), "Account string not accepted."},
       "stale"},
      {"account offered after login, 230",
       [](auto&, auto& c) { withAccount(c); },
       true,
       "Done\nSending account information... Done\n",
       FailureCause::NoFailure,
       {"USER u", "PASS s3cr3t", "ACCT acc", "PWD"},
       {},
       "/",
       true},
      {"account offered after login, 202",
       [](auto& s, auto& c) {
         // PASS is accepted at once here, so "Done" is printed first and the account follows with
         // a console line of its own. After a 332 there is no such line.
         withAccount(c);
         // A 202 counts as acceptance: the console says "Done" and accountSent becomes true.
         s.on("ACCT acc").reply("202 Not needed\r\n");
       },
       true,
       "Done\nSending account information... Done\n",
       FailureCause::NoFailure,
       {"USER u", "PASS s3cr3t", "ACCT acc", "PWD"},
       {},
       "/",
       true},
      {"account offered after login, refused",
       [](auto& s, auto& c) {
         withAccount(c);
         // A refusal at this point does not undo the login. It shows on the console and in
         // accountSent, but leaves no failure cause and no log entry.
         s.on("ACCT acc").reply("500 What\r\n");
       },
       true,
       "Done\nSending account information... Failed\n",
       FailureCause::NoFailure,
       {"USER u", "PASS s3cr3t", "ACCT acc", "PWD"},
       {},
       "/",
       false},
      {"greeting other than 220",
       [](auto& s, auto&) { s.greeting("421 Too many users\r\n"); },
       false,
       "Failed\nServer apparently not accepting users.\n",
       FailureCause::ServerReplyFailure,
       {},
       {replyFailure(421), "Server apparently not accepting users."},
       "stale"},
      {"greeting that never comes: a time-out",
       [](auto& s, auto& c) {
         s.greeting("");
         // The wait for the greeting is bounded by dataTimeout, cut to 1 to keep the row short.
         // The inner s is the settings object and hides the server of the same name.
         changeSettings(c, [&](ClientSettings& s) { s.dataTimeout = 1; });
       },
       false,
       "Failed\nTimed out waiting for host to respond.\n",
       FailureCause::HostTimeout,
       {},
       {"Execution failed: host timed out"},
       "stale"},
      {"PWD refused: directory unknown",
       [](auto& s, auto&) { s.on("PWD").reply("550 No\r\n"); },
       true,
       "Done\n",
       FailureCause::ServerReplyFailure,
       {"USER u", "PASS s3cr3t", "PWD"},
       {replyFailure(550)},
       ""},
      {"PWD without quotes",
       [](auto& s, auto&) { s.on("PWD").reply("257 /home/u\r\n"); },
       true,
       "Done\n",
       FailureCause::NoFailure,
       {"USER u", "PASS s3cr3t", "PWD"},
       {},
       "257 /home/u"},
  };
  return table;
}

/// Gives the client the directory "stale" as a session comes to know one: from the PWD of an
/// earlier login, on a server of its own, whose connection is then dropped.
void knowStaleDirectory(FtpClient& client, std::uint16_t port) {
  ScriptedFtpServer earlier;
  // The client keeps the text between the quotes of a 257 reply, here the word stale.
  earlier.on("PWD").reply("257 \"stale\"\r\n");
  changeSettings(client, [&](ClientSettings& s) { s.port = earlier.port(); });
  {
    CoutCapture quiet;
    // A failed ASSERT returns from this helper only; the test that called it carries on.
    ASSERT_TRUE(client.login());
  }
  // Dropping the connection must not clear the directory, which the next check confirms.
  client.dropConnection();
  ASSERT_EQ(client.workingDirectory(), "stale");
  changeSettings(client, [&](ClientSettings& s) { s.port = port; });
}

// Gives the fixture's own client a password. Tests that build a client for each row do not get it
// from here, so StateTable sets it again.
class LoginTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    changeSettings(client, [&](ClientSettings& s) { s.password = kPassword; });
  }
};

TEST_F(LoginTest, StateTable) {
  for (const LoginCase& row : loginCases()) {
    SCOPED_TRACE(row.name);
    // A fresh server, client and log for each row.
    ScriptedFtpServer own;
    // Declared before the client that writes to it, and therefore destroyed after it.
    TestLog rowLog;
    FtpClient rowClient;
    configureClient(rowClient, own.port(), rowLog.log);
    changeSettings(rowClient, [&](ClientSettings& s) { s.password = kPassword; });
    // Has to come before setup: this helper performs a complete login, which would otherwise run
    // with the row's account or time-out in force.
    knowStaleDirectory(rowClient, own.port());
    // A failure left from before: what the login fails with is its own, never this number.
    if (!row.loggedIn) rowClient.adoptFailure(Failure{FailureCause::SocketFailure, 4242});
    row.setup(own, rowClient);

    bool loggedIn = false;
    std::string console;
    {
      CoutCapture capture;
      loggedIn = rowClient.login();
      console = capture.text();
    }
    EXPECT_EQ(loggedIn, row.loggedIn);
    // The connection succeeds in each row, even where the greeting is bad, so the table holds only
    // the text after "Logging in as u... ".
    EXPECT_EQ(console, "Connecting to host 127.0.0.1 on port " + std::to_string(own.port()) +
                           "... Done\nLogging in as u... " + row.console);
    EXPECT_EQ(rowClient.failure().cause, row.cause);
    EXPECT_EQ(rowClient.workingDirectory(), row.workingDirectory);
    EXPECT_EQ(rowClient.accountSent(), row.accountSent);
    if (!row.loggedIn) {
      EXPECT_NE(rowClient.failure().detail, 4242);
    }
    EXPECT_EQ(own.transcript(), row.dialogue);

    expectLogLines(rowLog.lines(), row.log);
    // The password is never echoed.
    EXPECT_EQ(console.find(kPassword), std::string::npos);
    EXPECT_EQ(rowLog.text().find(kPassword), std::string::npos);
  }
}

// The two ways to fail before any server is reached. The log is compared exactly, so a second
// entry added by login on top of the connection's own would fail the row.
TEST_F(LoginTest, ConnectionFailuresPrintTheirMessage) {
  struct Row {
    std::string name;
    std::string host;
    std::uint16_t port;
    std::string message;
    Lines log;
  };
  std::uint16_t closed = 0;
  {
    // Port 0 lets the system pick a free port. The listener is gone at the end of the block, so a
    // connection to the recorded number is refused.
    Fd listener = listenOn("127.0.0.1", 0);
    closed = localPort(listener);
  }
  // Names under .invalid are reserved and do not resolve, so port 21 in the second row is only
  // printed, never connected to.
  const std::vector<Row> rows = {
      {"refused",
       "127.0.0.1",
       closed,
       "Connection refused.",
       {"Execution failed: host connection failed", "Connection refused."}},
      {"unresolvable",
       "no-such-host.invalid",
       21,
       "Unable to resolve hostname.",
       {"Execution failed: host lookup failed"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestLog rowLog;
    FtpClient rowClient;
    configureClient(rowClient, row.port, rowLog.log);
    changeSettings(rowClient, [&](ClientSettings& s) { s.host = row.host; });
    CoutCapture capture;
    EXPECT_FALSE(rowClient.login());
    EXPECT_EQ(capture.text(), "Connecting to host " + row.host + " on port " +
                                  std::to_string(row.port) + "... Failed\n" + row.message + "\n");
    EXPECT_EQ(rowLog.lines(), row.log) << "connectControl's entry only";
  }
}

TEST_F(LoginTest, CredentialsThatDoNotFitTheirLineAreNotSent) {
  changeSettings(client, [](ClientSettings& s) {
    // A user name of exactly the maximum length still fits and is sent; the password is one
    // character longer and must not be.
    s.user = std::string(kCredentialArgumentMax, 'n');
    s.password = std::string(kCredentialArgumentMax + 1, 'w');
  });
  CoutCapture capture;
  EXPECT_FALSE(client.login());
  // The transcript ends with USER: the password was stopped in the client, and no shortened PASS
  // went out in its place.
  EXPECT_EQ(server.transcript(), (Lines{"USER " + std::string(kCredentialArgumentMax, 'n')}));
}

using LogoutTest = ClientTest;

// A reply may carry several codes, and logout succeeds if one of them is 221. With "226 Late" in
// front of "221 Goodbye" the second code decides.
TEST_F(LogoutTest, AnyRecordedCodeOf221) {
  struct Row {
    std::string name;
    std::string reply;  ///< "close": the server closes instead
    bool result;
    std::string console;
    FailureCause cause;
  };
  const std::vector<Row> rows = {
      {"221", "221 Goodbye\r\n", true, "Logging out... Done\n", FailureCause::NoFailure},
      {"221 as the second code", "226 Late\r\n221 Goodbye\r\n", true, "Logging out... Done\n",
       FailureCause::NoFailure},
      {"other code", "500 What\r\n", false, "Logging out... Failed\n",
       FailureCause::ServerReplyFailure},
      {"unreadable", "close", false, "Logging out... Failed\n", FailureCause::SocketFailure},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedFtpServer& own = freshServer();
    script(own, "QUIT", row.reply);
    // The client is shared by the rows. Without this reset the ServerReplyFailure of "other code"
    // could still be there when "unreadable" is checked.
    client.adoptFailure(Failure{FailureCause::NoFailure});
    CoutCapture capture;
    EXPECT_EQ(client.logout(), row.result);
    EXPECT_EQ(capture.text(), row.console);
    EXPECT_EQ(client.failure().cause, row.cause);
    EXPECT_EQ(own.transcript(), Lines{"QUIT"});
  }
  // The log is shared too, so this one check after the loop covers the two failing rows as well.
  EXPECT_TRUE(logLines().empty()) << "logout writes no failure entry";
}

}  // namespace
}  // namespace pellux::test
