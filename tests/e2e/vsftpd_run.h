#pragma once
// Runs of the built program against vsftpd, logged in anonymously, with the fixed texts of
// such a session.
#include <memory>
#include <string>
#include <vector>

#include "pellux_run.h"
#include "support/vsftpd_server.h"

namespace pellux::test {

/// The URL as the program shows it: the anonymous user is left out.
inline std::string vsftpdDisplay(const std::string& directories = "") {
  return "ftp://127.0.0.1:PORT/" + directories;
}

inline const std::string kVsftpdOpening = openingLines("anonymous", vsftpdDisplay(), false);

class VsftpdRun : public PelluxRun {
 protected:
  void SetUp() override {
    PelluxRun::SetUp();
    // The test command installs vsftpd: without it these tests fail rather than pass unrun.
    ASSERT_TRUE(VsftpdServer::available()) << "vsftpd is not installed";
    server = std::make_unique<VsftpdServer>(
        VsftpdServer::Options{extraConfig(), std::chrono::milliseconds(5000)});
    ASSERT_TRUE(server->running()) << server->error();
  }
  /// Lines added to the server's configuration.
  virtual std::vector<std::string> extraConfig() const { return {}; }

  std::string url(const std::string& directories = "") const { return server->url(directories); }
  fs::path remote(const std::string& name) const { return fs::path(server->root()) / name; }
  std::string masked(const RunResult& result) const {
    return maskRun(result.output, server->port());
  }

  std::unique_ptr<VsftpdServer> server;
};

}  // namespace pellux::test
