// verify:yes against real servers: proftpd with mod_digest verifies a download and an upload
// with its strongest hash, HASH with SHA-512; pure-ftpd offers none, which is said once, and
// its transfers stand.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "faults_e2e.h"
#include "pellux_run.h"
#include "support/peer_ftp_server.h"

namespace pellux::test {
namespace {

class VerifyServers : public PelluxRun {
 protected:
  nlohmann::json command(std::size_t index) const {
    return nlohmann::json::parse(read("report.json"), nullptr, false)["commands"][index];
  }
};

TEST_F(VerifyServers, ProftpdVerifiesBothWaysWithSha512) {
  ASSERT_EQ(PeerFtpServer::missing(PeerServer::Proftpd), "");
  PeerFtpServer server(PeerServer::Proftpd);
  ASSERT_TRUE(server.running()) << server.error();
  const std::string data = randomBytes(300000, 31);
  const std::string upload = randomBytes(123457, 32);
  writeFile(server.root() + "/data.bin", data);
  write("up.bin", upload);
  const RunResult result = runPellux({server.url(), "/cdelay:0", "/strict", "/report:report.json",
                                      "/verify:y", "/get:data.bin", "/put:up.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(occurrences(result.output, "\nVerified: SHA-512 of the server's copy matches.\n"), 2)
      << result.output;
  EXPECT_EQ(command(1)["verification"], "SHA-512");
  EXPECT_EQ(command(2)["verification"], "SHA-512");
  EXPECT_EQ(sha256(read("data.bin")), sha256(data));
  EXPECT_EQ(sha256(readFile(server.root() + "/up.bin")), sha256(upload));
  std::vector<std::string> asked;
  for (const std::string& line : server.transcript()) {
    if (line == "FEAT" || line.rfind("OPTS HASH", 0) == 0 || line.rfind("HASH", 0) == 0) {
      asked.push_back(line);
    }
  }
  // The choice is made once per connection: proftpd keeps it for the session.
  EXPECT_EQ(asked, (std::vector<std::string>{"FEAT", "OPTS HASH SHA-512", "HASH data.bin",
                                             "HASH up.bin"}));
}

TEST_F(VerifyServers, PureFtpdOffersNoHashAndSaysSoOnce) {
  ASSERT_EQ(PeerFtpServer::missing(PeerServer::PureFtpd), "");
  PeerFtpServer server(PeerServer::PureFtpd);
  ASSERT_TRUE(server.running()) << server.error();
  const std::string data = randomBytes(50000, 33);
  writeFile(server.root() + "/data.bin", data);
  server.adopt();
  write("up.bin", data);
  const RunResult result = runPellux({server.url(), "/cdelay:0", "/strict", "/report:report.json",
                                      "/verify:y", "/get:data.bin", "/put:up.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(
      occurrences(result.output, "\nThe server offers no hash: transfers are not verified.\n"), 1)
      << result.output;
  EXPECT_EQ(command(1)["verification"], "none");
  EXPECT_EQ(command(2)["verification"], "none");
  EXPECT_EQ(sha256(read("data.bin")), sha256(data));
  EXPECT_EQ(sha256(readFile(server.root() + "/up.bin")), sha256(data));
}

}  // namespace
}  // namespace pellux::test
