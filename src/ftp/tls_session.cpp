// TLS on the control and data connections: AUTH TLS or implicit TLS, PBSZ 0 and PROT P, and
// the handshake of every data connection, which resumes the control connection's session.
#include <memory>
#include <string>

#include "core/text.h"
#include "core/url.h"
#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace text = ftp_text;

// Compared for equality, so even another 2xx reply to AUTH TLS ends the login.
constexpr int kAuthAcceptedCode = 234;

std::string tlsFailureText(const std::string& reason) {
  return std::string(text::kTlsFailure) + reason + std::string(text::kSentenceEnd);
}

std::string refusalText(std::string_view command, int code) {
  return std::string(text::kServerRefused) + std::string(command) + std::string(text::kReplyOpen) +
         decimal(static_cast<std::uint64_t>(code)) + std::string(text::kReplyClose);
}

// The switch has no default, so a compiler can warn when an enumerator is added. TrustStore leaves
// it for the return at the end.
std::string acceptanceText(const platform::TlsFacts& facts, const platform::TlsTrust& trust) {
  switch (facts.acceptance) {
    case platform::TlsAcceptance::CaFile:
      return std::string(text::kAcceptedByCaFile) + trust.caFile.value_or("");
    case platform::TlsAcceptance::Pinned:
      return std::string(text::kAcceptedByPin);
    case platform::TlsAcceptance::Unverified:
      return std::string(text::kNotVerified);
    case platform::TlsAcceptance::TrustStore:
      break;
  }
  return std::string(text::kAcceptedByTrustStore);
}

}  // namespace

// Creates the TLS client once and keeps it for later connections. It must have succeeded before
// secureControl, which uses tls_ unchecked. In mode None tls_ stays null, which
// secureDataConnection takes as leave to use plain data connections.
bool FtpClient::prepareTls() {
  if (settings_.tlsMode == platform::TlsMode::None || tls_) return true;
  std::string error;
  tls_ = platform::TlsClient::create(settings_.tlsTrust, settings_.dataTimeout, error);
  if (tls_) return true;
  console::block(error);
  fail(FailureCause::TlsFailure, error);
  return false;
}

// In explicit mode the greeting and AUTH TLS are exchanged in the clear before the handshake.
// Otherwise the handshake comes first and no greeting is read here, since the server sends it only
// inside TLS.
bool FtpClient::secureControl() {
  console::progress(text::kSecuringControl);
  if (settings_.tlsMode == platform::TlsMode::Explicit) {
    if (!readGreeting()) return false;
    const FtpReply& answer = sendCommand("AUTH TLS\r\n");
    if (!answer.valid) {
      recordInvalidReply();
      return loginFailed(text::kSocketFailure, FailureCause::SocketFailure, {});
    }
    // Never on in the clear: a server that will not speak TLS ends the session here.
    if (answer.codes[0] != kAuthAcceptedCode) {
      const std::string refused = refusalText("AUTH TLS", answer.codes[0]);
      return loginFailed(refused, FailureCause::ServerReplyFailure, refused);
    }
  }
  std::unique_ptr<platform::TlsChannel> channel =
      tls_->channel(hostForLookup(settings_.host), true, nullptr);
  // Taken before the move below, because the connection owns the channel afterwards. It is valid
  // only if secureConnection succeeds: on failure the channel may be gone, so nothing may be read
  // through it.
  platform::TlsChannel* secured = channel.get();
  if (!secureConnection(controlSocket_, std::move(channel), std::nullopt)) return false;
  console::line(text::kDone);
  const platform::TlsFacts facts = secured->facts();
  // An unverified certificate does not end the session; it is only warned about, on the console
  // and in the log if there is one.
  if (facts.acceptance == platform::TlsAcceptance::Unverified) {
    console::line(text::kUnverifiedWarning);
    if (log_ != nullptr) log_->entry(text::kUnverifiedWarning);
  }
  if (log_ != nullptr) {
    log_->entry(std::string(text::kTlsSecured) + facts.protocol + ", " + facts.cipher +
                std::string(text::kTlsCertificate) + acceptanceText(facts, settings_.tlsTrust) +
                std::string(text::kSentenceEnd));
  }
  return true;
}

// Takes over the channel and installs it in the connection only after a completed handshake. A
// failure is fully reported here, so callers just return false.
bool FtpClient::secureConnection(platform::Connection& connection,
                                 std::unique_ptr<platform::TlsChannel> channel,
                                 std::optional<std::string_view> entryLine) {
  // The handshake runs here first, so that its reason and the certificate's fingerprint are
  // still at hand when it fails; installing it then costs nothing.
  const double deadline = platform::nowSeconds() + settings_.connectTimeout;
  // The deadline is a point in time shared by both calls: with a connectTimeout of 30, a handshake
  // that took 12 seconds leaves 18 for secure().
  if (channel->handshake(connection.nativeHandle(), deadline)) {
    return connection.secure(std::move(channel), deadline);
  }
  const std::string reason = tlsFailureText(channel->lastError());
  console::line(text::kFailed);
  console::line(reason);
  const std::string fingerprint = channel->facts().fingerprint;
  std::optional<std::string> fingerprintLine;
  if (!fingerprint.empty()) {
    fingerprintLine = std::string(text::kServerFingerprint) + fingerprint;
    console::line(*fingerprintLine);
  }
  // abandonTransfer looks for this cause after a failed data handshake and then puts the code of
  // the server's closing reply into the failure's detail.
  failure_ = failureOf(FailureCause::TlsFailure);
  // A data connection's entry names its file; the control connection's the fingerprint.
  if (entryLine) {
    logFailure(reason, *entryLine);
  } else if (fingerprintLine) {
    // Reached for data connections too when the job has no remoteLine, as with listings and user
    // commands.
    logFailure(reason, *fingerprintLine);
  } else {
    logFailure(reason);
  }
  return false;
}

bool FtpClient::protectDataConnections() {
  console::progress(text::kProtectingData);
  // The order matters: the FTP security extensions require PBSZ before PROT. Any 2xx reply is
  // accepted, as 200 / 100 is 2, while 536 / 100 is 5 and ends the login.
  for (const std::string_view command : {std::string_view("PBSZ 0"), std::string_view("PROT P")}) {
    const FtpReply& answer = sendCommand(std::string(command) + "\r\n");
    if (!answer.valid) {
      recordInvalidReply();
      return loginFailed(text::kSocketFailure, FailureCause::SocketFailure, {});
    }
    // A refused PROT P would leave the data in the clear: the session ends instead.
    if (answer.codes[0] / 100 != 2) {
      const std::string refused = refusalText(command, answer.codes[0]);
      return loginFailed(refused, FailureCause::ServerReplyFailure, refused);
    }
  }
  console::line(text::kDone);
  return true;
}

// Called by startTransfer once the data connection stands and the server has sent its preliminary
// reply. Without a TLS client there is nothing to do, and that counts as success.
bool FtpClient::secureDataConnection(const TransferJob& job) {
  if (!tls_) return true;
  console::progress(text::kSecuringData);
  // The control channel is handed over so that its session can be resumed, which some servers
  // demand. The cast relies on secureControl having installed a TlsChannel there.
  auto* control = static_cast<platform::TlsChannel*>(controlSocket_.channel());
  if (!secureConnection(dataSocket_, tls_->channel(hostForLookup(settings_.host), false, control),
                        job.remoteLine)) {
    return false;
  }
  console::line(text::kDone);
  return true;
}

}  // namespace pellux
