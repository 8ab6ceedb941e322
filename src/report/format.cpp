#include "report/format.h"

#include <bit>
#include <chrono>
#include <cstdio>
#include <limits>

#include "report/console.h"
#include "report/messages.h"

namespace pellux {
namespace {

namespace text = report_text;

constexpr std::size_t kStatusWidth = 12;
constexpr std::string_view kBlankField = "            ";
constexpr std::string_view kBackspaces = "\b\b\b\b\b\b\b\b\b\b\b\b";
static_assert(kBlankField.size() == kStatusWidth && kBackspaces.size() == kStatusWidth);

/// Backspaces over the field, then the count right-aligned in it (wider counts in full).
std::string redraw(std::uint64_t count) {
  const std::string digits = formatCount(count);
  std::string out(kBackspaces);
  if (digits.size() < kStatusWidth) out.append(kStatusWidth - digits.size(), ' ');
  return out + digits;
}

std::uint64_t wholeRate(std::uint64_t bytes, double elapsedSeconds) {
  const double rate = static_cast<double>(bytes) / elapsedSeconds;
  // A clock stepped backwards gives a negative time; report no rate rather than garbage.
  if (!(rate > 0)) return 0;
  if (rate >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rate);
}

}  // namespace

std::string twoDecimals(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const auto exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  std::string out = negative ? "-" : "";
  if (exponent == 0x7FF) return out + (fraction == 0 ? "inf" : "nan");
  // value = mantissa * 2^-shift; a hundred times the mantissa still fits in 64 bits.
  const std::uint64_t mantissa = exponent == 0 ? fraction : fraction | std::uint64_t{1} << 52;
  const int shift = exponent == 0 ? 1074 : 1075 - exponent;
  if (shift < 0) {
    // Whole numbers from 2^53 up: never a duration; the C library writes all their digits.
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
  }
  std::uint64_t hundredths = 0;
  if (shift < 64) {
    const std::uint64_t scaled = mantissa * 100;
    hundredths = scaled >> shift;
    if (shift > 0) {
      const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
    }
  }
  const std::uint64_t cents = hundredths % 100;
  out += std::to_string(hundredths / 100);
  out += '.';
  out += static_cast<char>('0' + cents / 10);
  out += static_cast<char>('0' + cents % 10);
  return out;
}

std::string formatCount(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

StatusDisplay::StatusDisplay(bool enabled, std::string_view label, std::int64_t interval)
    : enabled_(enabled),
      interval_(interval),
      threshold_(static_cast<std::uint64_t>(interval)),
      lastFlush_(std::chrono::steady_clock::now()) {
  if (!enabled_) return;
  console::write(std::string(label) + std::string(kBlankField));
  console::redraw(redraw(0));
  console::flush();
}

void StatusDisplay::update(std::uint64_t count) {
  if (!enabled_ || count < threshold_) return;
  // Every redraw is written, but flushed only a few times a second: one write(2) per 10240-byte
  // block cost more than the transfer itself, and no eye tells the difference.
  console::redraw(redraw(count));
  const auto now = std::chrono::steady_clock::now();
  if (now - lastFlush_ >= kFlushEvery) {
    console::flush();
    lastFlush_ = now;
  }
  // Wraps like the unsigned counter it is; a negative interval therefore never redraws again.
  threshold_ += static_cast<std::uint64_t>(interval_);
}

void StatusDisplay::finish(std::uint64_t count) {
  if (!enabled_) return;
  console::redraw(redraw(count) + "\n");
  console::flush();
}

std::string completionLine(std::uint64_t bytes, double elapsedSeconds) {
  // Under the clock's resolution: count it as a hundredth of a second, exactly 100 times the
  // bytes per second (dividing by the inexact 0.01 could truncate one below that).
  const bool tooFast = elapsedSeconds == 0;
  const double seconds = tooFast ? 0.01 : elapsedSeconds;
  const std::uint64_t rate = tooFast ? bytes * 100 : wholeRate(bytes, seconds);
  return std::string(text::kTransferComplete) + formatCount(bytes) + std::string(text::kBytesIn) +
         twoDecimals(seconds) + std::string(text::kSecondsOpen) + formatCount(rate) +
         std::string(text::kBytesPerSecond);
}

}  // namespace pellux
