// The program's side of the TLS module: waits on the socket for the module's steps and keeps
// what the handshake settled. No TLS library header is seen here.

#include "platform/connection.h"
#include "platform/platform.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "platform/tls_abi.h"

namespace pellux::platform {

static_assert(TlsChannel::kNoData == Connection::kNoData);

namespace {

/// Only printable ASCII reaches the console or the log.
std::string printableText(const char* text) {
  std::string out;
  for (const char* at = text; *at != '\0'; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return out;
}

}  // namespace

// ---- TlsClient -------------------------------------------------------------------------------

std::unique_ptr<TlsClient> TlsClient::create(const TlsTrust& trust, std::uint32_t receiveWait,
                                             std::string& error) {
  const pellux_tls_api* api = loadTlsModule(error);
  if (api == nullptr) return nullptr;
  // Only borrows pointers into trust, which must therefore stay alive until context_new returns;
  // an absent CA file or pin goes over as null.
  const pellux_tls_trust settings{trust.caFile ? trust.caFile->c_str() : nullptr,
                                  trust.pin ? trust.pin->data() : nullptr, trust.verify ? 1 : 0};
  char reason[PELLUX_TLS_TEXT_MAX] = {};
  pellux_tls_context* context = api->context_new(&settings, reason, sizeof reason);
  if (context == nullptr) {
    error = printableText(reason);
    return nullptr;
  }
  return std::unique_ptr<TlsClient>(new TlsClient(*api, context, receiveWait));
}

// Channels keep the context pointer and pass it to link_new when they handshake, so the client has
// to outlive those handshakes.
TlsClient::~TlsClient() { api_.context_free(context_); }

std::unique_ptr<TlsChannel> TlsClient::channel(const std::string& host, bool keepSessions,
                                               TlsChannel* resumeFrom) const {
  auto made = std::make_unique<TlsChannel>(api_, context_, host, keepSessions, resumeFrom);
  made->receiveWait_ = receiveWait_;
  return made;
}

// ---- TlsChannel ------------------------------------------------------------------------------

TlsChannel::~TlsChannel() { api_.link_free(link_); }

// Waits for the one direction the module asked for, at most until the deadline. A deadline already
// reached gives false without a look at the socket, and any wait result but Ready gives false too.
bool TlsChannel::waitFor(int step, double deadline) {
  const std::uint32_t seconds = secondsUntil(deadline);
  if (seconds == 0) return false;
  const WaitResult ready = step == PELLUX_TLS_WANT_WRITE ? waitWritable(socket_, seconds)
                                                         : waitReadable(socket_, seconds);
  return ready == WaitResult::Ready;
}

void TlsChannel::noteTimeOut(std::string_view during) {
  // lastError prefers this text to the module's reason, since the limit ran out on this side and
  // the module only reported that it had to wait.
  ownError_ = "timed out " + std::string(during);
}

bool TlsChannel::handshake(int socketHandle, double deadline) {
  // A repeated call for the socket already secured changes nothing; another handle, or a failed
  // earlier attempt, gets a fresh link.
  if (established_ && socketHandle == socket_) return true;
  socket_ = socketHandle;
  api_.link_free(link_);
  // Looked up now rather than when the channel was made, because the other channel gets its link
  // only in its own handshake. If it has none, null asks for no resumption.
  pellux_tls_link* resume = resumeFrom_ != nullptr ? resumeFrom_->link_ : nullptr;
  link_ = api_.link_new(context_, socketHandle, host_.c_str(), keepSessions_ ? 1 : 0, resume);
  if (link_ == nullptr) {
    ownError_ = "cannot set up TLS for host " + printableText(host_.c_str());
    return false;
  }
  // Polled, so that the deadline holds whatever the server does; the mode comes back after.
  const bool wasBlocking = api_.socket_blocking(socket_) != 0;
  setBlocking(socket_, false);
  int step = api_.handshake(link_);
  while (step == PELLUX_TLS_WANT_READ || step == PELLUX_TLS_WANT_WRITE) {
    if (!waitFor(step, deadline)) {
      noteTimeOut("during the TLS handshake");
      step = PELLUX_TLS_FAILED;
      break;
    }
    step = api_.handshake(link_);
  }
  if (wasBlocking) setBlocking(socket_, true);
  established_ = step == PELLUX_TLS_DONE;
  return established_;
}

bool TlsChannel::sendAll(const char* data, std::size_t length) {
  while (length > 0) {
    int step = PELLUX_TLS_DONE;
    const long sent = api_.write(link_, data, length, &step);
    if (sent > 0) {
      // A write may take only part of the data: if 4000 of 10000 bytes go out, the next round
      // starts at byte 4000 with 6000 left.
      data += sent;
      length -= static_cast<std::size_t>(sent);
      continue;
    }
    // On a blocking socket a wait means its send time-out ran out: the peer stopped reading.
    if (step == PELLUX_TLS_WANT_WRITE || step == PELLUX_TLS_WANT_READ) {
      noteTimeOut("while sending");
    }
    return false;
  }
  return true;
}

long TlsChannel::receive(char* buffer, std::size_t capacity) {
  for (;;) {
    int step = PELLUX_TLS_DONE;
    const long got = api_.read(link_, buffer, capacity, &step);
    if (got >= 0) return got;
    if (step != PELLUX_TLS_WANT_READ && step != PELLUX_TLS_WANT_WRITE) return -1;
    // A polling caller waits itself. A blocking caller has seen the socket readable, but what
    // came may be a session ticket or half a record: wait on for the rest, within the limit.
    if (api_.socket_blocking(socket_) == 0) return kNoData;
    // The limit starts anew in each round, so with a receiveWait_ of 30 the call gives up after 30
    // seconds without readiness, not 30 seconds after it began.
    if (!waitFor(step, nowSeconds() + receiveWait_)) {
      noteTimeOut("while receiving");
      return -1;
    }
  }
}

// Data the module has already decrypted no longer makes the socket readable, so a caller that
// polls has to ask here before it waits.
std::size_t TlsChannel::pending() const { return link_ != nullptr ? api_.pending(link_) : 0; }

// Best effort: the outcome is not passed on, and a deadline that runs out ends the exchange
// without setting ownError_.
void TlsChannel::shutdown(double deadline) {
  if (link_ == nullptr) return;
  const bool wasBlocking = api_.socket_blocking(socket_) != 0;
  setBlocking(socket_, false);
  int step = api_.shutdown(link_);
  while ((step == PELLUX_TLS_WANT_READ || step == PELLUX_TLS_WANT_WRITE) &&
         waitFor(step, deadline)) {
    step = api_.shutdown(link_);
  }
  if (wasBlocking) setBlocking(socket_, true);
}

std::string TlsChannel::lastError() const {
  if (!ownError_.empty()) return ownError_;
  if (link_ == nullptr) return "TLS is not set up";
  pellux_tls_report report{};
  api_.report(link_, &report);
  return printableText(report.reason);
}

TlsFacts TlsChannel::facts() const {
  TlsFacts facts;
  if (link_ == nullptr) return facts;
  pellux_tls_report report{};
  api_.report(link_, &report);
  facts.protocol = printableText(report.protocol);
  facts.cipher = printableText(report.cipher);
  facts.fingerprint = printableText(report.fingerprint);
  // A plain cast, so TlsAcceptance has to keep the numbers of pellux_tls_acceptance.
  facts.acceptance = static_cast<TlsAcceptance>(report.acceptance);
  facts.resumed = report.resumed != 0;
  return facts;
}

}  // namespace pellux::platform
