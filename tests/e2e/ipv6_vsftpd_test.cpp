// Every transfer kind against vsftpd listening on ::1 only, in passive mode (EPSV) and active
// mode (EPRT), the epsv switch against vsftpd on 127.0.0.1, and /ipv4 against the ::1-only
// server.
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "pellux_run.h"
#include "support/vsftpd_server.h"

namespace pellux::test {
namespace {

std::string randomish(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

struct Vsftpd6Case {
  const char* name;
  bool ipv6;
  std::vector<std::string> switches;
  std::vector<std::pair<std::string, std::string>> environment;
};

/// The completion line's timing, masked.
std::string maskTimings(const std::string& text) {
  static const std::regex timing(R"(in [0-9,]+\.[0-9]{2} seconds \([0-9,]+ bytes/sec\))");
  return std::regex_replace(text, timing, "in * seconds (* bytes/sec)");
}

class Vsftpd6 : public PelluxRun, public ::testing::WithParamInterface<Vsftpd6Case> {
 protected:
  static std::string banner() { return kBanner; }
  RunResult run(std::vector<std::string> arguments, Environment environment = {}) {
    RunResult result = runPellux(std::move(arguments), std::move(environment));
    result.output = maskTimings(result.output);
    return result;
  }
  void SetUp() override {
    PelluxRun::SetUp();
    ASSERT_TRUE(VsftpdServer::available()) << "vsftpd is not installed";
    ASSERT_TRUE(vsftpd.running()) << vsftpd.error();
  }
  std::string remote(const std::string& name) const { return vsftpd.root() + "/" + name; }
  std::string remoteText(const std::string& name) const {
    std::ifstream in(remote(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  VsftpdServer vsftpd{VsftpdServer::Options{
      .extraConfig = {"xferlog_enable=YES", "xferlog_std_format=NO", "log_ftp_protocol=YES"},
      .ipv6 = GetParam().ipv6}};
};

TEST_P(Vsftpd6, GetPutListDgcmdDpcmd) {
  const Vsftpd6Case& row = GetParam();
  const std::string data = randomish(300000);
  std::ofstream(remote("data.bin"), std::ios::binary) << data;
  std::ofstream(remote("text.txt"), std::ios::binary) << "one\ntwo\n";
  write("up.bin", data);
  std::vector<std::string> arguments{vsftpd.url(), "/cdelay:0"};
  arguments.insert(arguments.end(), row.switches.begin(), row.switches.end());
  for (const char* command : {"/get:data.bin", "/get:text.txt", "/put:up.bin", "/list:listing.txt",
                              "/dgcmd:RETR data.bin=dg.bin", "/dpcmd:STOR dp.bin=up.bin"}) {
    arguments.emplace_back(command);
  }
  const RunResult result = run(arguments, row.environment);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string host = row.ipv6 ? "[::1]" : "127.0.0.1";
  EXPECT_TRUE(result.output.starts_with(banner() + "Connecting to host " + host + " on port " +
                                        std::to_string(vsftpd.port()) + "... Done\n"))
      << result.output;
  EXPECT_EQ(result.output.find("refused"), std::string::npos) << result.output;
  const bool passive =
      std::find(row.switches.begin(), row.switches.end(), "/passive:no") == row.switches.end();
  const std::string setUp = passive ? "Connecting data socket in passive mode... Done\n"
                                    : "Sending data connection information... Done\n";
  std::size_t setUps = 0;
  for (std::size_t at = 0; (at = result.output.find(setUp, at)) != std::string::npos; ++at) {
    ++setUps;
  }
  EXPECT_EQ(setUps, 6u) << result.output;
  EXPECT_EQ(read("data.bin"), data);
  EXPECT_EQ(read("text.txt"), "one\ntwo\n");
  EXPECT_EQ(remoteText("up.bin"), data);
  EXPECT_EQ(read("dg.bin"), data);
  EXPECT_EQ(remoteText("dp.bin"), data);
  EXPECT_NE(read("listing.txt").find("data.bin"), std::string::npos);
  // What vsftpd saw: the extended commands only.
  const std::string log = vsftpd.log();
  const std::string extended =
      passive ? "\"EPSV\"" : (row.ipv6 ? "\"EPRT |2|::1|" : "\"EPRT |1|127.0.0.1|");
  std::size_t seen = 0;
  for (std::size_t at = 0; (at = log.find(extended, at)) != std::string::npos; ++at) ++seen;
  EXPECT_EQ(seen, 6u) << log;
  EXPECT_EQ(log.find("\"PASV"), std::string::npos);
  EXPECT_EQ(log.find("\"PORT"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Vsftpd6,
    ::testing::Values(Vsftpd6Case{"ipv6_passive", true, {}, {}},
                      Vsftpd6Case{"ipv6_active", true, {"/passive:no"}, {}},
                      Vsftpd6Case{"ipv4_epsv_passive", false, {}, {{"PELLUX_EPSV", ""}}},
                      Vsftpd6Case{
                          "ipv4_epsv_active", false, {"/passive:no"}, {{"PELLUX_EPSV", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

class Vsftpd6Only : public Vsftpd6 {};

TEST_P(Vsftpd6Only, Ipv4AgainstAnIpv6OnlyServerFailsCleanly) {
  // The same port on 127.0.0.1: nobody listens there.
  const std::string url = "ftp://anonymous:pellux@127.0.0.1:" + std::to_string(vsftpd.port());
  const RunResult result = run({url, "/ipv4", "/ctimeout:5", "/pwd:where.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, banner() + "Connecting to host 127.0.0.1 on port " +
                               std::to_string(vsftpd.port()) + "... Failed\nConnection refused.\n");
  const RunResult literal = run({vsftpd.url(), "/ipv4", "/pwd:where.txt"});
  EXPECT_EQ(literal.exitCode, 1);
  EXPECT_EQ(
      literal.output,
      banner() + "\nThe host is an IPv6 address, but /ipv4 or PELLUX_IPV4 allows IPv4 only.\n");
}

INSTANTIATE_TEST_SUITE_P(Ipv6Server, Vsftpd6Only,
                         ::testing::Values(Vsftpd6Case{"ipv6", true, {}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellux::test
