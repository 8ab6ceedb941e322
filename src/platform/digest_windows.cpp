// Digests on Windows: the system's hashes (CNG) and the CRC-32 of its run-time library.
#include <windows.h>
// windows.h first: bcrypt.h uses its types.
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/digest.h"

// ntdll's CRC-32, the one zlib computes; exported since Windows XP, declared in no header.
extern "C" DWORD WINAPI RtlComputeCrc32(DWORD initial, const BYTE* data, INT length);

namespace pellux::platform {
namespace {

// An NTSTATUS is negative for warnings and errors; zero and positive values are success or
// information.
bool succeeded(NTSTATUS status) { return status >= 0; }

class Crc32Digest : public Digest {
 public:
  void update(const char* data, std::size_t length) override {
    while (length > 0) {
      // The system call takes its length as an INT, so larger input is split. 3221225472 bytes go
      // as 2147483647 and then 1073741825, and passing crc_ back in makes the result the same as
      // for one run.
      const std::size_t piece = std::min<std::size_t>(length, INT_MAX);
      crc_ = RtlComputeCrc32(crc_, reinterpret_cast<const BYTE*>(data), static_cast<INT>(piece));
      data += piece;
      length -= piece;
    }
  }
  std::optional<std::string> finishHex() override {
    // Most significant byte first, to match the text the Linux build produces: 0x12345678 becomes
    // "12345678".
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(crc_ >> 24), static_cast<unsigned char>(crc_ >> 16),
        static_cast<unsigned char>(crc_ >> 8), static_cast<unsigned char>(crc_)};
    return hexText(bytes, sizeof bytes);
  }

 private:
  DWORD crc_ = 0;
};

class CngDigest : public Digest {
 public:
  CngDigest() = default;
  CngDigest(const CngDigest&) = delete;
  CngDigest& operator=(const CngDigest&) = delete;
  // The hash is destroyed while its provider is still open and before object_, whose memory it
  // uses, is released as a member. The null checks cover an open that stopped partway.
  ~CngDigest() override {
    if (hash_ != nullptr) ::BCryptDestroyHash(hash_);
    if (provider_ != nullptr) ::BCryptCloseAlgorithmProvider(provider_, 0);
  }

  /// False when the system cannot compute the algorithm.
  bool open(LPCWSTR algorithm, std::size_t length) {
    // Kept for finishHex, because BCryptFinishHash wants an output buffer of exactly the digest's
    // length.
    length_ = length;
    if (!succeeded(::BCryptOpenAlgorithmProvider(&provider_, algorithm, nullptr, 0))) return false;
    // Windows 7 wants the hash object's memory from the caller.
    DWORD objectLength = 0;
    ULONG written = 0;
    if (!succeeded(::BCryptGetProperty(provider_, BCRYPT_OBJECT_LENGTH,
                                       reinterpret_cast<PUCHAR>(&objectLength), sizeof objectLength,
                                       &written, 0)))
      return false;
    // Sized once, before the hash is created in it. CNG works in this memory until the hash is
    // destroyed, so it must not be resized or moved while hash_ exists.
    object_.resize(objectLength);
    return succeeded(::BCryptCreateHash(provider_, &hash_, object_.data(),
                                        static_cast<ULONG>(object_.size()), nullptr, 0, 0));
  }

  void update(const char* data, std::size_t length) override {
    while (length > 0 && !failed_) {
      // CNG takes a ULONG length, which is 32 bits on Windows even where size_t has 64, so input
      // beyond 4294967295 bytes is fed in several calls.
      const std::size_t piece = std::min<std::size_t>(length, ULONG_MAX);
      // The cast only satisfies the API's non-const parameter; the input is not modified. A
      // failure ends the loop, turns later updates into no-ops and makes finishHex return
      // std::nullopt.
      failed_ = !succeeded(::BCryptHashData(
          hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), static_cast<ULONG>(piece), 0));
      data += piece;
      length -= piece;
    }
  }
  std::optional<std::string> finishHex() override {
    std::vector<unsigned char> digest(length_);
    if (failed_ ||
        !succeeded(::BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0)))
      return std::nullopt;
    return hexText(digest.data(), digest.size());
  }

 private:
  BCRYPT_ALG_HANDLE provider_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  std::vector<UCHAR> object_;
  std::size_t length_ = 0;
  bool failed_ = false;
};

// Null stands for CRC-32, which makeDigest handles before it calls this, so open does not receive
// it from there.
LPCWSTR cngName(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::Md5:
      return BCRYPT_MD5_ALGORITHM;
    case HashAlgorithm::Sha1:
      return BCRYPT_SHA1_ALGORITHM;
    case HashAlgorithm::Sha256:
      return BCRYPT_SHA256_ALGORITHM;
    case HashAlgorithm::Sha512:
      return BCRYPT_SHA512_ALGORITHM;
    case HashAlgorithm::Crc32:
      break;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Digest> makeDigest(HashAlgorithm algorithm, std::string& error) {
  if (algorithm == HashAlgorithm::Crc32) return std::make_unique<Crc32Digest>();
  auto digest = std::make_unique<CngDigest>();
  // On failure the unique_ptr destroys the partly opened digest, closing whatever handles it had
  // obtained.
  if (!digest->open(cngName(algorithm), digestLength(algorithm))) {
    error = "Cannot compute " + std::string(hashAlgorithmName(algorithm)) +
            ": the system does not offer it.";
    return nullptr;
  }
  return digest;
}

}  // namespace pellux::platform
