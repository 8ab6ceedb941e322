#pragma once
// Bounded retries of failures that may pass: a lost control connection, a time-out, a reply
// 421, 425 or 426, a data connection that failed. Before a retry the control connection is
// made again, the way the first one was, when it cannot be trusted any more.
#include <cstdint>
#include <functional>
#include <string>

#include "exec/session.h"
#include "report/failure_cause.h"

namespace pellux {

/// What a failed attempt came to: its cause and detail.
struct AttemptFailure {
  FailureCause cause = FailureCause::UnspecifiedFailure;
  std::int32_t detail = 0;
  bool dataStream = false;  ///< a TLS data stream that failed; detail is the closing reply
};

/// The failure the client recorded.
AttemptFailure clientAttemptFailure(const FtpClient& client);

/// Worth another attempt: the reason may pass by itself.
bool isTransient(const AttemptFailure& failure);
/// The control connection cannot be used after such a failure: its replies may be lost or
/// out of step, the server said it is closing it (421), or a TLS data stream broke off.
bool losesControlConnection(const AttemptFailure& failure);

/// After a login: back to the remote directory (unless empty) and to binary type when asked,
/// where a session was before. False when either was refused.
bool returnToState(FtpClient& client, const std::string& directory, bool binary);

class Retrier {
 public:
  explicit Retrier(Session& session) : session_(session) {}

  /// False without /retry: nothing here then changes a run.
  bool enabled() const { return session_.settings.retry.count > 0; }

  /// The login of the run, tried again after a transient failure.
  bool login();

  /// Runs the attempt, and again after each transient failure that `repeatable` allows, up
  /// to the policy's count: announces the retry, waits, and first makes the control
  /// connection again when it was lost. `failureOf` says what a failed attempt came to.
  /// Returns the last attempt's result; `retries` counts the retries made.
  bool run(const std::function<bool()>& attempt, const std::function<AttemptFailure()>& failureOf,
           const std::function<bool(const AttemptFailure&)>& repeatable, std::uint32_t& retries);

  /// Notes a failure seen outside run(): a lost control connection is made again before the
  /// next command sends anything.
  void noteFailure(const AttemptFailure& failure);

  /// Before a command: makes the control connection again when it was lost. False, with the
  /// client's cause, when that failed; nothing of the command was sent then.
  bool restoreConnection();

 private:
  AttemptFailure clientFailure() const;
  /// After a failure: false when it is not transient or the retries are spent; otherwise
  /// announces the next retry, waits for it and counts it.
  bool waitForRetry(std::uint32_t& retries, const AttemptFailure& failure);
  void announce(std::uint32_t retry, std::int64_t wait, const AttemptFailure& failure);
  /// Logs in again and goes back to the remote directory and the transfer type in effect.
  bool reconnect();

  Session& session_;
  bool connectionLost_ = false;
};

}  // namespace pellux
