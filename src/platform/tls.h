#pragma once
// TLS for the control and data connections. The work is done by a module loaded at the first
// secure session (tls_abi.h); this side only loads it, waits on the socket and keeps the
// results as plain values.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/secure_channel.h"

struct pellux_tls_api;
struct pellux_tls_context;
struct pellux_tls_link;

namespace pellux::platform {

/// How a session uses TLS: not at all, after AUTH TLS, or from the first byte.
enum class TlsMode { None, Explicit, Implicit };

/// A server certificate's SHA-256 fingerprint.
using CertificatePin = std::array<std::uint8_t, 32>;

/// 64 hex digits in either case, optionally in pairs separated by colons as
/// `openssl x509 -fingerprint -sha256` prints them ("SHA256 Fingerprint=" prefix allowed).
std::optional<CertificatePin> parseCertificatePin(std::string_view text);

/// What the server's certificate is checked against.
struct TlsTrust {
  std::optional<std::string> caFile;  ///< a PEM bundle instead of the system's trust store
  std::optional<CertificatePin> pin;  ///< accept exactly this certificate
  bool verify = true;                 ///< false: accept any certificate

  bool operator==(const TlsTrust&) const = default;
};

enum class TlsAcceptance { TrustStore, CaFile, Pinned, Unverified };

/// What a handshake settled, for the log and for failure messages.
struct TlsFacts {
  std::string protocol;     ///< "TLSv1.3"
  std::string cipher;       ///< "TLS_AES_256_GCM_SHA384"
  std::string fingerprint;  ///< "AB:CD:...", or empty when the server sent no certificate
  TlsAcceptance acceptance = TlsAcceptance::TrustStore;
  bool resumed = false;
};

/// One TLS connection over a connected socket, installed in a Connection.
class TlsChannel : public SecureChannel {
 public:
  TlsChannel(const pellux_tls_api& api, pellux_tls_context* context, std::string host,
             bool keepSessions, TlsChannel* resumeFrom)
      : api_(api),
        context_(context),
        host_(std::move(host)),
        keepSessions_(keepSessions),
        resumeFrom_(resumeFrom) {}
  TlsChannel(const TlsChannel&) = delete;
  TlsChannel& operator=(const TlsChannel&) = delete;
  ~TlsChannel() override;

  /// Runs the handshake until done or the deadline (nowSeconds() clock) passes. Once it has
  /// succeeded, a second call returns true at once, so a caller may run it itself to read the
  /// reason of a failure before it installs the channel.
  bool handshake(int socketHandle, double deadline) override;
  /// Sends everything. A send that cannot go on (the socket's send time-out) fails.
  [[nodiscard]] bool sendAll(const char* data, std::size_t length) override;
  /// > 0 bytes; 0 after the peer's close_notify; -1 on error (a stream cut without
  /// close_notify included); kNoData when non-blocking and nothing is there yet.
  long receive(char* buffer, std::size_t capacity) override;
  std::size_t pending() const override;
  /// close_notify, then the peer's, bounded by the deadline.
  void shutdown(double deadline) override;
  /// The last failure in words (printable ASCII).
  std::string lastError() const override;

  TlsFacts facts() const;

  static constexpr long kNoData = -2;

 private:
  friend class TlsClient;
  /// Waits for the socket as the step asks; false when the deadline passed or the wait failed.
  bool waitFor(int step, double deadline);
  void noteTimeOut(std::string_view during);

  const pellux_tls_api& api_;
  pellux_tls_context* context_;
  std::string host_;
  bool keepSessions_;
  TlsChannel* resumeFrom_;
  pellux_tls_link* link_ = nullptr;
  int socket_ = -1;
  bool established_ = false;
  std::uint32_t receiveWait_ = 60;
  std::string ownError_;  ///< a failure found on this side (a wait that ran out)
};

/// The trust settings of one session and the module behind them.
class TlsClient {
 public:
  /// Loads the module on first use and applies the trust settings; nullptr with the reason in
  /// `error` when either fails ("TLS is not available in this build." where there is none).
  /// `receiveWait`: how long a receive on a blocking socket waits for the rest of a record
  /// (the data time-out).
  static std::unique_ptr<TlsClient> create(const TlsTrust& trust, std::uint32_t receiveWait,
                                           std::string& error);
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;
  ~TlsClient();

  /// A channel for a connection to `host` (a name or an address without brackets).
  /// `keepSessions` for the control connection: the newest session issued on it or on any of
  /// the data connections that resume from it is what `resumeFrom` offers next.
  std::unique_ptr<TlsChannel> channel(const std::string& host, bool keepSessions,
                                      TlsChannel* resumeFrom) const;

 private:
  TlsClient(const pellux_tls_api& api, pellux_tls_context* context, std::uint32_t receiveWait)
      : api_(api), context_(context), receiveWait_(receiveWait) {}
  const pellux_tls_api& api_;
  pellux_tls_context* context_;
  std::uint32_t receiveWait_;
};

/// The module's entry table, loaded once per process; nullptr with the reason in `error`.
/// Each build has its own: Linux loads the shared module, the others have none.
const pellux_tls_api* loadTlsModule(std::string& error);

/// "AB:CD:..." of a pin, as the module prints fingerprints.
std::string fingerprintText(const CertificatePin& pin);

}  // namespace pellux::platform
