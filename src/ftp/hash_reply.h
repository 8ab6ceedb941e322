#pragma once
// What a server offers to hash a file with, which of it to use, and what its hash replies say.
// Pure: no socket, no console. Two routes ask for a file's hash: HASH, whose algorithm FEAT
// lists and OPTS HASH chooses, and the older one-algorithm commands XCRC, XMD5, XSHA1, XSHA256
// and XSHA512.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ftp/ftp_reply.h"
#include "platform/digest.h"

namespace pellux {

using platform::HashAlgorithm;

enum class HashRoute { HashCommand, XCommand };

/// A set of algorithms.
class HashAlgorithmSet {
 public:
  constexpr HashAlgorithmSet() = default;
  constexpr void insert(HashAlgorithm algorithm) { bits_ |= bit(algorithm); }
  constexpr bool contains(HashAlgorithm algorithm) const { return (bits_ & bit(algorithm)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  friend constexpr bool operator==(HashAlgorithmSet, HashAlgorithmSet) = default;

 private:
  static constexpr unsigned bit(HashAlgorithm algorithm) {
    return 1u << static_cast<unsigned>(algorithm);
  }
  unsigned bits_ = 0;
};

/// What a server offers by either route, from its FEAT lines or found by probing.
struct HashOffers {
  HashAlgorithmSet hash;      ///< what HASH computes
  HashAlgorithmSet xcommand;  ///< which X commands it answers
  /// The algorithm HASH uses until OPTS HASH chooses another (the one FEAT marks with '*').
  std::optional<HashAlgorithm> hashCurrent;
  bool any() const { return !hash.empty() || !xcommand.empty(); }
  bool operator==(const HashOffers&) const = default;
};

/// Adds what one FEAT feature line offers ("HASH CRC32;MD5;SHA-1*;SHA-256;SHA-512;", "XSHA256";
/// the blank FEAT puts before a feature is allowed). Keywords and algorithm names are read
/// without regard to letter case; a name this program does not know is passed over. Any other
/// line changes nothing.
void noteHashFeature(HashOffers& offers, std::string_view featureLine);

struct HashChoice {
  HashAlgorithm algorithm;
  HashRoute route;
  friend bool operator==(const HashChoice&, const HashChoice&) = default;
};

/// The strongest algorithm offered by either route; HASH when both routes offer it.
std::optional<HashChoice> strongestHash(const HashOffers& offers);

/// The algorithm's name in HASH's FEAT list and in OPTS HASH: "CRC32", "MD5", "SHA-1", ...
std::string_view hashFeatureName(HashAlgorithm algorithm);
/// The X command that asks for the algorithm's hash: "XCRC", "XMD5", "XSHA1", ...
std::string_view xHashVerb(HashAlgorithm algorithm);

/// A hex hash as `algorithm` writes it: exactly its digest's length in hex digits, either case
/// (a CRC-32 too: eight digits). Lower case; std::nullopt for anything else.
std::optional<std::string> normalHashHex(std::string_view word, HashAlgorithm algorithm);

/// The last line of a 213 HASH reply, "213 SHA-256 0-1233 <hex> <name>": the algorithm, the
/// byte range as the server wrote it and the hex (normalised).
struct HashRangeReply {
  HashAlgorithm algorithm;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string hex;
};
std::optional<HashRangeReply> parseHashReply(std::string_view lastLine);

/// Whether the range is the whole of a file of `size` bytes: from 0 to the size or to the size
/// minus one (servers write the end either way). Anything else hashed part of it.
bool coversWholeFile(const HashRangeReply& reply, std::uint64_t size);

/// The hex of an X command's reply line: its last word (213 or 250 replies, "250 <hex>",
/// "213 <name> <hex>"), normalised; std::nullopt when that word is no such hex.
std::optional<std::string> parseXHashReply(std::string_view lastLine, HashAlgorithm algorithm);

/// The line that ends the first reply of `reply` (the one with the reply's code and a blank);
/// empty when there is none.
std::string_view closingLine(const FtpReply& reply);

/// What the server's answer to a hash command says about a file.
enum class HashReading {
  Read,            ///< `hex` holds the whole file's hash
  Refused,         ///< a 4xx or 5xx reply
  Unreadable,      ///< no reply that could be read as the command's
  OtherAlgorithm,  ///< HASH answered with another algorithm than asked for
  PartOfFile,      ///< HASH hashed a range other than the whole file
};
struct ServerHash {
  HashReading reading = HashReading::Unreadable;
  std::string hex;
};
/// The reply to HASH or the X command of `choice`, for a file of `size` bytes.
ServerHash readServerHash(const FtpReply& reply, HashChoice choice, std::uint64_t size);

/// What a probe of an X command on a server whose FEAT names no hash learns from the reply code.
enum class ProbeVerdict {
  Offered,      ///< 2xx: the command works (and its reply holds the file's hash)
  Absent,       ///< 500 or 502: not there, for the rest of the run
  NotThisFile,  ///< any other reply: there, but this file is not verified
};
ProbeVerdict judgeProbeReply(std::uint16_t code);

}  // namespace pellux
