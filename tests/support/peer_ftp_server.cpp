#include "support/peer_ftp_server.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/process.h"

namespace pellux::test {
namespace {

namespace fs = std::filesystem;

constexpr int kPassivePorts = 200;
constexpr int kNobody = 65534;
constexpr const char* kUser = "pellux";
constexpr const char* kPassword = "pellux";
// "pellux" in the MD5 crypt form the user files of proftpd and pure-ftpd take.
constexpr const char* kPasswordHash = "$1$pellux$rXT.vtIMQwZ4mz87m.u92.";
constexpr const char* kPython = "/usr/bin/python3";

std::string unpacked(std::string_view path) {
  return std::string(PELLUX_PEER_SERVERS_DIR) + "/" + std::string(path);
}
std::string supportScript(std::string_view name) {
  return std::string(PELLUX_SUPPORT_DIR) + "/" + std::string(name);
}
std::string libraryPath() { return unpacked("usr/lib/x86_64-linux-gnu"); }

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool writeText(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out && ::chmod(path.c_str(), mode) == 0;
}

std::string programOf(PeerServer server) {
  switch (server) {
    case PeerServer::Proftpd:
      return unpacked("usr/sbin/proftpd");
    case PeerServer::PureFtpd:
      return unpacked("usr/sbin/pure-ftpd");
    case PeerServer::InetutilsFtpd:
      return unpacked("usr/sbin/ftpd");
    case PeerServer::Pyftpdlib:
      break;
  }
  return kPython;
}

// Servers that bind port 0 and say which port they got; the others are given a free one.
bool reportsItsPort(PeerServer server) {
  return server == PeerServer::Pyftpdlib || server == PeerServer::InetutilsFtpd;
}

// inetutils ftpd has no configuration: its anonymous user is the system's "ftp", whose home
// it serves. In a private mount namespace of the server alone, /etc/passwd names root() as
// that home and /etc/ftpusers refuses nobody; the machine's files stay as they are.
bool privateAccountFiles(const std::string& passwd, const std::string& ftpusers) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) return false;
  if (::access("/etc/ftpusers", F_OK) == 0 &&
      ::mount(ftpusers.c_str(), "/etc/ftpusers", nullptr, MS_BIND, nullptr) != 0) {
    return false;
  }
  return true;
}

}  // namespace

std::string_view PeerFtpServer::name(PeerServer server) {
  switch (server) {
    case PeerServer::Proftpd:
      return "proftpd";
    case PeerServer::PureFtpd:
      return "pure-ftpd";
    case PeerServer::Pyftpdlib:
      return "pyftpdlib";
    case PeerServer::InetutilsFtpd:
      return "inetutils-ftpd";
  }
  return "?";
}

std::string PeerFtpServer::missing(PeerServer server) {
  if (server == PeerServer::Pyftpdlib) {
    const RunResult probe = runProcess({kPython, "-c", "import pyftpdlib"},
                                       RunOptions{.timeout = std::chrono::seconds(20)});
    return probe.exitCode == 0 ? "" : "python3-pyftpdlib is not installed";
  }
  if (::access(programOf(server).c_str(), X_OK) != 0) {
    return programOf(server) + " is missing: run tests/servers/install.sh";
  }
  // They start as root and change to their session user, as on a real host.
  if (::geteuid() != 0) return std::string(name(server)) + " needs to be started as root";
  return "";
}

PeerFtpServer::PeerFtpServer(PeerServer server) : PeerFtpServer(server, Options{}) {}

PeerFtpServer::PeerFtpServer(PeerServer server, Options options)
    : server_(server), options_(std::move(options)) {
  if (error_ = missing(server); !error_.empty()) return;
  if (!prepare()) return;
  // A port taken between choosing and binding it (a race with another process) only costs
  // another try.
  for (int attempt = 0; attempt < 3 && !ready_; ++attempt) ready_ = startOnce();
  if (!ready_) {
    error_ +=
        std::string(name(server_)) + " did not accept connections: " + readAll(path("server.out"));
  }
}

PeerFtpServer::~PeerFtpServer() {
  process_.stop();
  if (!directory_.empty()) {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
}

std::string PeerFtpServer::user() const {
  return server_ == PeerServer::InetutilsFtpd ? "anonymous" : kUser;
}

std::string PeerFtpServer::password() const { return kPassword; }

std::string PeerFtpServer::url(std::string path) const {
  std::string text = "ftp://" + user() + ":" + password() + "@127.0.0.1:" + std::to_string(port_);
  return path.empty() ? text : text + "/" + path;
}

void PeerFtpServer::adopt() const {
  if (server_ != PeerServer::PureFtpd && server_ != PeerServer::InetutilsFtpd) return;
  std::error_code ignored;
  ::lchown(root_.c_str(), kNobody, kNobody);
  for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
    ::lchown(entry.path().c_str(), kNobody, kNobody);
  }
}

std::vector<std::string> PeerFtpServer::transcript() const {
  std::vector<std::string> commands;
  std::istringstream log(readAll(path("transcript")));
  for (std::string line; std::getline(log, line);) {
    if (line.ends_with('\r')) line.pop_back();
    // proftpd writes "PASS (hidden)".
    if (line.starts_with("PASS ")) line = "PASS <password>";
    if (!line.empty()) commands.push_back(line);
  }
  return commands;
}

bool PeerFtpServer::prepare() {
  std::string pattern = "/tmp/pellux-" + std::string(name(server_)) + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    error_ = "cannot create a temporary directory";
    return false;
  }
  directory_ = pattern;
  root_ = path("root");
  std::error_code ignored;
  fs::create_directory(root_, ignored);
  ::chmod(root_.c_str(), 0777);
  ::chmod(directory_.c_str(), 0755);
  std::random_device seed;
  passiveBase_ = 20000 + static_cast<int>(seed() % 30000);
  bool written = true;
  switch (server_) {
    case PeerServer::Proftpd:
      // The session user is root (RootLogin), so it can set the time of any file.
      written =
          writeText(path("passwd"),
                    std::string(kUser) + ":" + kPasswordHash + ":0:0::" + root_ + ":/bin/sh\n",
                    0600) &&
          writeText(path("group"), "root:x:0:\n", 0600);
      break;
    case PeerServer::PureFtpd: {
      // A virtual user (pure-ftpd refuses root): nobody, at home in root(). The password in
      // the cheap MD5 form: pure-pw's own hash costs seconds at every login.
      written = writeText(path("pureftpd.passwd"),
                          std::string(kUser) + ":" + kPasswordHash + ":" + std::to_string(kNobody) +
                              ":" + std::to_string(kNobody) + "::" + root_ + "/./::::::::::::\n",
                          0600);
      const RunResult made = runProcess({unpacked("usr/bin/pure-pw"), "mkdb", path("pureftpd.pdb"),
                                         "-f", path("pureftpd.passwd")},
                                        RunOptions{.timeout = std::chrono::seconds(20)});
      written = written && made.exitCode == 0;
      if (!written) error_ = "pure-pw mkdb failed: " + made.output + made.errors;
      break;
    }
    case PeerServer::InetutilsFtpd:
      written = writeText(path("passwd"),
                          "root:x:0:0:root:/root:/bin/sh\nftp:x:" + std::to_string(kNobody) + ":" +
                              std::to_string(kNobody) + ":ftp:" + root_ + ":/bin/sh\n",
                          0644) &&
                writeText(path("ftpusers"), "", 0644);
      break;
    case PeerServer::Pyftpdlib:
      break;
  }
  if (!written && error_.empty()) error_ = "cannot write the server's configuration";
  return written;
}

bool PeerFtpServer::startOnce() {
  std::error_code ignored;
  fs::remove(path("port"), ignored);
  if (!reportsItsPort(server_)) port_ = freeLocalPort();  // free now; bound a moment later
  if (server_ == PeerServer::Proftpd) {
    std::ostringstream config;
    config << "ServerType standalone\nServerName \"pellux test\"\nDefaultServer on\n"
           << "Port " << port_ << "\nDefaultAddress 127.0.0.1\nSocketBindTight on\n"
           << "UseIPv6 off\nUseReverseDNS off\n"
           << "User nobody\nGroup nogroup\n"
           << "PidFile " << path("proftpd.pid") << "\nScoreboardFile " << path("scoreboard")
           << "\nDelayTable none\nWtmpLog off\n"
           << "PassivePorts " << passiveBase_ << " " << passiveBase_ + kPassivePorts << "\n"
           << "SystemLog " << path("system.log") << "\nTransferLog " << path("xfer.log")
           << "\n"
           // The command lines as received: the transcript.
           << "LogFormat commands \"%r\"\nExtendedLog " << path("transcript") << " ALL commands\n"
           << "AuthOrder mod_auth_file.c\nAuthUserFile " << path("passwd") << "\nAuthGroupFile "
           << path("group") << "\nRequireValidShell off\nRootLogin on\n"
           << "DefaultRoot ~\nUmask 022\nAllowOverwrite on\nAllowStoreRestart on\n"
           << "TimeoutIdle 60\nTimeoutNoTransfer 60\n"
           << "ModulePath " << unpacked("usr/lib/proftpd")
           << "\n"
           // HASH, XSHA*, XMD5, XCRC; SITE UTIME.
           << "LoadModule mod_digest.c\nLoadModule mod_site_misc.c\n";
    for (const std::string& line : options_.extraConfig) config << line << "\n";
    if (!writeText(path("proftpd.conf"), config.str(), 0644)) {
      error_ = "cannot write the proftpd configuration";
      return false;
    }
  }
  if (!process_.start(launch())) {
    error_ = "fork failed";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
  while (reportsItsPort(server_) && port_ == 0 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path("port"));
    if (!(in >> port_)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (port_ != 0 && process_.waitUntilGreeting(Endpoint{"127.0.0.1", port_}, left)) return true;
  process_.stop();
  if (reportsItsPort(server_)) port_ = 0;
  return false;
}

ServerProcess::Launch PeerFtpServer::launch() {
  ServerProcess::Launch launch;
  launch.outputFile = path("server.out");
  launch.environment = {{"LD_LIBRARY_PATH", libraryPath()}};
  const std::string passive =
      std::to_string(passiveBase_) + ":" + std::to_string(passiveBase_ + kPassivePorts);
  switch (server_) {
    case PeerServer::Proftpd:
      launch.argv = {programOf(server_), "-n", "-c", path("proftpd.conf")};
      break;
    case PeerServer::PureFtpd:
      // -A chroots every user, -E refuses anonymous, -H skips name look-ups, -P is the address
      // PASV replies name.
      launch.argv = {programOf(server_),
                     "-l",
                     "puredb:" + path("pureftpd.pdb"),
                     "-S",
                     "127.0.0.1," + std::to_string(port_),
                     "-p",
                     passive,
                     "-P",
                     "127.0.0.1",
                     "-A",
                     "-E",
                     "-H",
                     "-I",
                     "1"};
      break;
    case PeerServer::Pyftpdlib:
      launch.argv = {kPython,        supportScript("pyftpdlib_server.py"),
                     "--root",       root_,
                     "--user",       kUser,
                     "--password",   kPassword,
                     "--passive",    passive,
                     "--transcript", path("transcript"),
                     "--port-file",  path("port")};
      break;
    case PeerServer::InetutilsFtpd: {
      // Run from inetd.py, one ftpd per connection, anonymous only.
      launch.argv = {kPython, supportScript("inetd.py"), "--port-file", path("port"),
                     "--log", path("sessions.log"),      "--",          programOf(server_),
                     "-A"};
      launch.inChild = [passwd = path("passwd"), ftpusers = path("ftpusers")] {
        return privateAccountFiles(passwd, ftpusers);
      };
      break;
    }
  }
  return launch;
}

}  // namespace pellux::test
