// The readers of hash replies and of the hash lines of FEAT. Any input, as a reply assembled
// from its bytes and as single lines: a hash that is read is the algorithm's length in lower-case
// hex and stands in the reply, a HASH range starts before it ends, a choice is the strongest
// offered. A HASH reply built from the input's numbers and hex gives exactly those back.
#include <algorithm>
#include <string>

#include "core/text.h"
#include "ftp/hash_reply.h"
#include "fuzz_support.h"

namespace {

using pellux::HashAlgorithm;
using pellux::fuzz::check;

// Folds only ASCII A to Z by adding 32 ('A' 65 becomes 'a' 97), so the result does not depend on
// the locale and every other byte, including those above 127, stays as it is.
std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return result;
}

// The digest length counts bytes and each byte takes two hex digits, so a 16-byte digest needs
// exactly 32. Upper-case digits fail here, which is why callers search for the hex in a lowered
// copy of the text.
bool isNormalHex(const std::string& hex, HashAlgorithm algorithm) {
  return hex.size() == pellux::platform::digestLength(algorithm) * 2 &&
         std::all_of(hex.begin(), hex.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void checkLine(std::string_view line) {
  const std::string lowered = lower(line);
  if (const auto reply = pellux::parseHashReply(line)) {
    check(reply->start <= reply->end, "a range starts before it ends");
    check(isNormalHex(reply->hex, reply->algorithm), "a HASH reply's hex fits its algorithm");
    check(lowered.find(reply->hex) != std::string::npos, "the hex stands in the line");
  }
  // The X reply parser is told which algorithm to expect, so one line is tried against each of
  // them.
  for (const HashAlgorithm algorithm : pellux::platform::kHashAlgorithms) {
    if (const auto hex = pellux::parseXHashReply(line, algorithm)) {
      check(isNormalHex(*hex, algorithm), "an X reply's hex fits its algorithm");
      // The hex may end the line or be followed by a blank or tab.
      check(lowered.ends_with(*hex) || lowered.find(*hex + " ") != std::string::npos ||
                lowered.find(*hex + "\t") != std::string::npos,
            "the hex is the line's last word");
    }
  }

  // The offers start empty for each line, so the choice below depends on this line alone.
  pellux::HashOffers offers;
  pellux::noteHashFeature(offers, line);
  const auto choice = pellux::strongestHash(offers);
  check(choice.has_value() == offers.any(), "something offered is chosen");
  if (offers.hashCurrent) check(offers.hash.contains(*offers.hashCurrent), "the current is listed");
  if (!choice) return;
  const bool viaHash = choice->route == pellux::HashRoute::HashCommand;
  check((viaHash ? offers.hash : offers.xcommand).contains(choice->algorithm),
        "the choice is offered by its route");
  if (!viaHash) check(!offers.hash.contains(choice->algorithm), "HASH wins a tie");
  // Relies on HashAlgorithm values ascending with strength: whatever compares greater than the
  // choice must be missing from both routes.
  for (const HashAlgorithm stronger : pellux::platform::kHashAlgorithms) {
    if (stronger <= choice->algorithm) continue;
    check(!offers.hash.contains(stronger) && !offers.xcommand.contains(stronger),
          "nothing stronger is offered");
  }
}

// Feeds the whole input in one call and goes on only if that completes a reply. The reply is then
// read for every pairing of algorithm and route, whatever it really holds.
void checkAssembled(std::string_view bytes) {
  pellux::ReplyAssembler assembler(pellux::ReplyScope::FirstOnly);
  if (assembler.feed(bytes) != pellux::ReplyProgress::Complete) return;
  const pellux::FtpReply& reply = assembler.reply();
  const std::string_view closing = pellux::closingLine(reply);
  for (const HashAlgorithm algorithm : pellux::platform::kHashAlgorithms) {
    for (const auto route : {pellux::HashRoute::HashCommand, pellux::HashRoute::XCommand}) {
      const auto hash = pellux::readServerHash(reply, {algorithm, route}, 1000);
      if (hash.reading != pellux::HashReading::Read) {
        check(hash.hex.empty(), "only a hash that was read has a value");
        continue;
      }
      check(isNormalHex(hash.hex, algorithm), "a hash read fits the algorithm asked for");
      check(lower(closing).find(hash.hex) != std::string::npos, "the hash is in the closing line");
    }
  }
}

// The order of the reads from the input fixes what each byte means, so changing it gives saved
// inputs another meaning.
void checkBuilt(pellux::fuzz::InputBytes input) {
  const auto algorithm = pellux::platform::kHashAlgorithms[input.byte() % 5];
  const std::uint64_t size = input.quad();
  // Size 0 has no last byte, and size - 1 would wrap to the largest 64-bit value. For size 10 the
  // line says "0-9" if inclusive and "0-10" if not.
  const bool inclusive = (input.byte() & 1) != 0 && size > 0;
  const std::uint64_t end = inclusive ? size - 1 : size;
  std::string hex;
  const std::size_t digits = pellux::platform::digestLength(algorithm) * 2;
  // Indexes 0 to 15 give digits and upper-case letters, 16 to 21 the lower-case ones, so the
  // parser meets mixed case and must fold it.
  for (std::size_t i = 0; i < digits; ++i) hex += "0123456789ABCDEFabcdef"[input.byte() % 22];
  // A CR or LF in the name would break the single line being built; blanks and hex digits may
  // stay.
  const std::string name = pellux::fuzz::without(input.rest(), "\r\n");
  const std::string line = "213 " + std::string(pellux::hashFeatureName(algorithm)) + " 0-" +
                           pellux::decimal(end) + " " + hex + " " + name;
  const auto reply = pellux::parseHashReply(line);
  check(reply.has_value(), "a well-formed HASH reply is read");
  check(reply->algorithm == algorithm && reply->start == 0 && reply->end == end &&
            reply->hex == lower(hex),
        "a HASH reply gives its algorithm, range and hex");
  check(pellux::coversWholeFile(*reply, size), "0 to the size or the size minus one is whole");
  // Two bytes, not one: with size 10 and end 10, a file of 11 bytes would be covered by reading
  // 0-10 as inclusive.
  check(!pellux::coversWholeFile(*reply, size + 2), "a file two bytes longer is not covered");
  const auto x = pellux::parseXHashReply("250 " + hex, algorithm);
  check(x && *x == lower(hex), "an X reply gives its hex");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkAssembled(text);
  std::string_view rest = text;
  while (!rest.empty()) {
    // Without a CR LF, find gives npos and the minimum takes all that is left. A lone CR or LF
    // stays inside the line.
    const std::size_t end = std::min(rest.size(), rest.find("\r\n"));
    checkLine(rest.substr(0, end));
    // The clamp matters for a last line without CR LF, where end + 2 would go past the end.
    rest.remove_prefix(std::min(rest.size(), end + 2));
  }
  checkBuilt(pellux::fuzz::InputBytes(data, size));
  return 0;
}
