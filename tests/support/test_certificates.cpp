/*
 * Makes PEM keys and certificates by running openssl through the shell, then hands out their
 * paths. The first call of shared() constructs one static Owner, whose constructor runs the
 * commands in a fixed order, because later ones read files that earlier ones wrote. The first
 * command to fail leaves its text in error and the rest are skipped. The static's destructor
 * deletes the directory at program exit.
 */
#include "support/test_certificates.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace pellux::test {
namespace {

namespace fs = std::filesystem;

// Writes error only on failure, so a chain of calls that all succeed leaves it empty, which is
// what ok() tests.
bool run(const std::string& command, std::string& error) {
  const std::string quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) == 0) return true;
  error = "failed: " + command;
  return false;
}

std::string output(const std::string& command) {
  std::string text;
  // The deleter closes the pipe and reaps the child on return; unique_ptr does not call it for a
  // null pipe.
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) text += buffer;
  return text;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class Owner {
 public:
  Owner() {
    char pattern[] = "/tmp/pellux-certs-XXXXXX";
    // On failure made.directory stays empty, which tells the destructor that there is nothing to
    // remove.
    if (::mkdtemp(pattern) == nullptr) {
      made.error = "cannot create a temporary directory";
      return;
    }
    const std::string d = pattern;
    made.directory = d;
    made.caFile = d + "/ca.pem";
    made.serverKey = d + "/server.key";
    made.serverCert = d + "/server.pem";
    made.expiredCert = d + "/expired.pem";
    made.wrongHostCert = d + "/wronghost.pem";
    made.selfSignedCert = d + "/selfsigned.pem";
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    writeText(d + "/names.ext", "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n");
    writeText(d + "/wrong.ext", "subjectAltName=DNS:wrong.example\n");
    std::string& e = made.error;
    // Shared by the three CA-signed certificates: one request, hence one key, signed with
    // different lifetimes and name files.
    const std::string sign = "openssl x509 -req -in " + d + "/server.csr -CA " + made.caFile +
                             " -CAkey " + d + "/ca.key -CAcreateserial";
    // The && chain stops at the first failure. In it, -days -1 puts the end of validity one day in
    // the past.
    run("openssl req -x509 " + key + " -keyout " + d + "/ca.key -out " + made.caFile +
            " -days 30 -subj '/CN=pellux test CA'",
        e) &&
        run("openssl req " + key + " -keyout " + made.serverKey + " -out " + d +
                "/server.csr -subj '/CN=pellux test server'",
            e) &&
        run(sign + " -days 30 -extfile " + d + "/names.ext -out " + made.serverCert, e) &&
        run(sign + " -days -1 -extfile " + d + "/names.ext -out " + made.expiredCert, e) &&
        run(sign + " -days 30 -extfile " + d + "/wrong.ext -out " + made.wrongHostCert, e) &&
        run("openssl req -x509 -key " + made.serverKey + " -out " + made.selfSignedCert +
                " -days 30 -subj '/CN=pellux self-signed' -addext "
                "'subjectAltName=IP:127.0.0.1,DNS:localhost'",
            e);
  }
  ~Owner() {
    std::error_code ignored;
    if (!made.directory.empty()) fs::remove_all(made.directory, ignored);
  }
  TestCertificates made;
};

}  // namespace

std::string TestCertificates::fingerprint(const std::string& certFile) const {
  const std::string line = output("openssl x509 -noout -fingerprint -sha256 -in " + certFile);
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return {};
  // A line "Fingerprint=AB:CD" plus newline becomes "AB:CD".
  std::string value = line.substr(equals + 1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

const TestCertificates& TestCertificates::shared() {
  static const Owner owner;
  return owner.made;
}

}  // namespace pellux::test
