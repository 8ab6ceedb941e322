#include "ftp/bandwidth_limit.h"

#include <algorithm>
#include <chrono>

#include "platform/platform.h"

namespace pellux {
namespace {

constexpr std::uint64_t kPiecesPerSecond = 50;
/// What a late turn may move at once: well inside the 512 KiB a second may exceed the rate by.
constexpr std::uint64_t kCatchUpBytesMax = 256 * 1024;
constexpr std::size_t kPieceMax = 64 * 1024;
constexpr std::uint64_t kReceiveBufferPerSecond = 16;  // the system doubles it: an eighth
constexpr std::size_t kReceiveBufferMin = 4 * 1024;
constexpr std::size_t kReceiveBufferMax = 256 * 1024;

}  // namespace

BandwidthSchedule::BandwidthSchedule(std::uint64_t bytesPerSecond)
    : secondsPerByte_(1.0 / static_cast<double>(std::max<std::uint64_t>(bytesPerSecond, 1))),
      catchUp_(std::min(kCatchUpSeconds, static_cast<double>(kCatchUpBytesMax) * secondsPerByte_)) {
}

void BandwidthSchedule::beginTransfer(double now) {
  if (!started_ || paidUntil_ < now) paidUntil_ = now;
  started_ = true;
}

double BandwidthSchedule::reserve(double now, std::uint64_t bytes) {
  if (!started_) beginTransfer(now);
  // Idle for longer than a late turn could explain: the time unused is gone.
  paidUntil_ = std::max(paidUntil_, now - catchUp_);
  paidUntil_ += static_cast<double>(bytes) * secondsPerByte_;
  return std::max(0.0, paidUntil_ - now);
}

void BandwidthSchedule::refund(std::uint64_t bytes) {
  paidUntil_ -= static_cast<double>(bytes) * secondsPerByte_;
}

BandwidthLimit::BandwidthLimit(std::uint64_t bytesPerSecond, std::uint32_t sessions)
    : schedule_(bytesPerSecond),
      pieceSize_(static_cast<std::size_t>(
          std::clamp<std::uint64_t>(bytesPerSecond / kPiecesPerSecond, 1, kPieceMax))),
      receiveBuffer_(static_cast<std::size_t>(std::clamp<std::uint64_t>(
          bytesPerSecond / kReceiveBufferPerSecond / std::max<std::uint32_t>(sessions, 1),
          kReceiveBufferMin, kReceiveBufferMax))) {}

double BandwidthLimit::now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BandwidthLimit::beginTransfer() {
  const platform::Locked locked(mutex_);
  schedule_.beginTransfer(now());
}

void BandwidthLimit::take(std::size_t bytes) {
  double wait = 0;
  {
    const platform::Locked locked(mutex_);
    wait = schedule_.reserve(now(), bytes);
  }
  // Rounded up, so that nothing moves before its turn; a late turn catches up. The abort
  // handler ends the process during the sleep as anywhere else.
  if (wait > 0) platform::sleepMilliseconds(static_cast<long>(wait * 1000) + 1);
}

void BandwidthLimit::giveBack(std::size_t bytes) {
  if (bytes == 0) return;
  const platform::Locked locked(mutex_);
  schedule_.refund(bytes);
}

}  // namespace pellux
