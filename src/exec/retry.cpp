#include "exec/retry.h"

#include <string>

#include "core/text.h"
#include "exec/messages.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace text = exec_text;

bool transientReply(std::int32_t code) { return code == 421 || code == 425 || code == 426; }

}  // namespace

bool isTransient(const Failure& failure) {
  // No reply came, or the server said it is going: whoever's cause it carries.
  if (failure.transport != Transport::Intact) return true;
  switch (failure.cause) {
    case FailureCause::SocketFailure:       // connection lost or reset, or no reply in time
    case FailureCause::HostTimeout:         // connection or data time-out
    case FailureCause::HostConnectFailure:  // a refused or failed connection
    case FailureCause::IncompleteTransfer:  // the data connection ended early
    case FailureCause::HashMismatch:        // the bytes were damaged on their way
      return true;
    default:
      // A refusal, or the closing reply of a TLS data stream that broke off, under whichever
      // cause the handler gave it.
      return transientReply(failure.reply);
  }
}

bool lostControlConnection(const Failure& failure) {
  return failure.transport != Transport::Intact || failure.cause == FailureCause::SocketFailure ||
         failure.cause == FailureCause::HostTimeout || failure.reply == 421 ||
         // A server drops the TLS session of a stream cut without close_notify, and the data
         // connections resume that session: a new control connection brings a new one.
         (failure.cause == FailureCause::TlsFailure && failure.dataStream);
}

bool returnToState(FtpClient& client, const std::string& directory, bool binary) {
  if (!directory.empty() && directory != client.workingDirectory()) {
    console::progress(std::string(text::kChangingRemoteDirectory) + directory +
                      std::string(text::kQuoteProgress));
    const bool changed = client.changeDirectory(directory);
    console::line(changed ? text::kDone : text::kFailed);
    if (!changed) return false;
  }
  return !binary || client.setType(true);
}

void Retrier::announce(std::uint32_t retry, std::int64_t wait, const Failure& failure) {
  const std::string reason = failure.cause == FailureCause::IncompleteTransfer
                                 ? std::string(text::kRetryIncompleteTransfer)
                                 : failureText(failure);
  const std::string line = text::retryLine(retry, session_.settings.retry.count,
                                           static_cast<std::uint64_t>(wait), reason);
  console::line(line);
  if (session_.settings.logging) session_.log.entry(line);
}

void Retrier::noteFailure(const Failure& failure) {
  if (lostControlConnection(failure)) connectionLost_ = true;
}

bool Retrier::reconnect() {
  FtpClient& client = session_.client;
  if (!returnTo_) returnTo_ = Standing{client.workingDirectory(), client.binaryType()};
  client.dropConnection();
  // What the new connection's login fails with is its own.
  client.clearFailure();
  if (!client.login()) return false;
  connectionLost_ = false;
  if (!returnToState(client, returnTo_->directory, returnTo_->binary)) return false;
  returnTo_.reset();
  return true;
}

bool Retrier::restoreConnection() {
  // A connection the client gave up on for a late reply is made again without /retry too.
  const bool lost = session_.client.reconnectOwed() || (enabled() && connectionLost_);
  return !lost || reconnect();
}

bool Retrier::waitForRetry(Budget& budget, const Failure& failure) {
  const RetryPolicy& policy = session_.settings.retry;
  if (!enabled() || budget.sinceProgress >= policy.count ||
      budget.made >= kRetryHardBound * policy.count || !isTransient(failure)) {
    return false;
  }
  ++budget.made;
  ++budget.sinceProgress;
  const std::int64_t wait = policy.waitBefore(budget.sinceProgress);
  announce(budget.sinceProgress, wait, failure);
  // Whole seconds, so an interrupt or termination signal ends the wait at once.
  for (std::int64_t second = 0; second < wait; ++second) platform::sleepOneSecond();
  return true;
}

bool Retrier::login() {
  Budget budget;
  while (!session_.client.login()) {
    if (!waitForRetry(budget, session_.client.failure())) return false;
    session_.client.dropConnection();
  }
  return true;
}

bool Retrier::run(const std::function<bool()>& attempt, const std::function<Failure()>& failureOf,
                  const std::function<bool(const Failure&)>& repeatable, std::uint32_t& retries,
                  const std::function<bool()>& progressed) {
  Budget budget;
  const auto spent = [&] {
    retries = budget.made;
    return false;
  };
  while (!attempt()) {
    if (!enabled()) return spent();
    const Failure failure = failureOf();
    noteFailure(failure);
    // More data arrived than ever before: the retries begin again.
    if (progressed && progressed()) budget.sinceProgress = 0;
    if (!repeatable(failure) || !waitForRetry(budget, failure)) return spent();
    // A reconnection that fails is an attempt that failed before sending anything.
    while (connectionLost_ && !reconnect()) {
      if (!waitForRetry(budget, session_.client.failure())) return spent();
    }
  }
  retries = budget.made;
  return true;
}

}  // namespace pellux
