#pragma once
// Waiting for a server's answer without putting the process to sleep at once.
#include <chrono>
#include <cstdint>

#include "platform/connection.h"

namespace pellux {

/// A server on the same host or the local network answers a command within a fraction of a
/// millisecond, about what it costs to put the process to sleep and have it woken again (on a
/// virtual machine an idle processor is woken by the host first). So the answer is polled for
/// that long before the wait sleeps. A server that takes longer is waited for by sleeping from
/// then on, until one of its answers comes within the limit again: a distant server costs no
/// polling beyond its first slow answer.
class ReplyWait {
 public:
  /// How long an answer is polled for. vsftpd on loopback answers most commands within
  /// 100 us and STOR's 150 within 200 to 1000 us; 200 us left the uploads as they were and a
  /// millisecond cost the downloads more processor time than it saved.
  static constexpr std::chrono::microseconds kPollLimit{500};

  /// Waits until the connection is readable, for at most `seconds` (0: only looks).
  platform::WaitResult waitReadable(const platform::Connection& connection, std::uint32_t seconds);
  /// Whether the next wait polls first.
  bool polling() const { return polling_; }

 private:
  bool polling_ = true;
};

}  // namespace pellux
