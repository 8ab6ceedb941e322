#pragma once
// The bytes a resumed transfer must find just before its offset.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellux {

/// How many bytes before a resume offset are compared with the source. A partial file that is
/// not a prefix of its source (another version, another file of the same name) shows it in its
/// last few KiB; a smaller partial is compared whole.
inline constexpr std::uint64_t kResumeOverlap = 4096;

/// The last bytes before a resume offset, as the target side holds them. A stream asked for
/// from start() must begin with exactly these bytes before anything of it is kept.
class ResumeOverlap {
 public:
  /// The local file's bytes from offset - min(offset, kResumeOverlap) to offset; std::nullopt
  /// when they cannot be read (the file is shorter, or unreadable). `exact`: the stream holds
  /// these bytes and nothing more, so a byte past them is a difference too.
  static std::optional<ResumeOverlap> fromLocalFile(const std::string& path, std::uint64_t offset,
                                                    bool exact);

  /// Where the compared stream begins: the offset less the overlap.
  std::uint64_t start() const { return start_; }
  std::size_t size() const { return expected_.size(); }
  /// Takes the block's leading bytes that fall into the overlap and returns how many it took
  /// (0 once the overlap is complete); std::nullopt as soon as a byte differs.
  std::optional<std::size_t> take(std::string_view block);
  /// True once every expected byte arrived and matched.
  bool complete() const { return matched_ == expected_.size(); }

 private:
  ResumeOverlap(std::string expected, std::uint64_t start, bool exact)
      : expected_(std::move(expected)), start_(start), exact_(exact) {}

  std::string expected_;
  std::uint64_t start_;
  bool exact_;
  std::size_t matched_ = 0;
};

}  // namespace pellux
