#pragma once

// vsftpd on 127.0.0.1 with a private configuration and a temporary root,
// for the real-server tests. Anonymous login (user "anonymous", any
// password) with full write access. vsftpd runs as the launching user
// without chroot, so no system user is needed; the price is that PWD shows
// the real path of root() and that absolute paths reach the whole file
// system: tests use relative paths.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/server_process.h"

namespace pellux::test {

class VsftpdServer {
 public:
  struct Options {
    std::vector<std::string> extraConfig{};  // lines such as "ascii_download_enable=YES"
    std::chrono::milliseconds startTimeout{5000};
    bool ipv6 = false;  // listen on ::1 only (listen_ipv6=YES)
    // The handshake comes before the greeting (implicit_ssl=YES in extraConfig): readiness is
    // then a connection that is accepted, not a greeting.
    bool implicitTls = false;
    // Set for vsftpd only, e.g. OPENSSL_CONF to cap the TLS version it offers.
    std::vector<std::pair<std::string, std::string>> environment{};
  };

  // FTPS as strict as vsftpd gets: TLS required for the login and every data connection, and
  // data connections must resume the control connection's session.
  static std::vector<std::string> tlsConfig(const std::string& certFile,
                                            const std::string& keyFile);

  VsftpdServer();
  explicit VsftpdServer(Options options);
  ~VsftpdServer();  // SIGTERM to its pid, SIGKILL after a bounded wait
  VsftpdServer(const VsftpdServer&) = delete;
  VsftpdServer& operator=(const VsftpdServer&) = delete;

  static bool available();  // vsftpd is installed
  bool running() const { return process_.running() && ready_; }
  const std::string& root() const { return root_; }  // the served directory, writable
  std::uint16_t port() const { return port_; }
  // "ftp://anonymous:pellux@127.0.0.1:PORT/path" (no "/path" when empty; [::1] on IPv6)
  std::string url(std::string path = "") const;
  // vsftpd's own log (with log_ftp_protocol=YES in extraConfig: every command).
  std::string log() const;
  // Why the start failed, with vsftpd's own output.
  const std::string& error() const { return error_; }
  // Every command line the server received so far, in order, as its protocol log has them
  // (the password shows as "<password>").
  std::vector<std::string> transcript() const;
  // True once the log holds `text` (vsftpd logs "OK DOWNLOAD", "OK UPLOAD", ... as a
  // transfer ends); false at the time-out.
  bool waitForLog(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  bool writeConfig(const Options& options);
  bool launch(const Options& options);

  std::string directory_;  // private temp dir: config, log, empty dir, root
  std::string root_;
  std::uint16_t port_ = 0;
  std::string address_ = "127.0.0.1";
  ServerProcess process_;
  bool ready_ = false;
  std::string error_;
};

}  // namespace pellux::test
