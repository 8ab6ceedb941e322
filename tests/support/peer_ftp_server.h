#pragma once

// The real FTP servers the tests run besides vsftpd, each as a child of the test on
// 127.0.0.1 with a private configuration and a temporary root: proftpd (with mod_digest and
// mod_site_misc), pure-ftpd, pyftpdlib and inetutils ftpd. proftpd, pure-ftpd and inetutils
// ftpd come unpacked from their Debian packages into tests/servers/unpacked/
// (tests/servers/install.sh); pyftpdlib is the system's Python package. The servers that
// need it are started as root and change to their session user themselves.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/server_process.h"

namespace pellux::test {

enum class PeerServer { Proftpd, PureFtpd, Pyftpdlib, InetutilsFtpd };

class PeerFtpServer {
 public:
  struct Options {
    std::chrono::milliseconds startTimeout{10000};
    // proftpd: configuration lines added at the end (e.g. "TimesGMT off").
    std::vector<std::string> extraConfig{};
  };

  explicit PeerFtpServer(PeerServer server);
  PeerFtpServer(PeerServer server, Options options);
  ~PeerFtpServer();  // stops the server and removes its directory
  PeerFtpServer(const PeerFtpServer&) = delete;
  PeerFtpServer& operator=(const PeerFtpServer&) = delete;

  static std::string_view name(PeerServer server);  // "proftpd", "pure-ftpd", ...
  // Empty when the server can run here, else what is missing.
  static std::string missing(PeerServer server);

  bool running() const { return process_.running() && ready_; }
  PeerServer server() const { return server_; }
  // The served directory. Files the test puts there belong to root; adopt() gives the whole
  // tree to the session user of the servers that do not log in as root (pure-ftpd and
  // inetutils ftpd run their sessions as nobody), so they can change and remove it.
  const std::string& root() const { return root_; }
  void adopt() const;
  std::uint16_t port() const { return port_; }
  // proftpd, pure-ftpd and pyftpdlib: user "pellux", password "pellux"; inetutils ftpd:
  // anonymous. The home directory is root(), shown as "/" (the sessions are chrooted or
  // virtual).
  std::string user() const;
  std::string password() const;
  // "ftp://user:password@127.0.0.1:PORT/path" (no "/path" when empty).
  std::string url(std::string path = "") const;
  // Why the start failed, with the server's own output.
  const std::string& error() const { return error_; }
  // The command lines the server received, in order, the password as "<password>", for the
  // servers that log them (proftpd, pyftpdlib); empty for the others.
  std::vector<std::string> transcript() const;

 private:
  bool prepare();
  bool startOnce();
  ServerProcess::Launch launch();
  std::string path(std::string_view name) const { return directory_ + "/" + std::string(name); }

  PeerServer server_;
  Options options_;
  std::string directory_;  // private temp dir: configuration, logs, root
  std::string root_;
  std::uint16_t port_ = 0;
  int passiveBase_ = 0;
  ServerProcess process_;
  bool ready_ = false;
  std::string error_;
};

}  // namespace pellux::test
