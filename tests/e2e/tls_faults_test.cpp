// FTPS refusals and faults against a server that misbehaves on purpose
// (tests/support/ftps_fault_server.py): each fails closed, says why, and sends nothing more.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pellux_run.h"
#include "support/process.h"
#include "support/test_certificates.h"

namespace pellux::test {
namespace {

const TestCertificates& certificates() { return TestCertificates::shared(); }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

/// The system's Python, which has the Debian packages the servers need.
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

/// A test server written in Python as a child of the test; it writes its port into a file once
/// it listens, and is stopped (killed and reaped) with the object.
class PythonServer {
 public:
  PythonServer(const fs::path& directory, const std::string& script,
               std::vector<std::string> arguments) {
    portFile_ = directory / (script + ".port");
    fs::remove(portFile_);
    std::vector<std::string> argv{python(), PELLUX_SOURCE_DIR "/tests/support/" + script,
                                  "--port-file", portFile_.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.timeout = std::chrono::milliseconds(120'000);
    child_ = std::make_unique<ChildProcess>(argv, options);
    for (int i = 0; i < 1000 && port_ == 0; ++i) {
      std::ifstream in(portFile_);
      if (!(in >> port_)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::uint16_t port() const { return port_; }

 private:
  std::unique_ptr<ChildProcess> child_;
  fs::path portFile_;
  std::uint16_t port_ = 0;
};

/// The fault server (tests/support/ftps_fault_server.py) in one of its modes.
class FaultServer : public PythonServer {
 public:
  FaultServer(const fs::path& directory, const std::string& mode, bool implicit)
      : PythonServer(directory, "ftps_fault_server.py", arguments(directory, mode, implicit)),
        transcript_(directory / "fault.transcript") {}
  std::vector<std::string> transcript() const { return lines(readFile(transcript_)); }
  std::string stored(const std::string& name) const {
    return readFile(transcript_.parent_path() / ("stored-" + name));
  }

 private:
  static std::vector<std::string> arguments(const fs::path& directory, const std::string& mode,
                                            bool implicit) {
    std::vector<std::string> list{"--cert",       certificates().serverCert,
                                  "--key",        certificates().serverKey,
                                  "--transcript", (directory / "fault.transcript").string(),
                                  "--mode",       mode};
    if (implicit) list.push_back("--implicit");
    return list;
  }
  fs::path transcript_;
};

class TlsFaults : public PelluxRun {
 protected:
  void SetUp() override {
    PelluxRun::SetUp();
    ASSERT_TRUE(certificates().ok()) << certificates().error;
  }
  std::unique_ptr<FaultServer> start(const std::string& mode, bool implicit = false) {
    auto server = std::make_unique<FaultServer>(directory(), mode, implicit);
    EXPECT_NE(server->port(), 0) << "the fault server did not start";
    return server;
  }
  RunResult run(const FaultServer& server, std::vector<std::string> commands,
                const std::string& scheme = "ftpes://") {
    std::vector<std::string> arguments{
        scheme + "u:secret@127.0.0.1:" + std::to_string(server.port()),
        "/cacert:" + certificates().caFile, "/ctimeout:2", "/ilog"};
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    return runPellux(arguments);
  }
  std::string log() const { return readFile(path("pellux.log")); }
};

TEST_F(TlsFaults, RefusedAuthPbszOrProtEndTheLoginBeforeAnythingElseIsSent) {
  struct Case {
    std::string mode;
    std::string console;
    std::vector<std::string> dialogue;
  } cases[] = {
      {"auth-refused",
       "Securing control connection... Failed\nServer refused AUTH TLS (reply 500).\n",
       {"AUTH TLS"}},
      {"pbsz-refused",
       "Logging in as u... Done\nProtecting data connections... Failed\n"
       "Server refused PBSZ 0 (reply 534).\n",
       {"AUTH TLS", "USER u", "PASS secret", "PBSZ 0"}},
      {"prot-refused",
       "Logging in as u... Done\nProtecting data connections... Failed\n"
       "Server refused PROT P (reply 534).\n",
       {"AUTH TLS", "USER u", "PASS secret", "PBSZ 0", "PROT P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(path("pellux.log"));
    const auto server = start(c.mode);
    const RunResult result = run(*server, {"/get:f.txt"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.output.ends_with(c.console)) << result.output;
    EXPECT_EQ(server->transcript(), c.dialogue);
    EXPECT_NE(log().find("Execution failed: FTP command failure (server response = "),
              std::string::npos)
        << log();
    EXPECT_EQ(log().find("secret"), std::string::npos) << "the password is in the log";
  }
}

TEST_F(TlsFaults, PyftpdlibServesEveryKindOfDataConnectionOverTls) {
  const fs::path root = path("served");
  fs::create_directory(root);
  writeFile(root / "a.bin", randomBytes(150000, 31));
  writeFile(path("up.bin"), randomBytes(120000, 32));
  PythonServer server(directory(), "pyftpdlib_server.py",
                      {"--root", root.string(), "--cert", certificates().serverCert, "--key",
                       certificates().serverKey});
  ASSERT_NE(server.port(), 0) << "pyftpdlib did not start";
  const RunResult result =
      runPellux({"ftpes://127.0.0.1:" + std::to_string(server.port()),
                 "/cacert:" + certificates().caFile, "/get:a.bin", "/put:up.bin=up2.bin",
                 "/list:listing.txt", "/passive:n", "/get:a.bin=b.bin", "/put:up.bin=up3.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output.find("TLS failure"), std::string::npos) << result.output;
  EXPECT_TRUE(readFile(path("a.bin")) == readFile(root / "a.bin"));
  EXPECT_TRUE(readFile(path("b.bin")) == readFile(root / "a.bin"));
  EXPECT_TRUE(readFile(root / "up2.bin") == readFile(path("up.bin")));
  EXPECT_TRUE(readFile(root / "up3.bin") == readFile(path("up.bin")));
  EXPECT_NE(readFile(path("listing.txt")).find("a.bin"), std::string::npos);
}

TEST_F(TlsFaults, ASecondServerServesADownloadAndAnUploadThatEndsWithCloseNotify) {
  const auto server = start("normal");
  writeFile(path("up.txt"), "uploaded over tls\n");
  const RunResult result = run(*server, {"/get:f.txt", "/put:up.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(readFile(path("f.txt")), "hello over tls\n");
  // The server answers 426 to an upload that ends without close_notify.
  EXPECT_EQ(server->stored("up.txt"), "uploaded over tls\n");
  EXPECT_EQ(result.output.find("TLS failure"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Transfer complete - 15 bytes"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Transfer complete - 18 bytes"), std::string::npos) << result.output;
}

TEST_F(TlsFaults, DataConnectionsTheServerRefusesAreReportedWithItsReply) {
  const auto server = start("no-resumption");
  const RunResult result = run(*server, {"/get:f.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("Securing data connection... Done\nTLS failure: "),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("RETR command failed; response = 522\n"), std::string::npos)
      << result.output;
  EXPECT_FALSE(fs::exists(path("f.txt")) && readFile(path("f.txt")) == "hello over tls\n");
}

TEST_F(TlsFaults, ADownloadCutWithoutCloseNotifyFails) {
  const auto server = start("no-close-notify");
  const RunResult result = run(*server, {"/get:f.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string reason =
      "TLS failure: the server closed the connection without close_notify while receiving.";
  EXPECT_NE(result.output.find("Securing data connection... Done\n" + reason + "\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(log().find("Execution failed: TLS failure\n" + reason + "\nf.txt\n"), std::string::npos)
      << log();
  EXPECT_EQ(result.output.find("Transfer complete"), std::string::npos) << result.output;
}

TEST_F(TlsFaults, ARetryAfterALostControlConnectionSecuresTheNewOneAsTheFirst) {
  const auto server = start("drop-first-retr");
  const RunResult result = run(*server, {"/retry:2,0", "/get:f.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("Retry 1 of 2 in 0 seconds after: "), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("Retry 2"), std::string::npos) << result.output;
  EXPECT_EQ(readFile(path("f.txt")), "hello over tls\n");
  // The second session goes through every TLS step of the first before the command again.
  const std::vector<std::string> session{"AUTH TLS", "USER u", "PASS secret", "PBSZ 0", "PROT P"};
  std::vector<std::string> steps;
  for (const std::string& line : server->transcript()) {
    if (line.rfind("RETR", 0) == 0 ||
        std::find(session.begin(), session.end(), line) != session.end()) {
      steps.push_back(line);
    }
  }
  std::vector<std::string> expected = session;
  expected.push_back("RETR f.txt");
  expected.insert(expected.end(), session.begin(), session.end());
  expected.push_back("RETR f.txt");
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(log().find("secret"), std::string::npos) << "the password is in the log";
}

TEST_F(TlsFaults, ADataStreamCutAndAnswered426IsTriedAgainButAStreamCutAndAnswered226IsNot) {
  struct Case {
    std::string mode;
    int exitCode;
    std::string retry;  ///< what the console says of the retry; empty: none
    int retrieves;
    int logins;
  } cases[] = {
      // The retry comes on a new control connection, since the server dropped the TLS session
      // that the data connections resume.
      {"cut-first-retr", 0, "Retry 1 of 2 in 0 seconds after: TLS failure\n", 2, 2},
      // A server that calls a stream complete that did not end with close_notify may be
      // hiding a truncation: that is no passing fault.
      {"no-close-notify", 0, "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(path("f.txt"));
    const auto server = start(c.mode);
    const RunResult result = run(*server, {"/retry:2,0", "/get:f.txt"});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    if (c.retry.empty()) {
      EXPECT_EQ(result.output.find("Retry "), std::string::npos) << result.output;
    } else {
      EXPECT_NE(result.output.find(c.retry), std::string::npos) << result.output;
      EXPECT_EQ(readFile(path("f.txt")), "hello over tls\n");
    }
    const std::vector<std::string> dialogue = server->transcript();
    EXPECT_EQ(std::count(dialogue.begin(), dialogue.end(), "RETR f.txt"), c.retrieves);
    EXPECT_EQ(std::count(dialogue.begin(), dialogue.end(), "AUTH TLS"), c.logins);
  }
}

TEST_F(TlsFaults, ACertificateRefusedIsAFailedConnectionInTheReport) {
  const auto server = start("normal");
  // Without /cacert the test CA is not trusted.
  const RunResult result =
      runPellux({"ftpes://u:secret@127.0.0.1:" + std::to_string(server->port()),
                 "/report:report.json", "/get:f.txt"});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  const auto report = nlohmann::json::parse(readFile(path("report.json")), nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << readFile(path("report.json"));
  EXPECT_EQ(report["end"], "connection failed");
  EXPECT_EQ(report["exit_code"], 1);
  EXPECT_EQ(report["commands"][0]["outcome"], "not run");
  EXPECT_EQ(server->transcript(), std::vector<std::string>{"AUTH TLS"});
}

TEST_F(TlsFaults, AStalledHandshakeEndsAfterTheConnectionTimeOut) {
  const auto server = start("stall-handshake", true);
  const auto started = std::chrono::steady_clock::now();
  const RunResult result = run(*server, {"/get:f.txt"}, "ftps://");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.output.ends_with(
      "Securing control connection... Failed\nTLS failure: timed out during the TLS handshake.\n"))
      << result.output;
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(TlsFaults, AStalledDataHandshakeFailsItsTransferAfterTheConnectionTimeOut) {
  const auto server = start("stall-data-handshake");
  const auto started = std::chrono::steady_clock::now();
  // The session goes on after the failed transfer: the pwd still gets its answer.
  const RunResult result = run(*server, {"/get:f.txt", "/pwd:where.txt"});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("Securing data connection... Failed\n"
                               "TLS failure: timed out during the TLS handshake.\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("RETR command failed; response = 426\n"), std::string::npos)
      << result.output;
  EXPECT_EQ(readFile(path("where.txt")), "/\n");
  EXPECT_NE(log().find("Execution failed: TLS failure\n"
                       "TLS failure: timed out during the TLS handshake.\nf.txt\n"),
            std::string::npos)
      << log();
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
}  // namespace pellux::test
