/*
 * Runs a real vsftpd on a loopback address, with its files, configuration and logs in a temporary
 * directory of its own. The constructor does all the setup: it makes the directory, then picks a
 * port, writes the configuration, launches the program and waits until it answers, up to three
 * times over. A failure leaves ready_ false and the reason in error_ instead of throwing. The log
 * queries read the log file anew on each call, so they see what the running server has written up
 * to then.
 */
#include "support/vsftpd_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/test_socket.h"

namespace pellux::test {
namespace {

namespace fs = std::filesystem;
constexpr const char* kVsftpd = "/usr/sbin/vsftpd";
constexpr int kPassivePorts = 200;

// A file that cannot be opened reads as empty, so the log can be queried before vsftpd has created
// it.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool VsftpdServer::available() { return ::access(kVsftpd, X_OK) == 0; }

VsftpdServer::VsftpdServer() : VsftpdServer(Options{}) {}

VsftpdServer::VsftpdServer(Options options) {
  if (!available()) {
    error_ = std::string(kVsftpd) + " is not installed";
    return;
  }
  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal. directory_ is set only after it succeeds, which tells the destructor whether there is
  // anything to remove.
  char pattern[] = "/tmp/pellux-vsftpd-XXXXXX";
  if (!::mkdtemp(pattern)) {
    error_ = "cannot create a temporary directory";
    return;
  }
  directory_ = pattern;
  root_ = directory_ + "/root";
  if (options.ipv6) address_ = "::1";
  std::error_code ignored;
  fs::create_directory(root_, ignored);
  fs::create_directory(directory_ + "/empty", ignored);
  ::chmod(root_.c_str(), 0777);
  ::chmod(directory_.c_str(), 0755);
  // A taken port (a race with another process) only costs another try.
  for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
    port_ = freeLocalPort();  // free now; vsftpd binds it a moment later
    // Both calls set error_ themselves, and another port would not cure either failure, so there
    // is no retry.
    if (!writeConfig(options) || !launch(options)) return;
    ready_ = process_.waitUntilGreeting(Endpoint{address_, port_}, options.startTimeout,
                                        options.implicitTls);
    if (!ready_) process_.stop();
  }
  // Each launch truncates vsftpd.out, so the text added here comes from the last attempt alone.
  if (!ready_)
    error_ += "vsftpd did not accept connections: " + readAll(directory_ + "/vsftpd.out");
}

// The process ends before its directory is removed, so it cannot write new files there during the
// removal. The error_code overload keeps a failed removal from throwing out of the destructor.
VsftpdServer::~VsftpdServer() {
  process_.stop();
  if (!directory_.empty()) {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
}

// An IPv6 address needs the brackets to keep its colons apart from the one before the port. The
// path is given without a leading slash, as one is added here.
std::string VsftpdServer::url(std::string path) const {
  const std::string host = address_ == "::1" ? "[::1]" : address_;
  std::string text = "ftp://anonymous:pellux@" + host + ":" + std::to_string(port_);
  return path.empty() ? text : text + "/" + path;
}

std::vector<std::string> VsftpdServer::transcript() const {
  static const std::string marker = "FTP command: Client \"127.0.0.1\", \"";
  std::vector<std::string> commands;
  std::istringstream log(readAll(directory_ + "/vsftpd.log"));
  for (std::string line; std::getline(log, line);) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos || !line.ends_with('"')) continue;
    const std::size_t start = at + marker.size();
    // Drops the marker and the closing quote. The marker has 34 characters, so if it starts a line
    // of 38 that ends in PWD and a quote, start is 34 and the length is 38 - 34 - 1 = 3, giving
    // PWD.
    commands.push_back(line.substr(start, line.size() - start - 1));
  }
  return commands;
}

// Searches the whole log, so text logged before the call counts too. The log is read before the
// clock is checked, so even a zero timeout looks once.
bool VsftpdServer::waitForLog(const std::string& text, Millis timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (readAll(directory_ + "/vsftpd.log").find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis(20));
  }
  return true;
}

std::string VsftpdServer::log() const { return readAll(directory_ + "/vsftpd.log"); }

bool VsftpdServer::writeConfig(const Options& options) {
  std::random_device seed;
  // The base lies between 20000 and 49999, so the top of the range is at most 50199, a valid port.
  // A random base makes it unlikely that servers running side by side share passive ports.
  int passiveBase = 20000 + static_cast<int>(seed() % 30000);
  std::ofstream config(directory_ + "/vsftpd.conf");
  // vsftpd accepts only one of listen and listen_ipv6, so each branch switches the other off.
  if (address_ == "::1") {
    config << "listen=NO\nlisten_ipv6=YES\nlisten_address6=::1\n";
  } else {
    config << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\npasv_address=127.0.0.1\n";
  }
  config << "listen_port=" << port_ << "\n"
         << "background=NO\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
         // No chroot and no privilege change: nothing outside the temp dir is touched.
         << "run_as_launching_user=YES\n"
         << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=NO\n"
         << "anon_root=" << root_ << "\n"
         << "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
         << "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
         << "secure_chroot_dir=" << directory_ << "/empty\n"
         << "pasv_enable=YES\n"
         << "pasv_min_port=" << passiveBase << "\npasv_max_port=" << passiveBase + kPassivePorts
         << "\n"
         << "port_enable=YES\nconnect_from_port_20=NO\n"
         // The protocol log is the dialogue tests compare, and it tells when a transfer ended.
         << "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
         << "dirmessage_enable=NO\ntcp_wrappers=NO\nuse_localtime=NO\n"
         // Session processes of a vanished client end on their own.
         << "idle_session_timeout=60\ndata_connection_timeout=60\n"
         << "vsftpd_log_file=" << directory_ << "/vsftpd.log\n";
  // These come last because vsftpd lets a later line override an earlier one, so a test can change
  // any setting above.
  for (const auto& line : options.extraConfig) config << line << "\n";
  // Closing flushes the buffer first, so the check below also catches a write that fails only at
  // that point.
  config.close();
  if (!config) error_ = "cannot write the vsftpd configuration";
  return static_cast<bool>(config);
}

std::vector<std::string> VsftpdServer::tlsConfig(const std::string& certFile,
                                                 const std::string& keyFile) {
  return {"ssl_enable=YES", "allow_anon_ssl=YES", "force_anon_logins_ssl=YES",
          "force_anon_data_ssl=YES", "force_local_logins_ssl=YES", "force_local_data_ssl=YES",
          "require_ssl_reuse=YES",
          // vsftpd's default list is one cipher OpenSSL 3 no longer offers.
          "ssl_ciphers=HIGH", "rsa_cert_file=" + certFile, "rsa_private_key_file=" + keyFile};
}

bool VsftpdServer::launch(const Options& options) {
  // background=NO in the configuration keeps vsftpd from detaching, so the pid that process_ holds
  // stays that of the listening server.
  if (process_.start({.argv = {kVsftpd, directory_ + "/vsftpd.conf"},
                      .environment = options.environment,
                      .outputFile = directory_ + "/vsftpd.out"})) {
    return true;
  }
  error_ = "fork failed";
  return false;
}

}  // namespace pellux::test
