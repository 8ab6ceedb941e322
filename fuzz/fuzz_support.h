#pragma once
// Shared by the fuzz targets: the invariant check and a reader of the steering bytes that
// some targets take from the front of the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pellux::fuzz {

/// A broken invariant is a finding: say which one and abort, so libFuzzer keeps the input.
inline void check(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

/// Takes steering values off the front of the input; the rest is the payload.
class InputBytes {
 public:
  InputBytes(const std::uint8_t* data, std::size_t size)
      : text_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t byte() {
    if (text_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(text_.front());
    text_.remove_prefix(1);
    return value;
  }
  std::uint16_t word() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }
  std::uint64_t quad() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | byte();
    return value;
  }
  /// Up to `count` bytes of the payload.
  std::string_view take(std::size_t count) {
    const std::string_view piece = text_.substr(0, count);
    text_.remove_prefix(piece.size());
    return piece;
  }
  std::string_view rest() const { return text_; }

 private:
  std::string_view text_;
};

/// The text without the characters of `drop`.
inline std::string without(std::string_view text, std::string_view drop) {
  std::string kept;
  for (const char c : text) {
    if (drop.find(c) == std::string_view::npos) kept += c;
  }
  return kept;
}

}  // namespace pellux::fuzz
