// The reply reader fed a byte stream in arbitrary chunks. Its verdict after every chunk must
// be what a whole-text reading of the bytes fed so far gives: where a reply is cut must not
// matter. The steering bytes at the front choose the chunk sizes and, with a first byte 0xFF,
// stretch the stream to the accumulation limit.
#include <algorithm>
#include <vector>

#include "ftp/ftp_reply.h"
#include "fuzz_support.h"

namespace {

using pellux::FtpReply;
using pellux::ReplyProgress;
using pellux::fuzz::check;

struct Verdict {
  ReplyProgress progress = ReplyProgress::NeedMore;
  FtpReply reply;
};

std::uint16_t codeOf(std::string_view line) {
  std::uint16_t value = 0;
  for (const char c : line.substr(0, 3)) {
    if (c < '0' || c > '9') break;
    value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
  }
  return value;
}

bool endsWith(std::string_view line, std::string_view code) {
  return code.size() == 3 && line.size() > 3 && line.substr(0, 3) == code && line[3] == ' ';
}

/// The reading of a whole text, straight from the rules: the first reply ends at a line
/// "ccc "; a later line with another non-zero code opens a second reply, ended the same way.
Verdict judgeWhole(std::string_view text) {
  Verdict verdict;
  if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") return verdict;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.emplace_back(text.substr(at, end - at));
    at = end + 2;
  }
  const std::string_view first = std::string_view(lines[0]).substr(0, 3);
  std::size_t i = 0;
  while (i < lines.size() && !endsWith(lines[i], first)) ++i;
  if (i == lines.size()) return verdict;
  std::size_t j = i + 1;
  while (j < lines.size() &&
         (std::string_view(lines[j]).substr(0, 3) == first || codeOf(lines[j]) == 0)) {
    ++j;
  }
  FtpReply& reply = verdict.reply;
  reply.codes[0] = codeOf(first);
  reply.codeCount = 1;
  if (j < lines.size()) {
    const std::string_view second = std::string_view(lines[j]).substr(0, 3);
    std::size_t k = j;
    while (k < lines.size() && !endsWith(lines[k], second)) ++k;
    if (k == lines.size()) return verdict;
    reply.codes[1] = codeOf(second);
    reply.codeCount = 2;
  }
  reply.lines = std::move(lines);
  reply.valid = true;
  verdict.progress = ReplyProgress::Complete;
  return verdict;
}

bool sameReply(const FtpReply& a, const FtpReply& b) {
  return a.lines == b.lines && a.codes == b.codes && a.codeCount == b.codeCount &&
         a.valid == b.valid;
}

std::vector<std::size_t> chunkSizes(pellux::fuzz::InputBytes& input, bool large) {
  const std::size_t count = input.byte() % 16;
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t size = input.word();
    // Tiny chunks of a stream past the limit would only measure the rescan of a long line.
    if (large) size += 4096;
    sizes.push_back(size);
  }
  if (std::all_of(sizes.begin(), sizes.end(), [](std::size_t s) { return s == 0; })) {
    sizes.assign(1, large ? 4096 : 1);
  }
  return sizes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pellux::fuzz::InputBytes input(data, size);
  // Rare on purpose: a stream past the limit costs a thousand ordinary runs.
  const bool large = input.byte() == 0xFF && size >= 32;
  const std::vector<std::size_t> sizes = chunkSizes(input, large);
  const int offset = large ? input.byte() % 64 - 32 : 0;
  std::string stream(input.rest());
  if (large) {
    // The payload, one line of filler and the payload again: the text ends within 32 bytes
    // of the limit on either side.
    const std::size_t payload = 2 * stream.size();
    const std::size_t filler =
        payload + 32 > pellux::kReplyTextMax ? 0 : pellux::kReplyTextMax - payload + offset;
    stream = stream + std::string(filler, 'x') + stream;
  }

  pellux::ReplyAssembler assembler;
  std::string fed;  // what the assembler keeps of the current reply: each chunk without NULs
  std::size_t at = 0;
  for (std::size_t n = 0; at < stream.size() || n == 0; ++n) {
    const std::string_view chunk = std::string_view(stream).substr(at, sizes[n % sizes.size()]);
    at += chunk.size();
    const ReplyProgress progress = assembler.feed(chunk);
    std::string kept(chunk);
    std::erase(kept, '\0');
    if (fed.size() + kept.size() > pellux::kReplyTextMax) {
      check(progress == ReplyProgress::TooLong, "past the limit the reader says TooLong");
      // A first line that never ended still names its code, so its rest can be read off.
      if (fed.find("\r\n") == std::string::npos) {
        const std::string head = (fed + kept).substr(0, 4);
        check(assembler.reply().codes[0] == pellux::replyCodeValue(head),
              "an over-long first line keeps its code");
        check(assembler.inLastLine() == (head.size() == 4 && head[3] == ' '),
              "an over-long one-line reply ends at its own line end");
      }
      check(assembler.feed("\r\n") == ReplyProgress::TooLong, "TooLong stays");
      assembler.reset();
      fed.clear();
      continue;
    }
    fed += kept;
    // Judged only at a line end: elsewhere the verdict is NeedMore without reading it all.
    const Verdict expected = fed.ends_with("\r\n") ? judgeWhole(fed) : Verdict{};
    check(progress == expected.progress, "the verdict is that of the whole text");
    if (progress != ReplyProgress::Complete) continue;
    check(sameReply(assembler.reply(), expected.reply), "the reply is that of the whole text");
    const FtpReply taken = assembler.takeReply();
    check(sameReply(taken, expected.reply), "takeReply hands over the reply");
    check(!assembler.reply().valid && assembler.reply().lines.empty(), "takeReply resets");
    fed.clear();
  }
  return 0;
}
