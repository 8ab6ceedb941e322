#pragma once
// The one limit on the bytes per second that all the data connections of a run move together,
// in both directions and over every session of a parallel list run.
#include <cstddef>
#include <cstdint>

#include "platform/threads.h"

namespace pellux {

/// When each piece of data may move. Every piece is paid for before it moves, so that no
/// stretch of time sees more than the rate allows. Times are seconds on any steady clock.
class BandwidthSchedule {
 public:
  explicit BandwidthSchedule(std::uint64_t bytesPerSecond);

  /// A transfer begins: time unused so far is not saved up for it, so its first bytes wait
  /// their turn like every later one.
  void beginTransfer(double now);
  /// Books `bytes` at `now`; the seconds to wait before they move. A turn that came late keeps its
  /// place, up to kCatchUpSeconds behind (or 256 KiB's worth, if that is less): a sleep that woke
  /// late does not lower the rate. Since a transfer began, no more has been booked than the rate
  /// allows.
  double reserve(double now, std::uint64_t bytes);
  /// Gives back booked bytes that did not move.
  void refund(std::uint64_t bytes);

  static constexpr double kCatchUpSeconds = 0.05;

 private:
  double secondsPerByte_;
  double catchUp_;
  /// When everything booked so far has been paid for.
  double paidUntil_ = 0;
  bool started_ = false;
};

/// The schedule with a lock and a clock: what the transfers of every session call.
class BandwidthLimit {
 public:
  /// `sessions`: how many sessions may transfer at once (/parallel).
  BandwidthLimit(std::uint64_t bytesPerSecond, std::uint32_t sessions);
  BandwidthLimit(const BandwidthLimit&) = delete;
  BandwidthLimit& operator=(const BandwidthLimit&) = delete;

  /// The most one piece moves: a fiftieth of a second's worth, from 1 byte to 64 KiB, so that
  /// the waits are short and the rate even.
  std::size_t pieceSize() const { return pieceSize_; }
  /// The receive buffer a download's socket asks for: a sixteenth of a second's worth shared
  /// by the sessions (the system may double it), from 4 KiB to 256 KiB each. A server fills it
  /// at once, before the limit can answer: small, it keeps that first burst small too, also
  /// when every session starts a download at the same time.
  std::size_t receiveBuffer() const { return receiveBuffer_; }

  void beginTransfer();
  /// Waits until `bytes` may move, and books them.
  void take(std::size_t bytes);
  void giveBack(std::size_t bytes);

 private:
  static double now();

  platform::Mutex mutex_;
  BandwidthSchedule schedule_;
  std::size_t pieceSize_;
  std::size_t receiveBuffer_;
};

}  // namespace pellux
