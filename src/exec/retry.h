#pragma once
// Bounded retries of failures that may pass: a lost control connection, a time-out, a reply
// 421, 425 or 426, a data connection that failed. Before a retry the control connection is
// made again, the way the first one was, when it cannot be trusted any more.
#include <cstdint>
#include <functional>
#include <optional>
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

/// However often data move further, a command is tried at most this many times its count: a
/// server that always lets a few bytes through before it cuts cannot keep it going for ever.
inline constexpr std::uint64_t kRetryHardBound = 10;

/// Whether an attempt got further than the attempts before it, by the data bytes it moved: a
/// transfer that resumes behind what arrived gets further with every byte, one that starts
/// again from the first byte only beyond the furthest an earlier attempt came.
class ProgressMeter {
 public:
  explicit ProgressMeter(bool resumes) : resumes_(resumes) {}
  bool advanced(std::uint64_t attemptBytes) {
    const bool further = resumes_ ? attemptBytes > 0 : attemptBytes > furthest_;
    if (attemptBytes > furthest_) furthest_ = attemptBytes;
    return further;
  }

 private:
  bool resumes_;
  std::uint64_t furthest_ = 0;
};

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
  /// to the policy's count of retries in a row after which no more data arrived: a failed
  /// attempt that `progressed` says got further starts the count again (up to
  /// kRetryHardBound times the count in all). Announces each retry, waits, and first makes the
  /// control connection again when it was lost. `failureOf` says what a failed attempt came
  /// to. Returns the last attempt's result; `retries` counts every retry made.
  bool run(const std::function<bool()>& attempt, const std::function<Failure()>& failureOf,
           const std::function<bool(const Failure&)>& repeatable, std::uint32_t& retries,
           const std::function<bool()>& progressed = {});

  /// Notes a failure seen outside run(): a lost control connection is made again before the
  /// next command sends anything.
  void noteFailure(const Failure& failure);

  /// Before a command: makes the control connection again when it was lost (with /retry), or
  /// when the client dropped it for a reply that may still come (always). False, with the
  /// client's cause, when that failed; nothing of the command was sent then.
  bool restoreConnection();

 private:
  /// The retries of one command or entry.
  struct Budget {
    std::uint32_t made = 0;
    std::uint32_t sinceProgress = 0;  ///< the retry's number in its line and its wait
  };
  /// After a failure: false when it is not transient or the retries are spent; otherwise
  /// announces the next retry, waits for it and counts it.
  bool waitForRetry(Budget& budget, const Failure& failure);
  void announce(std::uint32_t retry, std::int64_t wait, const Failure& failure);
  /// Logs in again and goes back to the remote directory and the transfer type in effect.
  bool reconnect();

  /// Where the session stood when its connection was lost: a reconnection that fails half-way
  /// leaves the client in the new connection's state (the server's default type, the login
  /// directory), which the next one must not take for the state to return to.
  struct Standing {
    std::string directory;
    bool binary = false;
  };

  Session& session_;
  bool connectionLost_ = false;
  std::optional<Standing> returnTo_;
};

}  // namespace pellux
