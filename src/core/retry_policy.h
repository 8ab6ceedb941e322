#pragma once
// How often and after what waits a command that failed for a passing reason is tried again.
#include <cstdint>
#include <optional>
#include <string_view>

namespace pellux {

struct RetryPolicy {
  std::uint32_t count = 0;     ///< retries after the first attempt; 0 retries nothing
  std::int64_t firstWait = 5;  ///< seconds before the first retry
  /// Seconds before retry `attempt` (1 for the first): the first wait doubled per retry,
  /// at most 8 times the first.
  std::int64_t waitBefore(std::uint32_t attempt) const;
};

inline constexpr std::int64_t kDefaultRetryWait = 5;
/// The wait stops doubling at this multiple of the first one.
inline constexpr std::int64_t kRetryWaitCeiling = 8;

/// "<count>[,<seconds>]" by the number rule: "0" is 0, and a value that reads as 0 or below
/// without being "0" is refused, so a typing error never passes for "no retries".
std::optional<RetryPolicy> parseRetryPolicy(std::string_view text);

}  // namespace pellux
