// The TLS module: the only code that sees OpenSSL. Loaded at run time by the first secure
// session, so that plain sessions never map the library. Everything it offers goes through the
// table that pellux_tls_entry returns (platform/tls_abi.h).
#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/tls_abi.h"

// The two handles the table hands out own their OpenSSL objects.
struct pellux_tls_context {
  pellux_tls_context() = default;
  pellux_tls_context(const pellux_tls_context&) = delete;
  pellux_tls_context& operator=(const pellux_tls_context&) = delete;
  ~pellux_tls_context() { SSL_CTX_free(ssl); }

  SSL_CTX* ssl = nullptr;
  int acceptance = PELLUX_TLS_TRUST_STORE;
  bool pinned = false;
  unsigned char pin[32] = {};
};

struct pellux_tls_link {
  pellux_tls_link() = default;
  pellux_tls_link(const pellux_tls_link&) = delete;
  pellux_tls_link& operator=(const pellux_tls_link&) = delete;
  ~pellux_tls_link() {
    // An abandoned connection (a failed transfer) leaves its session resumable: since TLS 1.1
    // an unclean close no longer voids it, and a server that insists on reuse would otherwise
    // refuse every later data connection. A fatal alert has voided it already.
    if (ssl != nullptr && SSL_is_init_finished(ssl) == 1) {
      SSL_set_shutdown(ssl, SSL_get_shutdown(ssl) | SSL_SENT_SHUTDOWN);
    }
    SSL_free(ssl);
    SSL_SESSION_free(newest);
  }

  SSL* ssl = nullptr;
  pellux_tls_context* context = nullptr;
  bool keepSessions = false;
  SSL_SESSION* newest = nullptr;           ///< the last session the server issued on this link
  pellux_tls_link* sessionHome = nullptr;  ///< where this link's new sessions go, if not here
  int verifyError = X509_V_OK;             ///< the first fault the chain check found
  bool starved = false;                    ///< the last read found only part of a record buffered
  bool haveFingerprint = false;
  unsigned char fingerprint[32] = {};
  char reason[PELLUX_TLS_TEXT_MAX] = {};
};

namespace {

constexpr std::size_t kFingerprintLength = 32;
constexpr std::size_t kReadBuffer = 64 * 1024;

void setReason(pellux_tls_link* link, const char* text) {
  std::snprintf(link->reason, sizeof link->reason, "%s", text);
}

// ---- A socket BIO that never raises SIGPIPE ---------------------------------------------------
// OpenSSL's own socket BIO writes with write(2): a server that has already closed would end the
// program with SIGPIPE while close_notify goes out.

int socketOf(BIO* bio) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool retryable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int bioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  const ssize_t sent = ::send(socketOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  if (sent < 0 && retryable(errno)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int bioRead(BIO* bio, char* buffer, int capacity) {
  BIO_clear_retry_flags(bio);
  // Never blocking: a record cut in two by the network must not hang the program in here.
  const ssize_t got =
      ::recv(socketOf(bio), buffer, static_cast<std::size_t>(capacity), MSG_DONTWAIT);
  if (got < 0 && retryable(errno)) BIO_set_retry_read(bio);
  // The end of the stream is remembered, so that a cut without close_notify reads as one.
  if (got == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  return static_cast<int>(got);
}

long bioControl(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    default:
      return 0;
  }
}

BIO_METHOD* socketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "pellux socket");
    if (made != nullptr) {
      BIO_meth_set_write(made, bioWrite);
      BIO_meth_set_read(made, bioRead);
      BIO_meth_set_ctrl(made, bioControl);
    }
    return made;
  }();
  return method;
}

BIO* socketBio(int socket) {
  BIO_METHOD* method = socketMethod();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  if (bio == nullptr) return nullptr;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket)));
  BIO_set_init(bio, 1);
  return bio;
}

// ---- Certificate checks ---------------------------------------------------------------------

pellux_tls_link* linkOf(SSL* ssl) { return static_cast<pellux_tls_link*>(SSL_get_app_data(ssl)); }

bool digestOf(X509* certificate, unsigned char out[kFingerprintLength]) {
  unsigned int length = 0;
  return certificate != nullptr && X509_digest(certificate, EVP_sha256(), out, &length) == 1 &&
         length == kFingerprintLength;
}

/// Notes the server certificate's fingerprint and the first fault; a pin or switched-off
/// verification lets the handshake go on whatever the chain says.
int checkCertificate(int preverified, X509_STORE_CTX* store) {
  SSL* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  pellux_tls_link* link = linkOf(ssl);
  if (!link->haveFingerprint) {
    link->haveFingerprint = digestOf(X509_STORE_CTX_get0_cert(store), link->fingerprint);
  }
  if (!preverified && link->verifyError == X509_V_OK) {
    link->verifyError = X509_STORE_CTX_get_error(store);
  }
  const int acceptance = link->context->acceptance;
  return acceptance == PELLUX_TLS_PINNED || acceptance == PELLUX_TLS_UNVERIFIED ? 1 : preverified;
}

/// The words a user reads for the usual faults; OpenSSL's own text for the rest.
const char* verifyErrorText(int error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "certificate is not yet valid";
    case X509_V_ERR_HOSTNAME_MISMATCH:
      return "host name mismatch";
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "IP address mismatch";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "self-signed certificate";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      return "certificate issuer unknown (not in the trusted certificates)";
    default:
      return X509_verify_cert_error_string(error);
  }
}

/// After a clean handshake: the pin, when one is set, decides.
bool acceptPeer(pellux_tls_link* link) {
  if (!link->context->pinned) return true;
  unsigned char presented[kFingerprintLength];
  if (!digestOf(SSL_get0_peer_certificate(link->ssl), presented)) {
    setReason(link, "the server presented no certificate");
    return false;
  }
  std::memcpy(link->fingerprint, presented, kFingerprintLength);
  link->haveFingerprint = true;
  if (std::memcmp(presented, link->context->pin, kFingerprintLength) == 0) return true;
  setReason(link, "certificate does not match the pinned SHA-256 fingerprint");
  return false;
}

// ---- Failures ------------------------------------------------------------------------------

/// Turns an SSL error into a step, writing the reason for a failure.
int stepFor(pellux_tls_link* link, int result, const char* during) {
  const int error = SSL_get_error(link->ssl, result);
  switch (error) {
    case SSL_ERROR_WANT_READ:
      return PELLUX_TLS_WANT_READ;
    case SSL_ERROR_WANT_WRITE:
      return PELLUX_TLS_WANT_WRITE;
    case SSL_ERROR_ZERO_RETURN:
      return PELLUX_TLS_CLOSED;
    default:
      break;
  }
  const unsigned long queued = ERR_peek_last_error();
  if (link->verifyError != X509_V_OK && link->reason[0] == '\0') {
    setReason(link, verifyErrorText(link->verifyError));
  } else if (error == SSL_ERROR_SSL &&
             ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
    std::snprintf(link->reason, sizeof link->reason,
                  "the server closed the connection without close_notify %s", during);
  } else if (error == SSL_ERROR_SSL && queued != 0) {
    const char* text = ERR_reason_error_string(queued);
    std::snprintf(link->reason, sizeof link->reason, "%s %s", text ? text : "TLS error", during);
  } else if (error == SSL_ERROR_SYSCALL && errno != 0) {
    std::snprintf(link->reason, sizeof link->reason, "%s %s", std::strerror(errno), during);
  } else {
    std::snprintf(link->reason, sizeof link->reason,
                  "the server closed the connection without close_notify %s", during);
  }
  return PELLUX_TLS_FAILED;
}

// ---- The table -------------------------------------------------------------------------------

int onNewSession(SSL* ssl, SSL_SESSION* session) {
  pellux_tls_link* link = linkOf(ssl);
  if (link == nullptr) return 0;
  pellux_tls_link* home = link->keepSessions ? link : link->sessionHome;
  if (home == nullptr) return 0;
  // TLS 1.3 tickets arrive after the handshake, some of them late, and a server may take each
  // one once only, issuing a fresh one on every data connection: the newest one wins.
  if (home->newest != nullptr) SSL_SESSION_free(home->newest);
  home->newest = session;
  return 1;
}

pellux_tls_context* contextNew(const pellux_tls_trust* trust, char* error, size_t size) {
  auto context = std::make_unique<pellux_tls_context>();
  context->ssl = SSL_CTX_new(TLS_client_method());
  bool usable =
      context->ssl != nullptr && SSL_CTX_set_min_proto_version(context->ssl, TLS1_2_VERSION) == 1;
  if (usable && trust->ca_file != nullptr) {
    usable = SSL_CTX_load_verify_locations(context->ssl, trust->ca_file, nullptr) == 1;
    if (!usable)
      std::snprintf(error, size, "Cannot read trusted certificates from %s.", trust->ca_file);
    context->acceptance = PELLUX_TLS_CA_FILE;
  } else if (usable) {
    usable = SSL_CTX_set_default_verify_paths(context->ssl) == 1;
    if (!usable) std::snprintf(error, size, "Cannot read the system's trusted certificates.");
  } else {
    std::snprintf(error, size, "Cannot set up TLS.");
  }
  if (trust->pin != nullptr) {
    context->pinned = true;
    context->acceptance = PELLUX_TLS_PINNED;
    std::memcpy(context->pin, trust->pin, sizeof context->pin);
  } else if (!trust->verify) {
    context->acceptance = PELLUX_TLS_UNVERIFIED;
  }
  if (!usable) {
    ERR_clear_error();
    return nullptr;
  }
  SSL_CTX_set_verify(context->ssl, SSL_VERIFY_PEER, checkCertificate);
  // Whole socket buffers per read rather than a header and a body per record: a third of the
  // system calls of a download.
  SSL_CTX_set_read_ahead(context->ssl, 1);
  SSL_CTX_set_default_read_buffer_len(context->ssl, kReadBuffer);
  SSL_CTX_set_session_cache_mode(context->ssl,
                                 SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(context->ssl, onNewSession);
  return context.release();
}

void contextFree(pellux_tls_context* context) {
  const std::unique_ptr<pellux_tls_context> owned(context);
}

bool isAddressLiteral(const char* host) {
  unsigned char scratch[16];
  return inet_pton(AF_INET, host, scratch) == 1 || inet_pton(AF_INET6, host, scratch) == 1;
}

/// The name or address the certificate must carry; SNI for names only.
bool expectHost(SSL* ssl, const char* host) {
  if (isAddressLiteral(host)) {
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
  }
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set1_host(ssl, host) == 1 && SSL_set_tlsext_host_name(ssl, host) == 1;
}

void linkFree(pellux_tls_link* link) { const std::unique_ptr<pellux_tls_link> owned(link); }

pellux_tls_link* linkNew(pellux_tls_context* context, int socket, const char* host,
                         int keepSessions, pellux_tls_link* resumeFrom) {
  auto link = std::make_unique<pellux_tls_link>();
  link->context = context;
  link->keepSessions = keepSessions != 0;
  link->sessionHome = resumeFrom;
  link->ssl = SSL_new(context->ssl);
  BIO* bio = link->ssl != nullptr ? socketBio(socket) : nullptr;
  if (bio == nullptr) {
    ERR_clear_error();
    return nullptr;
  }
  SSL_set_bio(link->ssl, bio, bio);
  SSL_set_app_data(link->ssl, link.get());
  if (context->acceptance != PELLUX_TLS_PINNED && context->acceptance != PELLUX_TLS_UNVERIFIED &&
      !expectHost(link->ssl, host)) {
    ERR_clear_error();
    return nullptr;
  }
  // Servers that insist on session reuse for data connections refuse a fresh handshake there.
  if (resumeFrom != nullptr && resumeFrom->newest != nullptr) {
    SSL_set_session(link->ssl, resumeFrom->newest);
  }
  SSL_set_connect_state(link->ssl);
  return link.release();
}

int handshake(pellux_tls_link* link) {
  ERR_clear_error();
  const int result = SSL_do_handshake(link->ssl);
  if (result == 1) {
    return acceptPeer(link) ? PELLUX_TLS_DONE : PELLUX_TLS_FAILED;
  }
  const int step = stepFor(link, result, "during the TLS handshake");
  return step == PELLUX_TLS_CLOSED ? PELLUX_TLS_FAILED : step;
}

void report(const pellux_tls_link* link, pellux_tls_report* out) {
  *out = pellux_tls_report{};
  std::snprintf(out->protocol, sizeof out->protocol, "%s", SSL_get_version(link->ssl));
  const char* cipher = SSL_get_cipher_name(link->ssl);
  std::snprintf(out->cipher, sizeof out->cipher, "%s", cipher ? cipher : "");
  if (link->haveFingerprint) {
    char* at = out->fingerprint;
    for (std::size_t i = 0; i < kFingerprintLength; ++i) {
      std::snprintf(at, 4, i + 1 < kFingerprintLength ? "%02X:" : "%02X", link->fingerprint[i]);
      at += i + 1 < kFingerprintLength ? 3 : 2;
    }
  }
  std::snprintf(out->reason, sizeof out->reason, "%s", link->reason);
  out->acceptance = link->context->acceptance;
  out->resumed = SSL_session_reused(link->ssl);
}

long writeSome(pellux_tls_link* link, const char* data, size_t length, int* step) {
  ERR_clear_error();
  size_t written = 0;
  if (SSL_write_ex(link->ssl, data, length, &written) == 1) {
    *step = PELLUX_TLS_DONE;
    return static_cast<long>(written);
  }
  *step = stepFor(link, 0, "while sending");
  if (*step == PELLUX_TLS_CLOSED) *step = PELLUX_TLS_FAILED;
  return -1;
}

long readSome(pellux_tls_link* link, char* buffer, size_t capacity, int* step) {
  ERR_clear_error();
  size_t got = 0;
  if (SSL_read_ex(link->ssl, buffer, capacity, &got) == 1) {
    link->starved = false;
    *step = PELLUX_TLS_DONE;
    return static_cast<long>(got);
  }
  *step = stepFor(link, 0, "while receiving");
  link->starved = *step == PELLUX_TLS_WANT_READ;
  return *step == PELLUX_TLS_CLOSED ? 0 : -1;
}

size_t pending(const pellux_tls_link* link) {
  // Read-ahead keeps received records that no socket wait would announce; once a read found
  // only part of one, the rest has to come from the socket.
  if (SSL_pending(link->ssl) > 0) return static_cast<size_t>(SSL_pending(link->ssl));
  return SSL_has_pending(link->ssl) == 1 && !link->starved ? 1 : 0;
}

int shutdownLink(pellux_tls_link* link) {
  ERR_clear_error();
  if ((SSL_get_shutdown(link->ssl) & SSL_SENT_SHUTDOWN) == 0) {
    const int sent = SSL_shutdown(link->ssl);
    if (sent < 0) {
      const int step = stepFor(link, sent, "while closing");
      return step == PELLUX_TLS_WANT_WRITE ? step : PELLUX_TLS_DONE;
    }
  }
  // Closing with unread bytes (the server's close_notify, a late ticket) makes the kernel send
  // a reset, which can cost the server the end of an upload: read up to its close_notify.
  char scratch[4096];
  for (;;) {
    if ((SSL_get_shutdown(link->ssl) & SSL_RECEIVED_SHUTDOWN) != 0) return PELLUX_TLS_DONE;
    size_t got = 0;
    if (SSL_read_ex(link->ssl, scratch, sizeof scratch, &got) == 1) continue;
    const int step = stepFor(link, 0, "while closing");
    return step == PELLUX_TLS_WANT_READ ? step : PELLUX_TLS_DONE;
  }
}

int socketBlocking(int socket) {
  const int flags = ::fcntl(socket, F_GETFL);
  return flags != -1 && (flags & O_NONBLOCK) == 0 ? 1 : 0;
}

const pellux_tls_api kApi = {
    kPelluxTlsAbiVersion,
    contextNew,
    contextFree,
    linkNew,
    linkFree,
    handshake,
    report,
    writeSome,
    readSome,
    pending,
    shutdownLink,
    socketBlocking,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const pellux_tls_api* pellux_tls_entry(
    unsigned abiVersion) {
  return abiVersion == kPelluxTlsAbiVersion ? &kApi : nullptr;
}
