#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellux {

/// The reply to the last command: its lines without CR LF, the reply code, and the code of a
/// second reply that arrived with it.
struct FtpReply {
  std::vector<std::string> lines;
  std::array<std::uint16_t, 5> codes{};
  std::uint16_t codeCount = 0;
  bool valid = false;
};

inline constexpr std::size_t kReplyTextMax = 204799;

constexpr bool isPositivePreliminary(int code) { return code / 100 == 1; }
constexpr bool isPositiveCompletion(int code) { return code / 100 == 2; }
constexpr bool isPositiveIntermediate(int code) { return code / 100 == 3; }

enum class ReplyProgress { NeedMore, Complete, TooLong };

/// Assembles one reply (and a second reply read with it) from bytes fed in any chunks. Pure:
/// no socket. A second reply is looked for only after the first one has ended.
class ReplyAssembler {
 public:
  ReplyProgress feed(std::string_view bytes);
  /// Valid once feed returned Complete.
  const FtpReply& reply() const { return reply_; }
  void reset();

 private:
  std::string text_;
  FtpReply reply_;
};

}  // namespace pellux
