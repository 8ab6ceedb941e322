#include "ftp/hash_reply.h"

#include <charconv>

#include "core/text.h"

namespace pellux {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::size_t kCodeLength = 3;

struct WireNames {
  std::string_view feature;  ///< in HASH's FEAT list and OPTS HASH
  std::string_view verb;     ///< the X command
};
/// In the order of HashAlgorithm.
constexpr std::array<WireNames, platform::kHashAlgorithms.size()> kWireNames = {{
    {"CRC32", "XCRC"},
    {"MD5", "XMD5"},
    {"SHA-1", "XSHA1"},
    {"SHA-256", "XSHA256"},
    {"SHA-512", "XSHA512"},
}};

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

/// The next blank-separated word of `text`, taken off its front.
std::string_view takeWord(std::string_view& text) {
  text = text.substr(std::min(text.size(), text.find_first_not_of(kBlanks)));
  const std::size_t end = std::min(text.size(), text.find_first_of(kBlanks));
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

std::optional<HashAlgorithm> algorithmNamed(std::string_view name) {
  for (const HashAlgorithm algorithm : platform::kHashAlgorithms) {
    if (equalsIgnoreCase(name, hashFeatureName(algorithm))) return algorithm;
  }
  return std::nullopt;
}

void noteHashList(HashOffers& offers, std::string_view list) {
  while (!list.empty()) {
    const std::size_t end = std::min(list.size(), list.find(';'));
    std::string_view name = trimmed(list.substr(0, end));
    list.remove_prefix(std::min(list.size(), end + 1));
    const bool current = name.ends_with('*');
    if (current) name.remove_suffix(1);
    const auto algorithm = algorithmNamed(trimmed(name));
    if (!algorithm) continue;
    offers.hash.insert(*algorithm);
    if (current) offers.hashCurrent = algorithm;
  }
}

/// A decimal number that is the whole text (no sign, no blanks).
std::optional<std::uint64_t> wholeNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// The text of a last reply line after its code and blank: "213 abc" gives "abc".
std::optional<std::string_view> afterCode(std::string_view line) {
  if (line.size() <= kCodeLength || replyCodeValue(line) < 100 || line[kCodeLength] != ' ')
    return std::nullopt;
  return line.substr(kCodeLength + 1);
}

}  // namespace

std::string_view hashFeatureName(HashAlgorithm algorithm) {
  return kWireNames[static_cast<std::size_t>(algorithm)].feature;
}

std::string_view xHashVerb(HashAlgorithm algorithm) {
  return kWireNames[static_cast<std::size_t>(algorithm)].verb;
}

void noteHashFeature(HashOffers& offers, std::string_view featureLine) {
  std::string_view rest = featureLine;
  const std::string_view keyword = takeWord(rest);
  if (equalsIgnoreCase(keyword, "HASH")) {
    noteHashList(offers, trimmed(rest));
    return;
  }
  for (const HashAlgorithm algorithm : platform::kHashAlgorithms) {
    if (equalsIgnoreCase(keyword, xHashVerb(algorithm))) offers.xcommand.insert(algorithm);
  }
}

std::optional<HashChoice> strongestHash(const HashOffers& offers) {
  for (auto it = platform::kHashAlgorithms.rbegin(); it != platform::kHashAlgorithms.rend(); ++it) {
    if (offers.hash.contains(*it)) return HashChoice{*it, HashRoute::HashCommand};
    if (offers.xcommand.contains(*it)) return HashChoice{*it, HashRoute::XCommand};
  }
  return std::nullopt;
}

std::optional<std::string> normalHashHex(std::string_view word, HashAlgorithm algorithm) {
  if (word.size() != platform::digestLength(algorithm) * 2) return std::nullopt;
  std::string hex;
  hex.reserve(word.size());
  for (const char c : word) {
    if (!isHexDigit(c)) return std::nullopt;
    hex += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  return hex;
}

std::optional<HashRangeReply> parseHashReply(std::string_view lastLine) {
  const auto text = afterCode(lastLine);
  if (!text || replyCodeValue(lastLine) != reply_code::kFileStatus) return std::nullopt;
  std::string_view rest = *text;
  const auto algorithm = algorithmNamed(takeWord(rest));
  const std::string_view range = takeWord(rest);
  const std::string_view hexWord = takeWord(rest);
  if (!algorithm) return std::nullopt;
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto start = wholeNumber(range.substr(0, dash));
  const auto end = wholeNumber(range.substr(dash + 1));
  auto hex = normalHashHex(hexWord, *algorithm);
  if (!start || !end || *start > *end || !hex) return std::nullopt;
  return HashRangeReply{*algorithm, *start, *end, std::move(*hex)};
}

bool coversWholeFile(const HashRangeReply& reply, std::uint64_t size) {
  return reply.start == 0 && (reply.end == size || (size > 0 && reply.end == size - 1));
}

std::optional<std::string> parseXHashReply(std::string_view lastLine, HashAlgorithm algorithm) {
  const auto text = afterCode(lastLine);
  if (!text) return std::nullopt;
  const std::string_view words = trimmed(*text);
  const std::size_t blank = words.find_last_of(kBlanks);
  return normalHashHex(blank == std::string_view::npos ? words : words.substr(blank + 1),
                       algorithm);
}

std::string_view closingLine(const FtpReply& reply) {
  if (reply.lines.empty()) return {};
  const std::string_view code = std::string_view(reply.lines.front()).substr(0, kCodeLength);
  for (const std::string& line : reply.lines) {
    if (line.size() > kCodeLength && line.starts_with(code) && line[kCodeLength] == ' ')
      return line;
  }
  return {};
}

ServerHash readServerHash(const FtpReply& reply, HashChoice choice, std::uint64_t size) {
  const std::uint16_t code = reply.codes[0];
  if (!reply.valid) return {};
  if (code >= 400 && code < 600) return {HashReading::Refused, {}};
  const std::string_view line = closingLine(reply);
  if (choice.route == HashRoute::XCommand) {
    if (code != reply_code::kFileStatus && code != reply_code::kFileActionDone) return {};
    auto hex = parseXHashReply(line, choice.algorithm);
    if (!hex) return {};
    return {HashReading::Read, std::move(*hex)};
  }
  auto parsed = parseHashReply(line);
  if (!parsed) return {};
  if (parsed->algorithm != choice.algorithm) return {HashReading::OtherAlgorithm, {}};
  if (!coversWholeFile(*parsed, size)) return {HashReading::PartOfFile, {}};
  return {HashReading::Read, std::move(parsed->hex)};
}

ProbeVerdict judgeProbeReply(std::uint16_t code) {
  if (isPositiveCompletion(code)) return ProbeVerdict::Offered;
  if (code == reply_code::kSyntaxError || code == reply_code::kNotImplemented)
    return ProbeVerdict::Absent;
  return ProbeVerdict::NotThisFile;
}

}  // namespace pellux
