/*
 * Exercises the scripted FTP server over loopback sockets with two kinds of client. A hand-driven
 * one shows exact reply bytes, the pieces they arrive in and silences; curl, run as a child
 * process, shows that a real client gets through whole transfers. A typical test sets files and
 * rules on the server, connects, logs in and compares the replies, then looks at what the server
 * recorded: its files, transcript and connection counts. Rules either replace the built-in answer
 * to a command or only change how it is delivered.
 */
#include "support/scripted_ftp_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raw_ftp_client.h"
#include "support/process.h"
#include "support/server_state.h"

namespace pellux::test {
namespace {

using namespace std::chrono_literals;
using Dialogue = std::vector<std::string>;

constexpr const char* kCurl = "/usr/bin/curl";

RunResult curl(std::vector<std::string> arguments) {
  // The common options go in front, so callers pass only what differs. curl gives up after 10 s,
  // before runProcess would kill it at 20 s, and so can report its own error.
  arguments.insert(arguments.begin(), {kCurl, "-s", "-S", "--max-time", "10"});
  return runProcess(arguments, RunOptions{.timeout = 20s});
}

// A private directory removed at the end of the test.
struct TempDir {
  TempDir() {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/pellux-support-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // Returns the full path, ready for a command line. `name` may contain a directory, but that
  // directory must exist already. Binary mode keeps CR LF and lone LF as given.
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(path + "/" + name, std::ios::binary) << content;
    return path + "/" + name;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string path;
};

// Reads the greeting before the first command. Left unread, it would be taken for the answer to
// USER and each later reply would be off by one. The ASSERT macros need a void function, and a
// failure leaves only this helper, not the calling test.
void logIn(RawFtpClient& client) {
  ASSERT_EQ(client.readReply(), "220 pellux test server\r\n");
  ASSERT_EQ(client.command("USER u"), "331 Password required for u.\r\n");
  ASSERT_EQ(client.command("PASS p"), "230 Login successful.\r\n");
}

// A pattern ending in '*' matches as a prefix; without it the whole line must match. Only the
// first word ignores case: in "SITE X*" that is SITE, so "site X 1" matches and "SITE x 1" does
// not.
TEST(PatternMatch, ExactOrPrefixWithCaseBlindVerb) {
  struct Case {
    const char* pattern;
    const char* line;
    bool matches;
  };
  const Case cases[] = {
      {"RETR a.txt", "RETR a.txt", true},
      {"RETR a.txt", "retr a.txt", true},    // the verb is case-blind
      {"RETR a.txt", "RETR A.TXT", false},   // the argument is not
      {"RETR a.txt", "RETR a.txt2", false},  // exact means whole line
      {"RETR*", "RETR anything", true},
      {"retr *", "RETR x", true},
      {"RETR *", "RETR", false},  // the prefix includes the blank
      {"SITE X*", "site X 1", true},
      {"SITE X*", "SITE x 1", false},
      {"PWD", "PWD", true},
      {"PWD", "PWDX", false},
      {"*", "anything", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(patternMatches(c.pattern, c.line), c.matches) << c.pattern << " vs " << c.line;
}

TEST(ScriptedFtpServer, DefaultDialogueTracksDirectoriesAndFiles) {
  ScriptedFtpServer server;
  server.setFile("docs/a.txt", "12345");
  server.setFileTime("docs/a.txt", "20240229123456");
  RawFtpClient client(server.port());
  logIn(client);
  // The steps share one session, so their order matters. After CWD docs, names are relative to
  // /docs: a.txt is docs/a.txt with its 5 bytes. RNTO moves it into sub, which is why RMD fails
  // until DELE has emptied the directory, and a second RNTO fails because the first used up the
  // RNFR. The REST offset is above 2147483647, so a signed 32-bit number could not hold it.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"ACCT x", "230 Account accepted.\r\n"},
      {"PWD", "257 \"/\" is the current directory\r\n"},
      {"CWD missing", "550 Failed to change directory.\r\n"},
      {"CWD docs", "250 Directory successfully changed.\r\n"},
      {"PWD", "257 \"/docs\" is the current directory\r\n"},
      {"SIZE a.txt", "213 5\r\n"},
      {"MDTM a.txt", "213 20240229123456\r\n"},
      {"SIZE nothing", "550 Could not get file size.\r\n"},
      {"STAT a.txt",
       "211-Status of a.txt:\r\n-rw-r--r-- 1 owner group 5 Jan 01 00:00 a.txt\r\n211 End of "
       "status\r\n"},
      {"STAT nothing", "550 nothing: No such file or directory.\r\n"},
      {"TYPE I", "200 Switching to Binary mode.\r\n"},
      {"TYPE A", "200 Switching to ASCII mode.\r\n"},
      {"REST 3221225472", "350 Restart position accepted (3221225472).\r\n"},
      {"MKD sub", "257 \"/docs/sub\" created\r\n"},
      {"MKD sub", "550 Create directory operation failed.\r\n"},
      {"RNFR a.txt", "350 Ready for RNTO.\r\n"},
      {"RNTO sub/b.txt", "250 Rename successful.\r\n"},
      {"RNTO again.txt", "503 RNFR required first.\r\n"},
      {"RMD sub", "550 Remove directory operation failed.\r\n"},  // not empty
      {"DELE sub/b.txt", "250 Delete operation successful.\r\n"},
      {"DELE sub/b.txt", "550 Delete operation failed.\r\n"},
      {"RMD sub", "250 Remove directory operation successful.\r\n"},
      {"CWD ../../..", "250 Directory successfully changed.\r\n"},  // stops at the top
      {"PWD", "257 \"/\" is the current directory\r\n"},
      {"NOOP", "200 NOOP ok.\r\n"},
      {"FEAT", "500 Unknown command.\r\n"},
  };
  // logIn has already sent these two, and the transcript holds the whole session, including
  // commands that were refused.
  Dialogue sent = {"USER u", "PASS p"};
  for (const auto& [line, reply] : steps) {
    EXPECT_EQ(client.command(line), reply) << line;
    sent.push_back(line);
  }
  EXPECT_EQ(client.command("QUIT"), "221 Goodbye.\r\n");
  EXPECT_TRUE(client.closedByServer());
  sent.push_back("QUIT");
  EXPECT_EQ(server.transcript(), sent);
  // The file was renamed to docs/sub/b.txt and then deleted, so the old name finds nothing.
  EXPECT_FALSE(server.file("docs/a.txt"));
}

TEST(ScriptedFtpServer, RulesNewestFirstAndUsedTheirNumberOfTimes) {
  ScriptedFtpServer server;
  // The general rule is added first because the newest match wins; added last, it would answer for
  // a.txt too. Once the specific rule has been used twice, the third SIZE a.txt falls through to
  // this one.
  server.on("SIZE*").reply("213 7\r\n");
  server.on("SIZE a.txt").reply("550 Gone\r\n").times(2);
  RawFtpClient client(server.port());
  logIn(client);
  EXPECT_EQ(client.command("SIZE a.txt"), "550 Gone\r\n");
  // The lower-case verb matches as well, so this is the second of the two uses.
  EXPECT_EQ(client.command("size a.txt"), "550 Gone\r\n");
  EXPECT_EQ(client.command("SIZE a.txt"), "213 7\r\n");  // times(2) used up
  EXPECT_EQ(client.command("SIZE other"), "213 7\r\n");
}

TEST(ScriptedFtpServer, ShapingRulesKeepTheDefaultAnswer) {
  ScriptedFtpServer server;
  // Neither rule has a reply, so the built-in text is sent and only its timing or the size of the
  // writes changes.
  server.on("PWD").oneBytePerWrite();
  server.on("NOOP").delay(300ms);
  RawFtpClient client(server.port());
  logIn(client);
  // Sent without command(), which would join the pieces while reading the reply. readPieces keeps
  // each receive apart.
  ASSERT_TRUE(client.send("PWD\r\n"));
  std::string expected = "257 \"/\" is the current directory\r\n";
  auto pieces = client.readPieces(expected.size());
  std::string joined;
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, expected);
  EXPECT_GT(pieces.size(), 4u);  // many receives, however the reader's timing merges them

  // The clock starts before the command is sent, so the measured time includes the full delay.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.command("NOOP"), "200 NOOP ok.\r\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(ScriptedFtpServer, ChunkedReplyArrivesInPieces) {
  ScriptedFtpServer server;
  // The first chunk ends inside the reply code of the second line, "21" and then "1-more", which a
  // reader has to join. The pause gives the first chunk time to be received alone, so its exact
  // text can be checked. The later two may merge, so at least two pieces are expected, not three.
  server.on("STAT").chunks({"211-status\r\n21", "1-more\r\n", "211 end\r\n"}, 150ms);
  RawFtpClient client(server.port());
  logIn(client);
  ASSERT_TRUE(client.send("STAT\r\n"));
  std::string expected = "211-status\r\n211-more\r\n211 end\r\n";
  auto pieces = client.readPieces(expected.size());
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], "211-status\r\n21");
  std::string joined;
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, expected);
}

TEST(ScriptedFtpServer, SilentAndClosingRules) {
  ScriptedFtpServer server;
  // Used once, so the first NOOP gets no answer and the second gets the built-in one.
  server.on("NOOP").silent().times(1);
  server.on("RETR x").reply("150-partial\r\n").closeControl();
  // Without a reply the connection is closed with no answer at all; the rule above sends its text
  // first.
  server.on("CWD gone").closeControl();
  {
    RawFtpClient client(server.port());
    logIn(client);
    ASSERT_TRUE(client.send("NOOP\r\n"));
    EXPECT_TRUE(client.silentFor(300ms));
    EXPECT_EQ(client.command("NOOP"), "200 NOOP ok.\r\n");
    ASSERT_TRUE(client.send("RETR x\r\n"));
    // The '-' after the code announces more lines, so this is no complete reply. readReply returns
    // it because the close ends the wait.
    EXPECT_EQ(client.readReply(), "150-partial\r\n");
    EXPECT_TRUE(client.closedByServer());
  }
  // The next client is served after the previous one ended.
  RawFtpClient second(server.port());
  logIn(second);
  ASSERT_TRUE(second.send("CWD gone\r\n"));
  EXPECT_TRUE(second.closedByServer());
  // The server may notice the end of a connection a little later than the client does, hence the
  // wait instead of a direct look at the count.
  EXPECT_TRUE(server.waitForConnectionsEnded(2, 2s));
  EXPECT_EQ(server.connectionsAccepted(), 2);
}

TEST(ScriptedFtpServer, GreetingAndDoubledReplyAroundScriptedData) {
  ScriptedFtpServer server;
  server.greeting("220-first\r\n220 second\r\n");
  // One reply text holds two complete replies, and the data comes from the rule, so no file is
  // needed. The client does not log in here: the greeting is scripted and the transfer is answered
  // all the same.
  server.on("RETR report.txt").reply("150 Opening\r\n226 Done\r\n").sendData("hello\n");
  RawFtpClient client(server.port());
  EXPECT_EQ(client.readReply(), "220-first\r\n220 second\r\n");
  Fd data = client.openPassive();
  ASSERT_TRUE(data.valid());
  ASSERT_TRUE(client.send("RETR report.txt\r\n"));
  EXPECT_EQ(client.readReply(), "150 Opening\r\n");
  // Both replies may arrive in one receive. The second then waits in the client's buffer until
  // this call.
  EXPECT_EQ(client.readReply(), "226 Done\r\n");
  EXPECT_EQ(readToEnd(data), "hello\n");
  EXPECT_TRUE(client.silentFor(200ms));  // no third reply
}

TEST(ScriptedFtpServer, CutDownloadDeliversExactlyTheFirstBytes) {
  ScriptedFtpServer server;
  server.setFile("big.bin", std::string(100000, 'x'));
  // The rule limits only the data. The opening reply still announces all 100000 bytes, 40000
  // arrive, and the closing reply is 426 instead of 226.
  server.on("RETR big.bin").cutDataAfter(40000);
  RawFtpClient client(server.port());
  logIn(client);
  auto exchange = client.transfer("RETR big.bin");
  EXPECT_EQ(exchange.opening,
            "150 Opening ASCII mode data connection for big.bin (100000 bytes).\r\n");
  EXPECT_EQ(exchange.data, std::string(40000, 'x'));
  EXPECT_EQ(exchange.closing, "426 Connection closed; transfer aborted.\r\n");
}

TEST(ScriptedFtpServer, RestartedDownloadAndUploadUseTheOffset) {
  ScriptedFtpServer server;
  server.setFile("f.txt", "0123456789");
  RawFtpClient client(server.port());
  logIn(client);
  // transfer() sends PASV between this REST and the RETR, so the offset has to survive another
  // command. It skips "0123" and leaves "456789", while the opening reply still gives the full
  // size of 10 bytes.
  EXPECT_EQ(client.command("REST 4"), "350 Restart position accepted (4).\r\n");
  auto download = client.transfer("RETR f.txt");
  EXPECT_EQ(download.opening, "150 Opening ASCII mode data connection for f.txt (10 bytes).\r\n");
  EXPECT_EQ(download.data, "456789");
  EXPECT_EQ(download.closing, "226 Transfer complete.\r\n");

  EXPECT_EQ(client.command("REST 3"), "350 Restart position accepted (3).\r\n");
  auto upload = client.transfer("STOR f.txt", "abc");
  EXPECT_EQ(upload.opening, "150 Ok to send data.\r\n");
  EXPECT_EQ(upload.closing, "226 Transfer complete.\r\n");
  // Offset 3 keeps "012", and the upload replaces everything after it: the old "3456789" is gone,
  // not just its first three characters.
  EXPECT_EQ(server.file("f.txt"), "012abc");

  EXPECT_EQ(client.transfer("APPE f.txt", "+").closing, "226 Transfer complete.\r\n");
  EXPECT_EQ(server.file("f.txt"), "012abc+");
  // The offset applies to one transfer only.
  EXPECT_EQ(client.transfer("RETR f.txt").data, "012abc+");
}

TEST(ScriptedFtpServer, StoppedUploadKeepsThePartAndReplies426) {
  ScriptedFtpServer server;
  server.on("STOR part.bin").stopAfterDataBytes(1000);
  RawFtpClient client(server.port());
  logIn(client);
  // 4 MiB is far more than the 1000 bytes the server takes, so the upload is cut short. The
  // client's send may fail then; transfer() ignores that and still reads the closing reply.
  auto exchange = client.transfer("STOR part.bin", std::string(4 * 1024 * 1024, 'y'));
  EXPECT_EQ(exchange.opening, "150 Ok to send data.\r\n");
  EXPECT_EQ(exchange.closing, "426 Connection closed; transfer aborted.\r\n");
  EXPECT_EQ(server.file("part.bin"), std::string(1000, 'y'));
}

TEST(ScriptedFtpServer, UserCommandReceivesData) {
  ScriptedFtpServer server;
  // receiveData makes the command take an upload, with a general 150 reply before it. finalReply
  // replaces the closing reply. The bytes are looked up in uploadedData(), as the command names no
  // file.
  server.on("SITE PUT*").receiveData().finalReply("250 Stored\r\n");
  RawFtpClient client(server.port());
  logIn(client);
  auto exchange = client.transfer("SITE PUT 1", "payload");
  EXPECT_EQ(exchange.opening, "150 Opening data connection.\r\n");
  EXPECT_EQ(exchange.closing, "250 Stored\r\n");
  EXPECT_EQ(server.uploadedData(), (Dialogue{"payload"}));
}

TEST(ScriptedFtpServer, MissingDataConnectionAndScriptedPasv) {
  ScriptedFtpServer server;
  // Used once, so the PASV sent by openPassive further down gets the built-in reply. This text has
  // no parenthesis, which makes passivePort start at the first digit after the reply code.
  server.on("PASV").reply("227 =127,0,0,1,{p1},{p2}\r\n").times(1);
  server.on("LIST").noDataConnection();
  RawFtpClient client(server.port());
  logIn(client);
  // A data command without PASV or PORT first.
  EXPECT_EQ(client.command("NLST"), "425 Failed to establish connection.\r\n");
  // The placeholders name a real listener.
  std::string reply = client.command("PASV");
  // {p1} and {p2} have become the high and low byte of the port, and the connect below proves that
  // something listens there.
  auto port = RawFtpClient::passivePort(reply);
  ASSERT_TRUE(port) << reply;
  std::atomic<bool> never{false};
  EXPECT_TRUE(connectWithin(Endpoint{"127.0.0.1", *port}, 3s, never).valid());
  EXPECT_EQ(client.command("RETR nothing"), "550 Failed to open file.\r\n");
  // The listener is closed unaccepted: nothing ever arrives.
  Fd data = client.openPassive();
  // The rule leaves the opening reply in place but sends neither data nor a closing reply, as the
  // silence at the end shows.
  ASSERT_TRUE(client.send("LIST\r\n"));
  EXPECT_EQ(client.readReply(), "150 Here comes the directory listing.\r\n");
  EXPECT_EQ(readToEnd(data), "");
  EXPECT_TRUE(client.silentFor(200ms));
}

TEST(ScriptedFtpServer, ActiveModeConnectsFromTheGivenAddresses) {
  ScriptedFtpServer server;
  server.on("RETR a").sendData("abc").connectDataFrom("127.0.0.2");
  server.on("RETR b").sendData("real").strayDataConnectionFrom("127.0.0.3");
  RawFtpClient client(server.port());
  logIn(client);
  // Port 0 lets the system choose a free port, which localPort then reads back.
  Fd listener = listenOn("127.0.0.1", 0);
  auto port = localPort(listener);
  // PORT carries the port as two bytes: 5001 would be sent as 19,137, since 19 * 256 + 137 = 5001.
  std::string portCommand =
      "PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256);
  std::atomic<bool> never{false};

  EXPECT_EQ(client.command(portCommand), "200 PORT command successful.\r\n");
  ASSERT_TRUE(client.send("RETR a\r\n"));
  Fd data = acceptWithin(listener, 3s, never);
  ASSERT_TRUE(data.valid());
  EXPECT_EQ(peerOf(data)->address, "127.0.0.2");
  EXPECT_EQ(readToEnd(data), "abc");
  EXPECT_EQ(client.readReply(), "150 Opening ASCII mode data connection for a.\r\n");
  EXPECT_EQ(client.readReply(), "226 Transfer complete.\r\n");

  // PORT is sent again for the second transfer, although the listener is the same.
  EXPECT_EQ(client.command(portCommand), "200 PORT command successful.\r\n");
  ASSERT_TRUE(client.send("RETR b\r\n"));
  // Connections are accepted in the order they were made, so the stray one comes first and the
  // peer address tells the two apart.
  Fd stray = acceptWithin(listener, 3s, never);
  ASSERT_TRUE(stray.valid());
  EXPECT_EQ(peerOf(stray)->address, "127.0.0.3");
  Fd real = acceptWithin(listener, 3s, never);
  ASSERT_TRUE(real.valid());
  EXPECT_EQ(peerOf(real)->address, "127.0.0.1");
  EXPECT_EQ(readToEnd(real), "real");
  EXPECT_EQ(readToEnd(stray), "stray data\r\n");
  EXPECT_EQ(client.readReply(), "150 Opening ASCII mode data connection for b.\r\n");
  EXPECT_EQ(client.readReply(), "226 Transfer complete.\r\n");
}

TEST(ScriptedFtpServer, CurlPassiveRetrAndActiveStor) {
  ASSERT_EQ(::access(kCurl, X_OK), 0) << "curl is not installed";
  // curl as the peer of each data-connection command pair, on each family.
  struct Case {
    const char* name;
    std::string address;
    std::vector<std::string> passive;  ///< curl's options for the download
    std::vector<std::string> active;   ///< and for the upload
    std::string passiveCommand;
    std::string activeCommand;
  };
  // "-P -" puts curl into active mode with the address of its control connection. The other
  // options choose between the extended commands, EPSV and EPRT, and the older pair.
  const std::vector<Case> cases = {
      {"PASV and PORT",
       "127.0.0.1",
       {"--disable-epsv"},
       {"-P", "-", "--disable-eprt"},
       "PASV",
       "PORT 127,0,0,1,*,*"},
      {"EPSV and EPRT on IPv4",
       "127.0.0.1",
       {"--epsv"},
       {"-P", "-", "--eprt"},
       "EPSV",
       "EPRT |1|127.0.0.1|*|"},
      {"EPSV and EPRT on IPv6", "::1", {"--epsv"}, {"-P", "-", "--eprt"}, "EPSV", "EPRT |2|::1|*|"},
  };
  std::string content;
  // 7 and 256 have no common factor, so each run of 256 bytes holds every byte value once,
  // including NUL, CR and LF. A transfer that changed line ends or stopped at a NUL would show.
  for (int i = 0; i < 50000; ++i) content += static_cast<char>(i * 7 % 256);
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A new server for each row starts with an empty transcript and a connection count of zero.
    ScriptedFtpServer server(ScriptedFtpServer::Options{.address = row.address});
    server.setFile("dir/data.bin", content);
    std::vector<std::string> get = row.passive;
    get.push_back(server.url("u", "p", "dir/data.bin"));
    auto download = curl(get);
    ASSERT_EQ(download.exitCode, 0) << download.errors;
    EXPECT_EQ(download.output, content);
    // Either sign shows that the first session is over: the QUIT was seen, or the connection ended
    // without it.
    EXPECT_TRUE(server.waitForCommand("QUIT", 2s) || server.waitForConnectionsEnded(1, 2s));

    TempDir local;
    std::string upload = local.write("up.txt", "line 1\r\nline 2\n");
    std::vector<std::string> put = row.active;
    for (const std::string& argument : {std::string("-T"), upload}) put.push_back(argument);
    put.push_back(server.url("u", "p", "dir/up.txt"));
    auto stored = curl(put);
    ASSERT_EQ(stored.exitCode, 0) << stored.errors;
    // The leading slash makes no difference: names given with and without it mean the same file.
    EXPECT_EQ(server.file("/dir/up.txt"), "line 1\r\nline 2\n");
    EXPECT_TRUE(server.waitForConnectionsEnded(2, 2s));
    EXPECT_EQ(server.connectionsAccepted(), 2);
    auto transcript = normalisePortArguments(server.transcript());
    // curl changes into "dir" first, so RETR and STOR carry the bare file name.
    for (const std::string& line : {row.passiveCommand, std::string("RETR data.bin"),
                                    row.activeCommand, std::string("STOR up.txt")}) {
      EXPECT_NE(std::find(transcript.begin(), transcript.end(), line), transcript.end()) << line;
    }
  }
}

TEST(ScriptedFtpServer, RootDirectoryModeServesTheRealTreeOnly) {
  ASSERT_EQ(::access(kCurl, X_OK), 0) << "curl is not installed";
  TempDir outside;
  // This file lies one level above the served root, where a path with ".." would reach it.
  outside.write("secret.txt", "secret");
  std::filesystem::create_directory(outside.path + "/root");
  outside.write("root/a.txt", "in root");
  ScriptedFtpServer server({.startListening = true, .rootDirectory = outside.path + "/root"});
  auto inside = curl({server.url("u", "p", "a.txt")});
  EXPECT_EQ(inside.output, "in root");
  // %2E%2E is ".." in percent-encoding. The fetch has to fail and give no bytes of the file.
  auto escape = curl({server.url("u", "p", "%2E%2E/secret.txt")});
  EXPECT_NE(escape.exitCode, 0);
  EXPECT_EQ(escape.output, "");
  // Made while the server is running; the listing below shows it, so the directory is read when
  // asked for.
  std::filesystem::create_directory(outside.path + "/root/sub");
  RawFtpClient client(server.port());
  logIn(client);
  // Going up from the top is accepted but stays at "/", which the PWD confirms.
  EXPECT_EQ(client.command("CWD ../.."), "250 Directory successfully changed.\r\n");
  EXPECT_EQ(client.command("PWD"), "257 \"/\" is the current directory\r\n");
  EXPECT_EQ(client.command("SIZE /../secret.txt"), "550 Could not get file size.\r\n");
  // "-la" is taken as options, not as a name, so the current directory is listed. The size 7 in
  // the first row is the length of "in root".
  auto listing = client.transfer("LIST -la");
  EXPECT_EQ(listing.opening, "150 Here comes the directory listing.\r\n");
  EXPECT_EQ(listing.data,
            "-rw-r--r-- 1 owner group 7 Jan 01 00:00 a.txt\r\n"
            "drwxr-xr-x 2 owner group 4096 Jan 01 00:00 sub\r\n");
  EXPECT_EQ(listing.closing, "226 Transfer complete.\r\n");
  // NLST gives names only. A wildcard filters them, and a directory stands for its contents, here
  // none.
  EXPECT_EQ(client.transfer("NLST *.txt").data, "a.txt\r\n");
  EXPECT_EQ(client.transfer("NLST sub").data, "");
}

TEST(ScriptedFtpServer, StopsQuicklyWhateverTheClientDoes) {
  auto start = std::chrono::steady_clock::now();
  {
    ScriptedFtpServer server;
    server.on("NOOP").delay(30s);
    RawFtpClient client(server.port());
    logIn(client);
    ASSERT_TRUE(client.send("NOOP\r\n"));
    // Makes sure the server has received the command before the block ends. The client is
    // destroyed first, then the server, which must break off the 30 s delay to stay below the 3 s
    // limit.
    ASSERT_TRUE(server.waitForCommand("NOOP", 2s));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Both connects fail, and only the time tells them apart: an unanswered one uses up its 500 ms, a
// refused one returns at once. The lower bound of 450 ms leaves room for timer inaccuracy.
TEST(TestSockets, UnresponsivePortTimesOutWhileAFreePortRefuses) {
  std::atomic<bool> never{false};
  UnresponsivePort unresponsive;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(connectWithin(Endpoint{"127.0.0.1", unresponsive.port()}, 500ms, never).valid());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);

  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(connectWithin(Endpoint{"127.0.0.1", freeLocalPort()}, 2s, never).valid());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(ScriptedFtpServer, NormalisesOnlyPortArguments) {
  // Only the last two numbers, the port, become stars; the address and the case of the verb stay.
  // "RETR a,b,c" has commas too but is no PORT command.
  EXPECT_EQ(normalisePortArguments({"PORT 127,0,0,1,19,137", "port 10,0,0,5,0,1", "RETR a,b,c"}),
            (Dialogue{"PORT 127,0,0,1,*,*", "port 10,0,0,5,*,*", "RETR a,b,c"}));
}

}  // namespace
}  // namespace pellux::test
