#pragma once

// Certificates for the TLS tests, made once per test program with the
// openssl command in a private temporary directory (removed at exit): a CA,
// a server certificate it signed for 127.0.0.1, ::1 and localhost, the same
// certificate expired, one naming another host, and a self-signed one.

#include <string>

namespace pellux::test {

struct TestCertificates {
  std::string directory;
  std::string caFile;          // the CA certificate, PEM
  std::string serverKey;       // the one key of every server certificate below
  std::string serverCert;      // signed by the CA, names 127.0.0.1, ::1 and localhost
  std::string expiredCert;     // the same names, expired yesterday
  std::string wrongHostCert;   // signed by the CA, names only wrong.example
  std::string selfSignedCert;  // names 127.0.0.1, signed by its own key
  std::string error;           // why making them failed; empty when they exist

  bool ok() const { return error.empty(); }
  // "AB:CD:..." as `openssl x509 -fingerprint -sha256` prints it.
  std::string fingerprint(const std::string& certFile) const;

  static const TestCertificates& shared();
};

}  // namespace pellux::test
