#pragma once
// Bounded retries of failures that may pass: a lost control connection, a time-out, a reply
// 421, 425 or 426, a data connection that failed. Before a retry the control connection is
// made again, the way the first one was, when it cannot be trusted any more.
#include <cstdint>
#include <functional>
#include <string>

#include "exec/session.h"
#include "report/failure.h"

namespace pellux {

/// Worth another attempt: the reason may pass by itself. Judged on the transport fact as much
/// as on the cause, so that a handler's own cause (unable to create path) whose reply never
/// came counts as the lost connection it was.
bool isTransient(const Failure& failure);
/// The control connection cannot be used after such a failure: its replies may be lost or
/// out of step, the server said it is closing it (421), or a TLS data stream broke off.
bool lostControlConnection(const Failure& failure);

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
  bool run(const std::function<bool()>& attempt, const std::function<Failure()>& failureOf,
           const std::function<bool(const Failure&)>& repeatable, std::uint32_t& retries);

  /// Notes a failure seen outside run(): a lost control connection is made again before the
  /// next command sends anything.
  void noteFailure(const Failure& failure);

  /// Before a command: makes the control connection again when it was lost. False, with the
  /// client's cause, when that failed; nothing of the command was sent then.
  bool restoreConnection();

 private:
  /// After a failure: false when it is not transient or the retries are spent; otherwise
  /// announces the next retry, waits for it and counts it.
  bool waitForRetry(std::uint32_t& retries, const Failure& failure);
  void announce(std::uint32_t retry, std::int64_t wait, const Failure& failure);
  /// Logs in again and goes back to the remote directory and the transfer type in effect.
  bool reconnect();

  Session& session_;
  bool connectionLost_ = false;
};

}  // namespace pellux
