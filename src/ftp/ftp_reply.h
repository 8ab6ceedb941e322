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

/// The first line of a reply; empty when it has none.
inline std::string_view firstLine(const FtpReply& reply) {
  return reply.lines.empty() ? std::string_view{} : std::string_view(reply.lines.front());
}

/// The reply codes the client tells apart.
namespace reply_code {
inline constexpr std::uint16_t kDataAlreadyOpen = 125;
inline constexpr std::uint16_t kOpeningData = 150;
inline constexpr std::uint16_t kCommandOkay = 200;
inline constexpr std::uint16_t kNotImplementedSuperfluous = 202;
inline constexpr std::uint16_t kSystemStatus = 211;
inline constexpr std::uint16_t kFileStatus = 213;
inline constexpr std::uint16_t kServiceReady = 220;
inline constexpr std::uint16_t kClosingControl = 221;
inline constexpr std::uint16_t kClosingData = 226;
inline constexpr std::uint16_t kEnteringPassive = 227;
inline constexpr std::uint16_t kEnteringExtendedPassive = 229;
inline constexpr std::uint16_t kLoggedIn = 230;
inline constexpr std::uint16_t kFileActionDone = 250;
inline constexpr std::uint16_t kPathCreated = 257;
inline constexpr std::uint16_t kNeedPassword = 331;
inline constexpr std::uint16_t kNeedAccount = 332;
inline constexpr std::uint16_t kPendingFurtherInformation = 350;
inline constexpr std::uint16_t kServiceClosing = 421;
inline constexpr std::uint16_t kSyntaxError = 500;
inline constexpr std::uint16_t kNotImplemented = 502;
inline constexpr std::uint16_t kFileUnavailable = 550;
}  // namespace reply_code

constexpr bool isPositivePreliminary(int code) { return code / 100 == 1; }
/// 500 and 502: the server does not know the command (EPSV, EPRT, SIZE on some servers).
constexpr bool isUnknownCommand(int code) {
  return code == reply_code::kSyntaxError || code == reply_code::kNotImplemented;
}
constexpr bool isPositiveCompletion(int code) { return code / 100 == 2; }
constexpr bool isPositiveIntermediate(int code) { return code / 100 == 3; }

enum class ReplyProgress { NeedMore, Complete, TooLong };

/// What one read takes: a reply and a second one that came with it (150 and 226 in one
/// segment), or the first reply alone, leaving what follows for the next read (the replies
/// to commands sent together).
enum class ReplyScope { WithSecond, FirstOnly };

/// The leading decimal digits of a text (no sign, no blanks); 0 when it does not begin with a
/// digit.
std::uint16_t replyCodeValue(std::string_view text);

/// Assembles one reply (and a second reply read with it) from bytes fed in any chunks. Pure:
/// no socket. A reply is judged only when the text fed so far ends with CR LF. A second reply
/// is looked for only after the first one has ended: a continuation line "2001 was a good
/// year" inside a multi-line reply is text. NUL bytes are dropped. More than kReplyTextMax
/// bytes give TooLong; the reply code is then known even when the first line never ended.
class ReplyAssembler {
 public:
  explicit ReplyAssembler(ReplyScope scope = ReplyScope::WithSecond) : scope_(scope) {}
  /// Appends one received block (without its NUL bytes) and re-checks.
  ReplyProgress feed(std::string_view bytes);
  /// After TooLong: true when the line being received is the reply's last one (a first line
  /// "220 ..." that never ended), so its own CR LF ends the reply.
  bool inLastLine() const { return tooLong_ && phase_ == Phase::FirstLine && lastLineStarted_; }
  /// Valid once feed returned Complete.
  const FtpReply& reply() const { return reply_; }
  /// FirstOnly, once Complete: the bytes fed after the reply's last line.
  std::string_view rest() const { return std::string_view(text_).substr(scanned_); }
  /// Hands the assembled reply over; the assembler is reset.
  FtpReply takeReply();
  void reset();

 private:
  enum class Phase { FirstLine, FirstBody, AfterFirst, SecondBody, Done };
  void examine(std::string_view line);
  bool firstReplyTaken() const {
    return scope_ == ReplyScope::FirstOnly && phase_ == Phase::AfterFirst;
  }
  bool endsReply(std::string_view line, std::string_view code) const;

  ReplyScope scope_;
  std::string text_;
  std::size_t scanned_ = 0;  ///< text_ before this offset is split into lines
  Phase phase_ = Phase::FirstLine;
  std::string firstCode_;
  std::string secondCode_;
  bool tooLong_ = false;
  bool lastLineStarted_ = false;
  FtpReply reply_;
};

}  // namespace pellux
