/*
 * Runs one FTP session against each of four servers, with curl as the client. The test seeds files
 * directly in the server's root, checks that curl lists and downloads them, then uploads through
 * curl and reads the result back from disk. The server lives in an inner scope, and its port is
 * copied out so it can be probed after the destructor has run.
 */
#include "support/peer_ftp_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/process.h"
#include "support/test_socket.h"

namespace pellux::test {
namespace {

using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// -s hides the progress meter while -S keeps error messages for the failure output. curl's own 10
// s limit comes before the 20 s process timeout, so a stalled transfer normally ends with a curl
// error.
RunResult curl(std::vector<std::string> arguments) {
  std::vector<std::string> argv{"/usr/bin/curl", "-s", "-S", "--max-time", "10"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv, RunOptions{.timeout = 20s});
}

class PeerFtpServers : public ::testing::TestWithParam<PeerServer> {};

TEST_P(PeerFtpServers, LogInListTransferBothWaysAndStop) {
  // The test command unpacks and installs them: without one this fails rather than passes
  // unrun.
  ASSERT_EQ(PeerFtpServer::missing(GetParam()), "");
  ASSERT_EQ(::access("/usr/bin/curl", X_OK), 0) << "curl is not installed";
  std::uint16_t port = 0;
  {
    PeerFtpServer server(GetParam());
    ASSERT_TRUE(server.running()) << server.error();
    port = server.port();
    std::ofstream(server.root() + "/a.txt") << "real server\n";
    std::filesystem::create_directory(server.root() + "/sub dir");
    server.adopt();

    RunResult listing = curl({server.url("")});
    EXPECT_EQ(listing.exitCode, 0) << listing.errors;
    // FTP listings end lines with CR LF; without the CR, the searches below can pin each name
    // between a space and the newline, so "aa.txt" would not pass for "a.txt".
    std::erase(listing.output, '\r');
    EXPECT_NE(listing.output.find(" a.txt\n"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find(" sub dir\n"), std::string::npos) << listing.output;

    const RunResult download = curl({server.url("a.txt")});
    EXPECT_EQ(download.exitCode, 0) << download.errors;
    EXPECT_EQ(download.output, "real server\n");

    const std::string local = server.root() + "/../up.txt";
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // curl opens the file.
    std::ofstream(local) << "uploaded";
    const RunResult upload = curl({"-T", local, server.url("sub%20dir/b.txt")});
    EXPECT_EQ(upload.exitCode, 0) << upload.errors;
    EXPECT_EQ(readFile(server.root() + "/sub dir/b.txt"), "uploaded");

    // The servers that log the dialogue log it as received, without the password.
    const std::vector<std::string> transcript = server.transcript();
    if (GetParam() == PeerServer::Proftpd || GetParam() == PeerServer::Pyftpdlib) {
      ASSERT_GE(transcript.size(), 2u);
      EXPECT_EQ(transcript[0], "USER pellux");
      EXPECT_EQ(transcript[1], "PASS <password>");
      // curl changes into "sub dir" first, so STOR carries only the file name.
      EXPECT_NE(std::find(transcript.begin(), transcript.end(), "STOR b.txt"), transcript.end());
    }
  }
  // Stopped: the port no longer answers.
  std::atomic<bool> never{false};
  EXPECT_FALSE(connectWithin(Endpoint{"127.0.0.1", port}, 500ms, never).valid());
}

INSTANTIATE_TEST_SUITE_P(Servers, PeerFtpServers,
                         ::testing::Values(PeerServer::Proftpd, PeerServer::PureFtpd,
                                           PeerServer::Pyftpdlib, PeerServer::InetutilsFtpd),
                         [](const auto& info) {
                           std::string name(PeerFtpServer::name(info.param));
                           // GoogleTest rejects hyphens in parameter names: "a-b" becomes "ab".
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace pellux::test
