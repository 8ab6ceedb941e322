/*
 * Reads a retry setting into a RetryPolicy and works out the wait before a given retry.
 */
#include "core/retry_policy.h"

#include "core/text.h"

namespace pellux {
namespace {

/// "0" gives 0; anything else must read above 0.
std::optional<std::int64_t> countOrSeconds(std::string_view text) {
  if (text == "0") return 0;
  const long long number = readDecimal(text);
  if (number <= 0) return std::nullopt;
  return number;
}

}  // namespace

std::int64_t RetryPolicy::waitBefore(std::uint32_t attempt) const {
  std::int64_t wait = firstWait;
  // A first wait of 5 gives 5, 10, 20, 40 and then 40 again. The ceiling ends the loop early
  // however large attempt is, and a first wait of 0 stays 0.
  for (std::uint32_t i = 1; i < attempt && wait < firstWait * kRetryWaitCeiling; ++i) wait *= 2;
  return wait < firstWait * kRetryWaitCeiling ? wait : firstWait * kRetryWaitCeiling;
}

std::optional<RetryPolicy> parseRetryPolicy(std::string_view text) {
  const std::size_t comma = text.find(',');
  const auto count = countOrSeconds(text.substr(0, comma));
  // The range is checked before the cast, which would silently cut a larger count down.
  if (!count || *count > UINT32_MAX) return std::nullopt;
  RetryPolicy policy;
  policy.count = static_cast<std::uint32_t>(*count);
  // Without a comma, as in "3", firstWait keeps its default.
  if (comma == std::string_view::npos) return policy;
  const auto seconds = countOrSeconds(text.substr(comma + 1));
  // Eight times the wait must still fit the clock's arithmetic.
  if (!seconds || *seconds > 86400) return std::nullopt;
  policy.firstWait = *seconds;
  return policy;
}

}  // namespace pellux
