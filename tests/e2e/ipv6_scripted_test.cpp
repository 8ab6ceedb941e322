// IPv6 sessions against the scripted server on ::1 (EPSV, EPRT, both modes, every transfer
// kind), the epsv switch and its fallbacks on IPv4, the family options, and a host name that
// resolves to both families.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "scripted_run.h"
#include "support/test_socket.h"

namespace pellux::test {
namespace {

/// The session part of a transcript: without the login and the logout.
Lines sessionOf(const std::vector<std::string>& transcript) {
  Lines session;
  for (const auto& line : normalisePortArguments(transcript)) {
    if (line != "USER u" && line != "PASS p" && line != "PWD" && line != "QUIT") {
      session.push_back(line);
    }
  }
  return session;
}

/// The completion line's timing, masked.
std::string maskTimings(const std::string& text) {
  static const std::regex timing(R"(in [0-9,]+\.[0-9]{2} seconds \([0-9,]+ bytes/sec\))");
  return std::regex_replace(text, timing, "in * seconds (* bytes/sec)");
}

class Ipv6Session : public ScriptedRun {
 protected:
  void TearDown() override {
    server6.stop();
    ScriptedRun::TearDown();
  }
  static std::string banner() { return kBanner; }
  static std::string ready(const std::string& display) { return readyLines(display); }
  static std::string logout() { return kLogout; }
  std::string port() const { return std::to_string(server.port()); }
  /// The run with the timings masked and the ports left as they are.
  RunResult run(std::vector<std::string> arguments, Environment environment = {}) {
    RunResult result = runPellux(std::move(arguments), std::move(environment));
    result.output = maskTimings(result.output);
    return result;
  }

  std::string port6() const { return std::to_string(server6.port()); }
  std::string opening6() const {
    return banner() + "Connecting to host [::1] on port " + port6() +
           "... Done\nLogging in as u... Done\n" +
           ready("ftp://u:[password]@[::1]:" + port6() + "/");
  }

  ScriptedFtpServer server6{ScriptedFtpServer::Options{.address = "::1"}};
};

struct Mode {
  const char* name;
  std::vector<std::string> switches;
  std::string setUp;    ///< what each data connection's set-up prints
  std::string accept;   ///< printed after the transfer's announcement (active mode)
  std::string command;  ///< the data connection's command in the transcript
};

const Mode kPassive{"passive", {}, "Connecting data socket in passive mode... Done\n", "", "EPSV"};
const Mode kActive{"active",
                   {"/passive:no"},
                   "Sending data connection information... Done\n",
                   "Waiting for data connection... Done\n",
                   "EPRT |2|::1|*|"};

class Ipv6Transfers : public Ipv6Session, public ::testing::WithParamInterface<Mode> {};

/// The bytes a listing took on the wire: the file has LF where the server sent CR LF.
std::size_t wireSize(const std::string& listing) {
  return listing.size() +
         static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n'));
}

TEST_P(Ipv6Transfers, EveryTransferKindUsesOnlyTheExtendedCommands) {
  const Mode& mode = GetParam();
  server6.setFile("a.txt", "alpha\n");
  server6.setFile("b.bin", "bravo");
  write("up.txt", "uploaded\n");
  std::vector<std::string> arguments{server6.url("u", "p")};
  arguments.insert(arguments.end(), mode.switches.begin(), mode.switches.end());
  for (const char* command : {"/get:a.txt", "/put:up.txt", "/list:listing.txt",
                              "/dgcmd:RETR b.bin=dg.bin", "/dpcmd:STOR dp.txt=up.txt"}) {
    arguments.emplace_back(command);
  }
  const RunResult result = run(arguments);
  EXPECT_EQ(result.exitCode, 0);
  const std::string passiveSwitch =
      mode.switches.empty() ? "" : "[1] \"passive:no\"\nPassive mode transfers disabled.\n";
  const int first = mode.switches.empty() ? 1 : 2;
  const auto number = [&](int i) { return "[" + std::to_string(first + i) + "] "; };
  const std::string listing = read("listing.txt");
  EXPECT_EQ(result.output,
            opening6() + passiveSwitch + number(0) +
                "\"get:a.txt\"\n"
                "Setting binary transfer mode... Done\n"
                "Retrieving file size... Done (6 bytes)\n" +
                mode.setUp + "Downloading binary file \"a.txt\" from server.\n" + mode.accept +
                "Transfer complete - 6 bytes in * seconds (* bytes/sec).\n"
                "Getting last modification date & time... Done\n" +
                number(1) +
                "\"put:up.txt\"\n"
                "Retrieving file size... Failed\n" +
                mode.setUp + "Uploading binary file \"up.txt\" to server.\n" + mode.accept +
                "Transfer complete - 9 bytes in * seconds (* bytes/sec).\n" + number(2) +
                "\"list:listing.txt\"\n"
                "Setting ASCII transfer mode... Done\n" +
                mode.setUp + "Retrieving listing to \"listing.txt\".\n" + mode.accept +
                "Transfer complete - " + std::to_string(wireSize(listing)) +
                " bytes in * seconds (* bytes/sec).\n" + number(3) +
                "\"dgcmd:RETR b.bin=dg.bin\"\n"
                "Setting binary transfer mode... Done\n" +
                mode.setUp +
                "Downloading binary file \"dg.bin\" via user command: RETR b.bin\n"
                "Executing remote command: \"RETR b.bin\"... Done\n" +
                mode.accept + "Transfer complete - 5 bytes in * seconds (* bytes/sec).\n" +
                number(4) + "\"dpcmd:STOR dp.txt=up.txt\"\n" + mode.setUp +
                "Uploading binary file \"up.txt\" via user command: STOR dp.txt\n"
                "Executing remote command: \"STOR dp.txt\"... Done\n" +
                mode.accept + "Transfer complete - 9 bytes in * seconds (* bytes/sec).\n" +
                logout());
  EXPECT_EQ(read("a.txt"), "alpha\n");
  EXPECT_EQ(read("dg.bin"), "bravo");
  EXPECT_NE(listing.find("a.txt"), std::string::npos);
  EXPECT_EQ(server6.file("up.txt"), "uploaded\n");
  EXPECT_EQ(server6.file("dp.txt"), "uploaded\n");
  const std::string& data = mode.command;
  EXPECT_EQ(sessionOf(server6.transcript()),
            (Lines{"TYPE I", "SIZE a.txt", data, "RETR a.txt", "MDTM a.txt", "SIZE up.txt", data,
                   "STOR up.txt", "SIZE up.txt", "TYPE A", data, "LIST", "TYPE I", data,
                   "RETR b.bin", data, "STOR dp.txt"}));
}

INSTANTIATE_TEST_SUITE_P(BothModes, Ipv6Transfers, ::testing::Values(kPassive, kActive),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ipv6Session, AnAddressOfAnExcludedFamilyEndsTheRunBeforeAnyConnection) {
  struct Case {
    const char* name;
    bool ipv6Host;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string message;  ///< empty: the run connects
  };
  const std::string v6Excluded =
      "The host is an IPv6 address, but /ipv4 or PELLUX_IPV4 allows IPv4 only.";
  const std::string v4Excluded =
      "The host is an IPv4 address, but /ipv6 or PELLUX_IPV6 allows IPv6 only.";
  const std::vector<Case> cases = {
      {"/ipv4 and an IPv6 literal", true, {"/ipv4"}, {}, v6Excluded},
      {"PELLUX_IPV4 and an IPv6 literal", true, {}, {{"PELLUX_IPV4", ""}}, v6Excluded},
      {"/ipv6 and a dotted address", false, {"/ipv6"}, {}, v4Excluded},
      {"PELLUX_IPV6 and a dotted address", false, {}, {{"PELLUX_IPV6", ""}}, v4Excluded},
      {"the last option wins", true, {"/ipv6", "/IPV4"}, {}, v6Excluded},
      {"the last option wins, the other way", false, {"/ipv4", "/ipv6"}, {}, v4Excluded},
      {"an option wins over the environment", true, {"/ipv6"}, {{"PELLUX_IPV4", ""}}, ""},
      {"both variables restrict nothing", true, {}, {{"PELLUX_IPV4", ""}, {"PELLUX_IPV6", ""}}, ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ScriptedFtpServer& target = row.ipv6Host ? server6 : server;
    const int before = target.connectionsAccepted();
    std::vector<std::string> arguments{target.url("u", "p"), "/ilog:session.log"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    arguments.emplace_back("/pwd:pwd.txt");
    const RunResult result = run(arguments, row.environment);
    if (row.message.empty()) {
      EXPECT_EQ(result.exitCode, 0) << result.output;
      EXPECT_EQ(target.connectionsAccepted(), before + 1);
      continue;
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, banner() + "\n" + row.message + "\n");
    EXPECT_EQ(target.connectionsAccepted(), before) << "no connection is attempted";
    EXPECT_FALSE(std::filesystem::exists(path("session.log")));
  }
}

TEST_F(Ipv6Session, TheEpsvSwitchMakesIpv4UseTheExtendedCommands) {
  server.setFile("a.txt", "alpha\n");
  for (const Mode& mode : {kPassive, kActive}) {
    SCOPED_TRACE(mode.name);
    std::vector<std::string> arguments{url()};
    arguments.insert(arguments.end(), mode.switches.begin(), mode.switches.end());
    arguments.emplace_back("/get:a.txt");
    const std::size_t before = server.transcript().size();
    const RunResult result = run(arguments, {{"PELLUX_EPSV", ""}});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find(mode.setUp), std::string::npos) << result.output;
    const auto all = normalisePortArguments(server.transcript());
    const Lines session(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const std::string data = mode.command == "EPSV" ? "EPSV" : "EPRT |1|127.0.0.1|*|";
    EXPECT_EQ(sessionOf(session),
              (Lines{"TYPE I", "SIZE a.txt", data, "RETR a.txt", "MDTM a.txt"}));
    EXPECT_EQ(read("a.txt"), "alpha\n");
  }
}

TEST_F(Ipv6Session, AServerWithoutEpsvGetsPasvAndPortForTheRestOfAnIpv4Session) {
  server.setFile("a.txt", "alpha\n");
  server.on("EPSV").reply("500 Unknown command.\r\n");
  server.on("EPRT *").reply("502 Command not implemented.\r\n");
  const RunResult result =
      run({url(), "/get:a.txt", "/get:a.txt=b.txt", "/passive:no", "/get:a.txt=c.txt"},
          {{"PELLUX_EPSV", ""}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(sessionOf(server.transcript()),
            (Lines{"TYPE I", "SIZE a.txt", "EPSV", "PASV", "RETR a.txt", "MDTM a.txt", "SIZE a.txt",
                   "PASV", "RETR a.txt", "MDTM a.txt", "SIZE a.txt", "PORT 127,0,0,1,*,*",
                   "RETR a.txt", "MDTM a.txt"}));
  EXPECT_EQ(read("c.txt"), "alpha\n");
  // The refusal costs no console line: the passive set-up is announced once, as ever.
  EXPECT_EQ(result.output.find("Failed"), std::string::npos) << result.output;
}

TEST_F(Ipv6Session, AnEprtRefusalOnIpv4FallsBackToPort) {
  server.setFile("a.txt", "alpha\n");
  server.on("EPRT *").reply("500 Unknown command.\r\n");
  const RunResult result =
      run({url(), "/passive:no", "/get:a.txt", "/get:a.txt=b.txt"}, {{"PELLUX_EPSV", ""}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(
      sessionOf(server.transcript()),
      (Lines{"TYPE I", "SIZE a.txt", "EPRT |1|127.0.0.1|*|", "PORT 127,0,0,1,*,*", "RETR a.txt",
             "MDTM a.txt", "SIZE a.txt", "PORT 127,0,0,1,*,*", "RETR a.txt", "MDTM a.txt"}));
  EXPECT_NE(result.output.find("Sending data connection information... Done\n"), std::string::npos);
  EXPECT_EQ(read("b.txt"), "alpha\n");
}

TEST_F(Ipv6Session, OnIpv6ARefusedOrMalformedEpsvGoesToEprtAndNeverToPasv) {
  struct Case {
    const char* name;
    std::string reply;
    Lines log;  ///< the plain lines the get's log entry gains
  };
  const std::vector<Case> cases = {
      {"refused", "500 Unknown command.\r\n", {}},
      {"not implemented", "502 EPSV not implemented.\r\n", {}},
      {"wrong delimiters",
       "229 Entering Extended Passive Mode (|!|{port}|)\r\n",
       {"Invalid EPSV reply: 229 Entering Extended Passive Mode (|!|*|)"}},
      {"port 0",
       "229 Entering Extended Passive Mode (|||0|)\r\n",
       {"Invalid EPSV reply: 229 Entering Extended Passive Mode (|||0|)"}},
      {"control characters are shown, not written",
       "229 Extended (\x1b[2J|||x|)\r\n",
       {"Invalid EPSV reply: 229 Extended (\\x1b[2J|||x|)"}},
  };
  server6.setFile("a.txt", "alpha\n");
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    server6.on("EPSV").reply(row.reply).times(1);
    const std::size_t before = server6.transcript().size();
    const RunResult result = run({server6.url("u", "p"), "/ilog:session.log", "/get:a.txt"});
    EXPECT_EQ(result.exitCode, 0);
    const auto all = normalisePortArguments(server6.transcript());
    const Lines session(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(sessionOf(session), (Lines{"TYPE I", "SIZE a.txt", "EPSV", "EPRT |2|::1|*|",
                                         "RETR a.txt", "MDTM a.txt"}));
    EXPECT_EQ(read("a.txt"), "alpha\n");
    Lines logged;
    for (std::string line : splitLines(read("session.log"))) {
      if (!line.starts_with("Invalid EPSV reply: ")) continue;
      // The port a scripted reply carries differs from run to run.
      if (const std::size_t bar = line.find("|!|"); bar != std::string::npos) {
        line = line.substr(0, bar + 3) + "*" + line.substr(line.find('|', bar + 3));
      }
      logged.push_back(line);
    }
    const Lines& expected = row.log;
    EXPECT_EQ(logged, expected);
    std::filesystem::remove(path("session.log"));
  }
}

TEST_F(Ipv6Session, AHostNameOfBothFamiliesIsTriedAddressByAddress) {
  // dual.test resolves to ::1 and 127.0.0.1 through a hosts file of its own, bound over
  // /etc/hosts in a mount namespace of the run alone. The server listens on 127.0.0.1 only,
  // so the first address, ::1, refuses.
  RunOptions probe;
  probe.timeout = std::chrono::seconds(10);
  if (runProcess({"unshare", "-m", "true"}, probe).exitCode != 0) {
    GTEST_SKIP() << "no mount namespace here (unshare -m needs root)";
  }
  write("hosts", "::1 dual.test\n127.0.0.1 dual.test\n");
  const std::string display = "ftp://u:[password]@dual.test:" + port() + "/";
  const std::string attempt = "Connecting to host dual.test on port " + port() + "... ";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int exitCode;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"both families, the second answers",
       {},
       0,
       banner() + attempt + "Failed\nConnection refused.\n" + attempt +
           "Done\nLogging in as u... Done\n" + ready(display) + logout()},
      {"IPv4 only: one attempt",
       {"/ipv4"},
       0,
       banner() + attempt + "Done\nLogging in as u... Done\n" + ready(display) + logout()},
      {"IPv6 only: the refusal is the outcome",
       {"/ipv6"},
       1,
       banner() + attempt + "Failed\nConnection refused.\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> argv{"unshare",
                                  "-m",
                                  "sh",
                                  "-c",
                                  "mount --bind \"$0\" /etc/hosts && exec \"$@\"",
                                  path("hosts").string(),
                                  programPath(),
                                  "ftp://u:p@dual.test:" + port()};
    argv.insert(argv.end(), row.options.begin(), row.options.end());
    argv.emplace_back("/pwd:pwd.txt");
    RunOptions options;
    options.environment = {{"PELLUX_NOSTATUS", ""}};
    options.workingDirectory = directory().string();
    options.timeout = std::chrono::seconds(60);
    const RunResult result = runProcess(argv, options);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.errors;
    const std::string pwd = "[1] \"pwd:pwd.txt\"\n";
    std::string expected = row.output;
    if (row.exitCode == 0) {
      expected.insert(expected.size() - logout().size(),
                      pwd +
                          "Retrieving present working directory... Done\n"
                          "PWD (\"/\") written to pwd.txt.\n");
    }
    EXPECT_EQ(result.output, expected);
  }
}

TEST_F(Ipv6Session, TheEpsvCommandSwitchesWhileTheBatchRuns) {
  server.setFile("a.txt", "alpha\n");
  const RunResult result =
      run({url(), "/epsv:yes", "/get:a.txt", "/epsv:n", "/get:a.txt=b.txt"}, {});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.output.find("[1] \"epsv:yes\"\nEPSV and EPRT on IPv4 enabled.\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("[3] \"epsv:no\"\nEPSV and EPRT on IPv4 disabled.\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(sessionOf(server.transcript()),
            (Lines{"TYPE I", "SIZE a.txt", "EPSV", "RETR a.txt", "MDTM a.txt", "SIZE a.txt", "PASV",
                   "RETR a.txt", "MDTM a.txt"}));
  const RunResult invalid = run({url(), "/epsv:maybe"});
  EXPECT_EQ(invalid.exitCode, 1);
  EXPECT_NE(invalid.output.find("Invalid epsv choice: maybe"), std::string::npos) << invalid.output;
}

}  // namespace
}  // namespace pellux::test
