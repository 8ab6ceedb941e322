/*
 * Maps a HashAlgorithm to its display name and digest length through one table indexed by the
 * enum's value, and renders raw digest bytes as the hex text that finished digests return.
 */
#include "platform/digest.h"

namespace pellux::platform {

namespace {

struct AlgorithmFacts {
  std::string_view name;
  std::size_t length;
};
/// In the order of HashAlgorithm.
constexpr std::array<AlgorithmFacts, kHashAlgorithms.size()> kFacts = {{
    {"CRC-32", 4},
    {"MD5", 16},
    {"SHA-1", 20},
    {"SHA-256", 32},
    {"SHA-512", 64},
}};

}  // namespace

std::string_view hashAlgorithmName(HashAlgorithm algorithm) {
  return kFacts[static_cast<std::size_t>(algorithm)].name;
}

std::size_t digestLength(HashAlgorithm algorithm) {
  return kFacts[static_cast<std::size_t>(algorithm)].length;
}

std::string hexText(const unsigned char* bytes, std::size_t length) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // The high nibble goes first, so 0x0a becomes "0a" and leading zeros are kept.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace pellux::platform
