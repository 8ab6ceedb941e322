#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellux {

/// Digits grouped in threes from the right with ",": 1234567 -> "1,234,567".
std::string formatCount(std::uint64_t value);

/// The value with two decimals exactly as printf's "%.2f" writes it (the exact binary value
/// rounded to the nearest hundredth, ties to even), by integer arithmetic: the C library's
/// formatter would add its code and tables to the pages every transfer touches.
std::string twoDecimals(double value);

/// The running byte counter of a transfer: a label, then the count redrawn in place in a
/// 12-column field with backspaces, at most once per block and only when the count reached
/// the next threshold. Does nothing when disabled.
class StatusDisplay {
 public:
  StatusDisplay(bool enabled, std::string_view label, std::int64_t interval);
  void update(std::uint64_t count);
  /// The final count and the line break; only when the transfer reached the end of its data.
  void finish(std::uint64_t count);

 private:
  static constexpr std::chrono::milliseconds kFlushEvery{100};

  bool enabled_;
  std::int64_t interval_;
  std::uint64_t threshold_;
  std::chrono::steady_clock::time_point lastFlush_;
};

/// "Transfer complete - N bytes in S.SS seconds (R bytes/sec)." without the line break; an
/// elapsed time of 0 counts as 0.01 seconds; the rate is the whole 64-bit value.
std::string completionLine(std::uint64_t bytes, double elapsedSeconds);

}  // namespace pellux
