// FTPS against vsftpd at its strictest (TLS required for the login and every data connection,
// data connections must resume the control connection's session): every transfer kind in
// passive and active mode over explicit TLS, implicit TLS, TLS 1.2 and 1.3, resumed transfers,
// and the certificate checks with their reasons.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pellux_run.h"
#include "support/test_certificates.h"
#include "support/vsftpd_server.h"

namespace pellux::test {
namespace {

// Each test starts a real vsftpd, places files straight into its root directory, runs the client
// through runPellux and then compares the exit code, the console text, the log and the bytes on
// both sides. tlsServer builds the server from a certificate and a few switches, and the TlsVsftpd
// fixture supplies the URL, the CA option and the paths. Files must be in place before the client
// runs, and a server must be checked with running() before its port or root is used. Tests that
// loop over rows clear the log or earlier targets where a leftover could be taken for a new
// result.
const std::string kSecured =
    "Securing control connection... Done\nLogging in as anonymous... Done\n"
    "Protecting data connections... Done\n";

const TestCertificates& certificates() { return TestCertificates::shared(); }

/// A vsftpd that insists on TLS, with the given certificate.
std::unique_ptr<VsftpdServer> tlsServer(const std::string& cert, bool implicit = false,
                                        std::vector<std::string> extra = {},
                                        std::vector<std::pair<std::string, std::string>> env = {}) {
  // The same private key is configured whatever certificate is passed in, so a certificate added
  // for these tests has to be issued for serverKey.
  std::vector<std::string> config = VsftpdServer::tlsConfig(cert, certificates().serverKey);
  if (implicit) config.push_back("implicit_ssl=YES");
  config.insert(config.end(), extra.begin(), extra.end());
  VsftpdServer::Options options;
  options.extraConfig = config;
  // Implicit mode is given twice: implicit_ssl=YES tells vsftpd, and this flag tells the
  // VsftpdServer wrapper. Setting only one would leave the two disagreeing about how a connection
  // begins.
  options.implicitTls = implicit;
  options.environment = env;
  return std::make_unique<VsftpdServer>(options);
}

// Fixture for all tests here. A fatal failure in SetUp makes GoogleTest skip the test body, so the
// bodies can rely on an installed vsftpd and usable certificates.
class TlsVsftpd : public PelluxRun {
 protected:
  void SetUp() override {
    PelluxRun::SetUp();
    // The test command installs vsftpd: without it these tests fail rather than pass unrun.
    ASSERT_TRUE(VsftpdServer::available()) << "vsftpd is not installed";
    ASSERT_TRUE(certificates().ok()) << certificates().error;
  }
  static std::string urlOf(const VsftpdServer& server, const std::string& scheme) {
    return scheme + "anonymous:pellux@127.0.0.1:" + std::to_string(server.port());
  }
  static std::string caOption() { return "/cacert:" + certificates().caFile; }
  // The server's files are reached through the local file system, not over FTP, so a check of an
  // upload does not depend on the client under test.
  fs::path remote(const VsftpdServer& server, const std::string& name) const {
    return fs::path(server.root()) / name;
  }
  // Reads the log in the test's own directory. The tests that call this pass /ilog; those with
  // several runs delete the log first, so that a match can only come from the current run.
  std::string log() const { return readFile(path("pellux.log")); }
};

// ---- Every transfer kind -----------------------------------------------------------------------

TEST_F(TlsVsftpd, EveryTransferKindInPassiveAndActiveModeOverExplicitTls) {
  // One server serves all 18 runs, nine kinds in two modes, so files of earlier cases are still in
  // its root when a later case runs.
  const auto server = tlsServer(certificates().serverCert);
  ASSERT_TRUE(server->running()) << server->error();
  const std::string data = randomBytes(300000, 21);
  // A case is prepared, run and checked once per mode. The suffix, "-passive" or "-active",
  // replaces "{}" in the command, and prepare and check receive it to build the same file name.
  struct Case {
    std::string name;
    std::vector<std::string> commands;
    std::function<void(const std::string& suffix)> prepare;
    std::function<void(const std::string& suffix)> check;
  };
  const auto r = [&](const std::string& name) { return remote(*server, name); };
  const std::vector<Case> cases = {
      {"get",
       {"/get:g.bin"},
       [&](auto) { writeFile(r("g.bin"), data); },
       [&](auto) { EXPECT_TRUE(readFile(path("g.bin")) == data); }},
      {"put",
       {"/put:p.bin=p{}.bin"},
       [&](auto) { writeFile(path("p.bin"), data); },
       [&](const std::string& s) { EXPECT_TRUE(readFile(r("p" + s + ".bin")) == data); }},
      {"appget",
       {"/appget:tail.txt=local{}.txt"},
       [&](const std::string& s) {
         writeFile(r("tail.txt"), "tail\n");
         // The target needs content beforehand: only "head" followed by "tail" shows that the
         // download was appended and did not replace the file.
         writeFile(path("local" + s + ".txt"), "head\n");
       },
       [&](const std::string& s) {
         EXPECT_EQ(readFile(path("local" + s + ".txt")), "head\ntail\n");
       }},
      {"appput",
       {"/appput:more.txt=grow{}.txt"},
       [&](const std::string& s) {
         writeFile(path("more.txt"), "more\n");
         // As with appget, the remote file starts non-empty so that an overwrite would be noticed.
         writeFile(r("grow" + s + ".txt"), "start\n");
       },
       [&](const std::string& s) { EXPECT_EQ(readFile(r("grow" + s + ".txt")), "start\nmore\n"); }},
      {"list",
       {"/list:listing{}.txt"},
       [&](auto) { writeFile(r("listed.txt"), "x"); },
       [&](const std::string& s) {
         // The leading space and the newline pin the name as the last column of a listing line. A
         // search is used because the listing also holds files left by other cases.
         EXPECT_NE(readFile(path("listing" + s + ".txt")).find(" listed.txt\n"), std::string::npos);
       }},
      {"nlist",
       {"/nlist:names{}.txt=*.txt"},
       [&](auto) { writeFile(r("named.txt"), "x"); },
       [&](const std::string& s) {
         // A name list has no columns, so no space is expected before the name. Other .txt files
         // of earlier cases match the pattern too.
         EXPECT_NE(readFile(path("names" + s + ".txt")).find("named.txt\n"), std::string::npos);
       }},
      {"dgcmd",
       {"/dgcmd:RETR g.bin=dg{}.bin"},
       [&](auto) { writeFile(r("g.bin"), data); },
       [&](const std::string& s) { EXPECT_TRUE(readFile(path("dg" + s + ".bin")) == data); }},
      {"dpcmd",
       {"/dpcmd:STOR dp{}.bin=p.bin"},
       [&](auto) { writeFile(path("p.bin"), data); },
       [&](const std::string& s) { EXPECT_TRUE(readFile(r("dp" + s + ".bin")) == data); }},
      {"rcmd",
       {"/rcmd:STAT=211=stat{}.txt"},
       [](auto) {},
       [&](const std::string& s) {
         // STAT without a path is answered on the control connection. The hyphen after 211 marks
         // the first line of a multi-line FTP reply, so the file must hold the raw reply from its
         // start.
         EXPECT_TRUE(readFile(path("stat" + s + ".txt")).starts_with("211-"));
       }},
  };
  for (const bool passive : {true, false}) {
    const std::string suffix = passive ? "-passive" : "-active";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + suffix);
      c.prepare(suffix);
      std::vector<std::string> arguments{urlOf(*server, "ftpes://"), caOption(),
                                         passive ? "/passive:y" : "/passive:n"};
      for (std::string command : c.commands) {
        if (const auto at = command.find("{}"); at != std::string::npos) {
          // The 2 is the length of "{}". "/put:p.bin=p{}.bin" becomes "/put:p.bin=p-passive.bin";
          // a command without the placeholder is passed unchanged. Only the first placeholder is
          // replaced, so a command may hold just one.
          command.replace(at, 2, suffix);
        }
        arguments.push_back(command);
      }
      const RunResult result = runPellux(arguments);
      EXPECT_EQ(result.exitCode, 0) << result.output;
      // Expected for rcmd as well: data protection is negotiated at login, before it is known
      // whether a command will open a data connection.
      EXPECT_NE(result.output.find(kSecured), std::string::npos) << result.output;
      // The two checks below compare against this flag, so they demand the messages for the eight
      // transfer kinds and also demand their absence for rcmd.
      const bool usesData = c.name != "rcmd";
      EXPECT_EQ(result.output.find("Transfer complete - ") != std::string::npos, usesData)
          << result.output;
      EXPECT_EQ(result.output.find("Securing data connection... Done\n") != std::string::npos,
                usesData)
          << result.output;
      // In active mode the server opens the data connection, so the client has to wait for it
      // before the TLS handshake can start.
      if (!passive && usesData) {
        EXPECT_NE(result.output.find("Waiting for data connection... Done\n"), std::string::npos)
            << result.output;
      }
      c.check(suffix);
    }
  }
}

TEST_F(TlsVsftpd, AWholeSessionShowsEveryTlsStepAndLogsHowTheCertificateWasAccepted) {
  const auto server = tlsServer(certificates().serverCert);
  ASSERT_TRUE(server->running()) << server->error();
  // "content" and its newline make 8 bytes, the figure expected below both in the size reply and
  // in the transfer summary.
  writeFile(remote(*server, "f.txt"), "content\n");
  const RunResult result =
      runPellux({urlOf(*server, "ftpes://"), caOption(), "/ilog", "/get:f.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // The whole console is compared, so a step that is added, lost or reordered fails here. The
  // port, the duration and the rate differ between runs and appear masked as PORT and *.
  EXPECT_EQ(maskRun(result.output, server->port()),
            "\nPellux v0.96 - FTP batch command utility.\n\n"
            "Logging to pellux.log successfully initiated.\n"
            "Connecting to host 127.0.0.1 on port PORT... Done\n" +
                kSecured +
                "\nReady for operations at:\n\n"
                "ftpes://127.0.0.1:PORT/\n\n"
                "[1] \"get:f.txt\"\n"
                "Setting binary transfer mode... Done\n"
                "Retrieving file size... Done (8 bytes)\n"
                "Connecting data socket in passive mode... Done\n"
                "Downloading binary file \"f.txt\" from server.\n"
                "Securing data connection... Done\n"
                "Transfer complete - 8 bytes in * seconds (* bytes/sec).\n"
                "Getting last modification date & time... Done\n"
                "Logging out... Done\n\n");
  // The protocol and the cipher suite are matched exactly, so this also depends on what the TLS
  // libraries of client and server choose by default.
  EXPECT_NE(log().find("] - Control connection secured: TLSv1.3, TLS_AES_256_GCM_SHA384, "
                       "certificate verified against " +
                       certificates().caFile + ".\n"),
            std::string::npos)
      << log();
  // The password equals the program's name, which may well occur in the log. Including the line
  // end looks for it as the last word of a line, where a logged PASS command would have it.
  EXPECT_EQ(log().find("pellux\n"), std::string::npos) << "the password is in the log";
}

TEST_F(TlsVsftpd, ImplicitTlsAndBothProtocolVersionsOnAGetAndAPut) {
  const std::string cap = path("tls12.cnf").string();
  // Each key names the next section: openssl_conf leads to conf, ssl_conf to ssl, and
  // system_default to sys, which holds the cap. If one link is broken the cap has no effect.
  writeFile(cap,
            "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = sys\n"
            "[sys]\nMaxProtocol = TLSv1.2\n");
  struct Case {
    std::string name;
    bool implicit;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string scheme;
    std::string protocol;
  } cases[] = {
      {"implicit", true, {}, "ftps://", "TLSv1.3"},
      {"TLS 1.2", false, {{"OPENSSL_CONF", cap}}, "ftpes://", "TLSv1.2"},
      {"TLS 1.3", false, {}, "ftpes://", "TLSv1.3"},
  };
  const std::string data = randomBytes(200000, 22);
  writeFile(path("up.bin"), data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode and the environment are fixed when the server starts, so each row needs its own.
    // The cap goes to the server alone; the client's settings are the same in every row, and TLS
    // 1.2 results from negotiation.
    const auto server = tlsServer(certificates().serverCert, c.implicit, {}, c.environment);
    ASSERT_TRUE(server->running()) << server->error();
    writeFile(remote(*server, "down.bin"), data);
    // Without this, the protocol found below could come from the previous row. For the first row
    // there is no log yet, and removing a missing file is not an error.
    fs::remove(path("pellux.log"));
    const RunResult result =
        runPellux({urlOf(*server, c.scheme), caOption(), "/ilog", "/get:down.bin", "/put:up.bin"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find(kSecured), std::string::npos) << result.output;
    // An exit code of 0 does not rule out a failed command: the abandoned transfer further down
    // also ends with 0. Hence the separate look for a TLS failure.
    EXPECT_EQ(result.output.find("TLS failure"), std::string::npos) << result.output;
    EXPECT_TRUE(readFile(path("down.bin")) == data);
    EXPECT_TRUE(readFile(remote(*server, "up.bin")) == data);
    EXPECT_NE(log().find("Control connection secured: " + c.protocol + ", "), std::string::npos)
        << log();
  }
}

TEST_F(TlsVsftpd, TheBandwidthLimitHoldsOverTlsBothWays) {
  // 300 KiB each way at 400 KiB/s: at least 1.5 s for the two, the bytes unchanged.
  const auto server = tlsServer(certificates().serverCert, false);
  ASSERT_TRUE(server->running()) << server->error();
  const std::string data = randomBytes(300 * 1024, 23);
  writeFile(remote(*server, "down.bin"), data);
  writeFile(path("up.bin"), data);
  const TimedRun run = timedRun(
      {urlOf(*server, "ftpes://"), caOption(), "/limit:400k", "/get:down.bin", "/put:up.bin"});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_TRUE(readFile(path("down.bin")) == data);
  EXPECT_TRUE(readFile(remote(*server, "up.bin")) == data);
  // Each direction accounts for 0.75 s (300 KiB at 400 KiB/s), so limiting only downloads or only
  // uploads would normally fall short of 1.5 s.
  EXPECT_GE(run.seconds, 1.5);
  EXPECT_LT(run.seconds, 10.0);
}

TEST_F(TlsVsftpd, ListsOverSeveralSecuredSessionsPrintWhatOneSessionPrints) {
  for (const bool implicit : {false, true}) {
    SCOPED_TRACE(implicit ? "implicit" : "explicit");
    const auto server = tlsServer(certificates().serverCert, implicit);
    ASSERT_TRUE(server->running()) << server->error();
    std::string downloads;
    std::string uploads;
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      // Downloads run from 0 to 280,000 bytes and so include an empty file; uploads run from 1 to
      // 210,001 bytes. The uneven sizes let parallel sessions finish at different times.
      writeFile(remote(*server, "r" + n + ".bin"), randomBytes(40000 * i, 70 + i));
      writeFile(path("l" + n + ".bin"), randomBytes(30000 * i + 1, 80 + i));
      downloads += "r" + n + ".bin\n";
      // A line of the list takes the same local=remote form as a command. The "u" names keep
      // uploads apart from the "r" files in the server's root.
      uploads += "l" + n + ".bin=u" + n + ".bin\n";
    }
    writeFile(path("down.lst"), downloads);
    writeFile(path("up.lst"), uploads);
    std::vector<std::string> consoles;
    // One session comes first because its console is the reference for the run with three.
    for (const std::string sessions : {"1", "3"}) {
      const RunResult result =
          runPellux({urlOf(*server, implicit ? "ftps://" : "ftpes://"), caOption(),
                     "/parallel:" + sessions, "/get:@down.lst", "/put:@up.lst"});
      EXPECT_EQ(result.exitCode, 0) << result.output;
      consoles.push_back(maskRun(result.output, server->port()));
      for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_TRUE(readFile(path("r" + n + ".bin")) == readFile(remote(*server, "r" + n + ".bin")))
            << i;
        EXPECT_TRUE(readFile(remote(*server, "u" + n + ".bin")) == readFile(path("l" + n + ".bin")))
            << i;
        // Both runs must start from the same state. Files left by the first could be treated as
        // existing targets in the second and change its console text.
        fs::remove(path("r" + n + ".bin"));
        fs::remove(remote(*server, "u" + n + ".bin"));
      }
    }
    // Equality holds only if the output follows the list and not the order in which sessions
    // finish. It also carries the summary check below over to the second console.
    EXPECT_EQ(consoles[1], consoles[0]);
    EXPECT_NE(consoles[0].find("8 files total; 8 successful; 0 failed."), std::string::npos)
        << consoles[0];
  }
}

TEST_F(TlsVsftpd, ExplicitTlsOverIpv6InPassiveAndActiveMode) {
  VsftpdServer::Options options;
  options.extraConfig =
      VsftpdServer::tlsConfig(certificates().serverCert, certificates().serverKey);
  options.ipv6 = true;
  const VsftpdServer server(options);
  ASSERT_TRUE(server.running()) << server.error();
  const std::string data = randomBytes(200000, 25);
  writeFile(remote(server, "down.bin"), data);
  // The URL passed below is built by cutting "ftp" off server.url() and putting "ftpes" in front
  // of the rest. "/passive:n" affects the commands after it, so the first get and put are passive
  // and the second pair active, each with its own target file.
  writeFile(path("up.bin"), data);
  // EPSV, then EPRT: the certificate is checked against ::1, every data connection resumes.
  const RunResult result =
      runPellux({"ftpes" + server.url().substr(3), caOption(), "/ilog", "/get:down.bin",
                 "/put:up.bin=p.bin", "/passive:n", "/get:down.bin=a.bin", "/put:up.bin=q.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output.find("TLS failure"), std::string::npos) << result.output;
  // The two lines must be adjacent: in active mode the data connection is secured directly after
  // the server has connected.
  EXPECT_NE(result.output.find("Waiting for data connection... Done\n"
                               "Securing data connection... Done\n"),
            std::string::npos)
      << result.output;
  EXPECT_TRUE(readFile(path("down.bin")) == data);
  EXPECT_TRUE(readFile(path("a.bin")) == data);
  EXPECT_TRUE(readFile(remote(server, "p.bin")) == data);
  EXPECT_TRUE(readFile(remote(server, "q.bin")) == data);
  EXPECT_NE(log().find("certificate verified against " + certificates().caFile + ".\n"),
            std::string::npos)
      << log();
}

TEST_F(TlsVsftpd, InterruptedBinaryTransfersResumeOverTls) {
  const auto server = tlsServer(certificates().serverCert);
  ASSERT_TRUE(server->running()) << server->error();
  const std::string data = randomBytes(250000, 23);
  writeFile(remote(*server, "down.bin"), data);
  // The partial files are true prefixes of the data, 100,000 bytes here and 70,000 on the server,
  // so the final comparison succeeds only if each transfer continues at the right offset.
  writeFile(path("down.bin"), data.substr(0, 100000));
  writeFile(path("up.bin"), data);
  writeFile(remote(*server, "up.bin"), data.substr(0, 70000));
  const RunResult result =
      runPellux({urlOf(*server, "ftpes://"), caOption(), "/get:down.bin", "/put:up.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string restarted = "Setting restart marker... Done\n";
  const std::size_t first = result.output.find(restarted);
  // This has to stop the test: if nothing was found, first + 1 would wrap round to 0 and the next
  // search would start from the beginning.
  ASSERT_NE(first, std::string::npos) << result.output;
  // A second marker is required, since the download and the upload each have to set their own.
  EXPECT_NE(result.output.find(restarted, first + 1), std::string::npos) << result.output;
  // 250,000 - 100,000 = 150,000 bytes remain to download, and 250,000 - 70,000 = 180,000 to
  // upload. The summary counts only what was moved in this run.
  EXPECT_NE(result.output.find("Transfer complete - 150,000 bytes"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Transfer complete - 180,000 bytes"), std::string::npos)
      << result.output;
  EXPECT_TRUE(readFile(path("down.bin")) == data);
  EXPECT_TRUE(readFile(remote(*server, "up.bin")) == data);
}

TEST_F(TlsVsftpd, TheStatusDisplayRedrawsAtEveryStepOfTheIntervalWhateverTheRecordSize) {
  // vsftpd sends 16 KiB records, more than a step of 10240: a redraw per record read would
  // skip steps. The display shows 0, one count per step passed and the total.
  const auto server = tlsServer(certificates().serverCert);
  ASSERT_TRUE(server->running()) << server->error();
  const std::size_t size = 300000;
  // Must equal the value in "/interval:10240" below, because the expected number of redraws is
  // computed from it.
  const std::size_t step = 10240;
  const std::string data = randomBytes(size, 25);
  writeFile(remote(*server, "s.bin"), data);
  const RunResult result = runPellux(
      {urlOf(*server, "ftpes://"), caOption(), "/interval:10240", "/get:s.bin"}, {}, true);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // A redraw steps back over a count field 12 characters wide, as in five spaces followed by
  // "300,000".
  const std::string redraw(12, '\b');
  std::size_t redraws = 0;
  for (std::size_t at = result.output.find(redraw); at != std::string::npos;
       at = result.output.find(redraw, at + redraw.size())) {
    ++redraws;
  }
  // 300,000 / 10,240 gives 29 whole steps, so 1 + 29 + 1 = 31 redraws. One per 16 KiB record would
  // give only about 19 counts in between.
  EXPECT_EQ(redraws, 1 + size / step + 1) << result.output;
  EXPECT_NE(result.output.find(redraw + "     300,000\n"), std::string::npos) << result.output;
  EXPECT_TRUE(readFile(path("s.bin")) == data);
}

TEST_F(TlsVsftpd, AnAbandonedTransferLeavesTheSessionForTheNextDataConnections) {
  // A local write failure abandons the data connection without close_notify; the server still
  // wants the session resumed on the next ones, in both protocol versions.
  ASSERT_TRUE(fs::exists("/dev/full"));
  const std::string cap = path("tls12.cnf").string();
  writeFile(cap,
            "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = sys\n"
            "[sys]\nMaxProtocol = TLSv1.2\n");
  // The empty environment leaves the server at its default, so only the first entry is capped at
  // TLS 1.2.
  const std::vector<std::pair<std::string, Environment>> versions = {
      {"TLS 1.2", {{"OPENSSL_CONF", cap}}}, {"TLS 1.3", {}}};
  const std::string data = randomBytes(3'000'000, 24);
  writeFile(path("up.bin"), data);
  for (const auto& [name, environment] : versions) {
    SCOPED_TRACE(name);
    const auto server = tlsServer(certificates().serverCert, false, {}, environment);
    ASSERT_TRUE(server->running()) << server->error();
    writeFile(remote(*server, "down.bin"), data);
    // Otherwise the second version would find the file complete from the first, and the comparison
    // would prove nothing about its own download.
    fs::remove(path("after.bin"));
    const RunResult result =
        runPellux({urlOf(*server, "ftpes://"), caOption(), "/get:down.bin=/dev/full",
                   "/get:down.bin=after.bin", "/put:up.bin", "/list:listing.txt"});
    // The failed download is not marked critical with "!", so the run goes on with the next
    // commands and still ends with 0.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Shows that the transfer really was abandoned; without that, the checks after it would not
    // test what follows such a failure. Writes to /dev/full fail with "no space left on device".
    EXPECT_NE(result.output.find("Error writing local file \"/dev/full\""), std::string::npos)
        << result.output;
    // vsftpd replies 522 when a data connection does not reuse the control connection's session.
    // The get, the put and the list after the failure each open a new data connection that could
    // trigger it.
    EXPECT_EQ(result.output.find("response = 522"), std::string::npos) << result.output;
    EXPECT_TRUE(readFile(path("after.bin")) == data);
    EXPECT_TRUE(readFile(remote(*server, "up.bin")) == data);
    EXPECT_NE(readFile(path("listing.txt")).find("down.bin"), std::string::npos);
  }
}

// ---- Certificate checks ------------------------------------------------------------------------

TEST_F(TlsVsftpd, CertificateChecksRefuseWithTheReasonAndTheFingerprintOrAccept) {
  // The rows differ in the certificate presented and in what the client is told to trust. "unknown
  // CA" passes no option, so the test CA is not trusted; "pin" passes no CA either, so the
  // fingerprint alone must be enough to accept a self-signed certificate.
  const TestCertificates& made = certificates();
  struct Case {
    std::string name;
    std::string cert;
    std::vector<std::string> options;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"unknown CA",
       made.serverCert,
       {},
       "TLS failure: certificate issuer unknown (not in the trusted certificates)."},
      {"wrong host name", made.wrongHostCert, {caOption()}, "TLS failure: IP address mismatch."},
      {"expired", made.expiredCert, {caOption()}, "TLS failure: certificate has expired."},
      {"self-signed", made.selfSignedCert, {caOption()}, "TLS failure: self-signed certificate."},
      {"wrong pin",
       made.selfSignedCert,
       {"/certsha256:" + made.fingerprint(made.serverCert)},
       "TLS failure: certificate does not match the pinned SHA-256 fingerprint."},
      {"CA file", made.serverCert, {caOption()}, ""},
      {"pin", made.selfSignedCert, {"/certsha256:" + made.fingerprint(made.selfSignedCert)}, ""},
      {"not verified", made.selfSignedCert, {"/tlsverify:no"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto server = tlsServer(c.cert);
    ASSERT_TRUE(server->running()) << server->error();
    fs::remove(path("pellux.log"));
    std::vector<std::string> arguments{urlOf(*server, "ftpes://"), "/ilog"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // Comes after the row's options so that they are in force. It needs a completed login but no
    // data connection, which is enough to show that an accepted session works.
    arguments.push_back("/pwd:where.txt");
    const RunResult result = runPellux(arguments);
    const std::string opening =
        "Connecting to host 127.0.0.1 on port PORT... Done\n"
        "Securing control connection... ";
    const std::string output = maskRun(result.output, server->port());
    if (c.refusal.empty()) {
      EXPECT_EQ(result.exitCode, 0) << result.output;
      EXPECT_NE(output.find(opening + "Done\n"), std::string::npos) << output;
      // Compared with the row's name below, so the warning must appear when verification is turned
      // off and must be absent when a CA file or a pin accepted the certificate.
      const bool warned =
          output.find("Warning: the server's certificate is not verified (/tlsverify:no).\n") !=
          std::string::npos;
      EXPECT_EQ(warned, c.name == "not verified") << output;
      // The log has to agree with the console, again in both directions.
      EXPECT_EQ(log().find("not verified (/tlsverify:no)") != std::string::npos, warned) << log();
      continue;
    }
    EXPECT_EQ(result.exitCode, 1);
    // Reason and fingerprint must follow the failed step directly. The fingerprint is that of the
    // certificate presented: in "wrong pin" it belongs to selfSignedCert, not to serverCert, whose
    // fingerprint was pinned.
    EXPECT_NE(
        output.find(opening + "Failed\n" + c.refusal + "\n" +
                    "Server certificate SHA-256 fingerprint: " + made.fingerprint(c.cert) + "\n"),
        std::string::npos)
        << output;
    EXPECT_NE(log().find("Execution failed: TLS failure\n" + c.refusal + "\n"), std::string::npos)
        << log();
    // The refusal has to come before the login step, so that no user name or password goes to a
    // server whose certificate was rejected.
    EXPECT_EQ(output.find("Logging in as"), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace pellux::test
