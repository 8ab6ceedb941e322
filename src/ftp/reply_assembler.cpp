#include <charconv>
#include <string>

#include "ftp/ftp_reply.h"

namespace pellux {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kCodeLength = 3;

}  // namespace

std::uint16_t replyCodeValue(std::string_view text) {
  text = text.substr(0, kCodeLength);
  unsigned value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc{} ? static_cast<std::uint16_t>(value) : 0;
}

ReplyProgress ReplyAssembler::feed(std::string_view bytes) {
  if (tooLong_) return ReplyProgress::TooLong;
  // A NUL is dropped, not taken as the end of the block: "220 hello\0world\r\n" would lose
  // its line end otherwise.
  std::string clean(bytes);
  std::erase(clean, '\0');
  if (clean.size() > kReplyTextMax - text_.size()) {
    tooLong_ = true;
    if (phase_ == Phase::FirstLine) {
      // A first line that passes the cap before its CR LF still names its code, so the rest
      // of it can be read off instead of passing for the next reply.
      const std::string head = (text_ + clean.substr(0, kCodeLength + 1)).substr(0, 4);
      reply_.codes[0] = replyCodeValue(head);
      lastLineStarted_ = head.size() > kCodeLength && head[kCodeLength] == ' ';
    }
    return ReplyProgress::TooLong;
  }
  text_.append(clean);
  for (auto end = text_.find(kLineEnd, scanned_); end != std::string::npos && !firstReplyTaken();
       end = text_.find(kLineEnd, scanned_)) {
    const std::string_view line(text_.data() + scanned_, end - scanned_);
    reply_.lines.emplace_back(line);
    examine(line);
    scanned_ = end + kLineEnd.size();
  }
  // Judged only at a line end, so a reply cut anywhere reads the same once it is whole.
  if (!firstReplyTaken() && scanned_ != text_.size()) return ReplyProgress::NeedMore;
  if (phase_ != Phase::AfterFirst && phase_ != Phase::Done) return ReplyProgress::NeedMore;
  reply_.valid = true;
  return ReplyProgress::Complete;
}

bool ReplyAssembler::endsReply(std::string_view line, std::string_view code) const {
  return code.size() == kCodeLength && line.size() > kCodeLength && line.starts_with(code) &&
         line[kCodeLength] == ' ';
}

void ReplyAssembler::examine(std::string_view line) {
  switch (phase_) {
    case Phase::FirstLine:
      firstCode_ = line.substr(0, kCodeLength);
      reply_.codes[0] = replyCodeValue(firstCode_);
      phase_ = endsReply(line, firstCode_) ? Phase::AfterFirst : Phase::FirstBody;
      break;
    case Phase::FirstBody:
      if (endsReply(line, firstCode_)) phase_ = Phase::AfterFirst;
      break;
    case Phase::AfterFirst: {
      // Some servers send 150 and 226 in one segment.
      const std::string_view code = line.substr(0, kCodeLength);
      const std::uint16_t value = replyCodeValue(code);
      if (code == firstCode_ || value == 0) break;
      reply_.codes[1] = value;
      secondCode_ = code;
      phase_ = endsReply(line, code) ? Phase::Done : Phase::SecondBody;
      break;
    }
    case Phase::SecondBody:
      if (endsReply(line, secondCode_)) phase_ = Phase::Done;
      break;
    case Phase::Done:
      break;
  }
  reply_.codeCount = phase_ == Phase::AfterFirst                            ? 1
                     : phase_ == Phase::SecondBody || phase_ == Phase::Done ? 2
                                                                            : 0;
}

FtpReply ReplyAssembler::takeReply() {
  FtpReply taken = std::move(reply_);
  reset();
  return taken;
}

void ReplyAssembler::reset() {
  text_.clear();
  scanned_ = 0;
  phase_ = Phase::FirstLine;
  firstCode_.clear();
  secondCode_.clear();
  tooLong_ = false;
  lastLineStarted_ = false;
  reply_ = FtpReply{};
}

}  // namespace pellux
