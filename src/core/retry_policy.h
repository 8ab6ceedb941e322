#pragma once
// The /retry:<count>[,<seconds>] and PELLUX_RETRY form.
#include <optional>
#include <string_view>

#include "core/settings.h"

namespace pellux {

/// "<count>[,<seconds>]" by the number rule: "0" is 0, and a value that reads as 0 or below
/// without being "0" is refused, so a typing error never passes for "no retries".
std::optional<RetryPolicy> parseRetryPolicy(std::string_view text);

}  // namespace pellux
