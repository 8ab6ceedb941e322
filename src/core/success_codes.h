#pragma once
// The lists of expected reply or exit codes that rcmd, loccmd and the command lists give
// ("226;250"): parsed by the batch language, matched by the FTP client and the executor.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellux {

/// A parsed list of expected codes ("226;250"); entries are kept as written ("25x").
struct SuccessCodeList {
  std::vector<std::string> entries;
  /// True when the code equals the leading integer of some entry, tried in order.
  bool matches(long long code) const;
  /// The entries joined with ";".
  std::string joined() const;
  friend bool operator==(const SuccessCodeList&, const SuccessCodeList&) = default;
};

/// std::nullopt when the text is not a valid list: every entry must be exactly "0" or have a
/// non-zero leading integer; the empty text, "1;;2", "00", "x" and "0x1" are invalid.
std::optional<SuccessCodeList> parseSuccessCodes(std::string_view text);

}  // namespace pellux
