/*
 * Runs a real vsftpd and moves one file each way with curl, the download in passive and the upload
 * in active mode. Both directions are checked against the server's root directory on disk, not
 * through FTP. The server lives in an inner block, and leaving it must stop the process, which the
 * last connect attempt confirms.
 */
#include "support/vsftpd_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/process.h"
#include "support/test_socket.h"

namespace pellux::test {
namespace {

using namespace std::chrono_literals;

TEST(VsftpdServer, ServesDownloadsAndUploadsAndStops) {
  // The test command installs both: without them this fails rather than passes unrun.
  ASSERT_TRUE(VsftpdServer::available()) << "vsftpd is not installed";
  ASSERT_EQ(::access("/usr/bin/curl", X_OK), 0) << "curl is not installed";
  // Declared outside the block because it is needed after the server object is gone.
  std::uint16_t port = 0;
  {
    VsftpdServer server;
    ASSERT_TRUE(server.running()) << server.error();
    port = server.port();
    std::ofstream(server.root() + "/a.txt") << "real server\n";
    auto download =
        runProcess({"/usr/bin/curl", "-s", "-S", "--max-time", "10", server.url("a.txt")},
                   RunOptions{.timeout = 20s});
    EXPECT_EQ(download.exitCode, 0) << download.errors;
    EXPECT_EQ(download.output, "real server\n");

    // The source file lies beside the root, so b.txt can appear inside only through the upload.
    std::string local = server.root() + "/../up.txt";
    std::ofstream(local) << "uploaded";
    // "-P -" selects active mode, where the server connects back to curl.
    auto upload = runProcess({"/usr/bin/curl", "-s", "-S", "--max-time", "10", "-P", "-", "-T",
                              local, server.url("b.txt")},
                             RunOptions{.timeout = 20s});
    EXPECT_EQ(upload.exitCode, 0) << upload.errors;
    std::ifstream stored(server.root() + "/b.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "uploaded");
  }
  // Stopped: the port no longer answers.
  std::atomic<bool> never{false};
  EXPECT_FALSE(connectWithin(Endpoint{"127.0.0.1", port}, 500ms, never).valid());
}

}  // namespace
}  // namespace pellux::test
