#include "ftp/reply_wait.h"

namespace pellux {

platform::WaitResult ReplyWait::waitReadable(const platform::Connection& connection,
                                             std::uint32_t seconds) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  if (polling_ && seconds > 0) {
    do {
      const platform::WaitResult now = connection.waitReadable(0);
      if (now != platform::WaitResult::TimedOut) return now;
    } while (Clock::now() - start < kPollLimit);
  }
  const platform::WaitResult result = connection.waitReadable(seconds);
  // Polled in vain: sleep from now on. Not polled: poll again once an answer came that soon.
  polling_ = Clock::now() - start < kPollLimit;
  return result;
}

}  // namespace pellux
