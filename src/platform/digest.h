#pragma once
// Digests of the bytes a transfer moves, computed while they flow, to compare with the hash the
// server reports. Each build has its own source: the Linux build a module loaded the first time
// a digest is asked for (so a session that verifies nothing never maps the library behind it),
// the Windows build the system's hashes, the OS/2 build none.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pellux::platform {

/// The hashes a server may offer, weakest first: the order the strongest is chosen by.
enum class HashAlgorithm : std::uint8_t { Crc32, Md5, Sha1, Sha256, Sha512 };

inline constexpr std::array<HashAlgorithm, 5> kHashAlgorithms = {
    HashAlgorithm::Crc32, HashAlgorithm::Md5, HashAlgorithm::Sha1, HashAlgorithm::Sha256,
    HashAlgorithm::Sha512};

/// The name users read: "CRC-32", "MD5", "SHA-1", "SHA-256", "SHA-512".
std::string_view hashAlgorithmName(HashAlgorithm algorithm);
/// The digest's length in bytes (4 for CRC-32, 64 for SHA-512).
std::size_t digestLength(HashAlgorithm algorithm);

/// Lower-case hex of bytes.
std::string hexText(const unsigned char* bytes, std::size_t length);

/// A digest being computed: fed in pieces of any size, read once at the end.
class Digest {
 public:
  virtual ~Digest() = default;
  virtual void update(const char* data, std::size_t length) = 0;
  /// The digest of everything fed, as lower-case hex (digestLength(algorithm) * 2 digits; a
  /// CRC-32 as its value written big-endian); std::nullopt when the library failed to compute
  /// it. Ends the digest: nothing may be fed after it.
  virtual std::optional<std::string> finishHex() = 0;
};

/// A new digest, or nullptr with the reason in `error` when this build or this installation
/// cannot compute it ("Verification is not available in this build." where there is none).
std::unique_ptr<Digest> makeDigest(HashAlgorithm algorithm, std::string& error);

}  // namespace pellux::platform
