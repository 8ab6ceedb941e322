#include "report/format.h"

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
  console::progress(std::string(label) + std::string(kBlankField) + redraw(0));
}

void StatusDisplay::update(std::uint64_t count) {
  if (!enabled_ || count < threshold_) return;
  // Every redraw is written, but flushed only a few times a second: one write(2) per 10240-byte
  // block cost more than the transfer itself, and no eye tells the difference.
  console::write(redraw(count));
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
  console::progress(redraw(count) + "\n");
}

std::string completionLine(std::uint64_t bytes, double elapsedSeconds) {
  // Under the clock's resolution: count it as a hundredth of a second, exactly 100 times the
  // bytes per second (dividing by the inexact 0.01 could truncate one below that).
  const bool tooFast = elapsedSeconds == 0;
  const double seconds = tooFast ? 0.01 : elapsedSeconds;
  const std::uint64_t rate = tooFast ? bytes * 100 : wholeRate(bytes, seconds);
  char secondsText[64];
  std::snprintf(secondsText, sizeof secondsText, "%.2f", seconds);
  return std::string(text::kTransferComplete) + formatCount(bytes) + std::string(text::kBytesIn) +
         secondsText + std::string(text::kSecondsOpen) + formatCount(rate) +
         std::string(text::kBytesPerSecond);
}

}  // namespace pellux
