#pragma once
// The known digests every build's digests are checked against, whole and fed in pieces. Each
// build with digests runs them from its own test program (the Linux one beside the module).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/digest.h"

namespace pellux::platform::digest_vectors {

struct Vector {
  HashAlgorithm algorithm;
  std::string_view empty, abc, millionA, ramp;
};

/// 300 bytes: 0, 1, ..., 255, 0, ..., 43 (NUL and bytes above 127 included).
inline std::string ramp() {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i % 256);
  return bytes;
}

inline const std::vector<Vector>& vectors() {
  static const std::vector<Vector> table = {
      {HashAlgorithm::Crc32, "00000000", "352441c2", "dc25bfbc", "3abcfcee"},
      {HashAlgorithm::Md5, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72",
       "7707d6ae4e027c70eea2a935c2296f21", "17b3839204f7b81a93eb2718b1379e6f"},
      {HashAlgorithm::Sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "a9993e364706816aba3e25717850c26c9cd0d89d", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "bf77ecf143ceb21f1676c34b8d89c8bb3c43cc4e"},
      {HashAlgorithm::Sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "7728ae2f2c36e2aaafbe79ca14c87ae2f89e7c88c4390ecbbf82dce88706958d"},
      {HashAlgorithm::Sha512,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
       "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b",
       "f1dca2eb677b303265b0b9baff0e061202818f35c1470a69bbaa9bb66025e948"
       "d90e565e69642506c6213aef3cf9e929357a59da263deb34d1236dbdcda279b3"},
  };
  return table;
}

/// The digest of `pieces` fed one after the other.
inline std::string digestOf(HashAlgorithm algorithm, const std::vector<std::string_view>& pieces) {
  std::string error;
  const auto digest = makeDigest(algorithm, error);
  EXPECT_NE(digest, nullptr) << error;
  if (digest == nullptr) return "";
  for (const std::string_view piece : pieces) digest->update(piece.data(), piece.size());
  return digest->finishHex().value_or("(failed)");
}

inline void expectKnownDigests() {
  const std::string millionA(1000000, 'a');
  for (const Vector& vector : vectors()) {
    SCOPED_TRACE(std::string(hashAlgorithmName(vector.algorithm)));
    EXPECT_EQ(digestOf(vector.algorithm, {}), vector.empty);
    EXPECT_EQ(digestOf(vector.algorithm, {""}), vector.empty);
    EXPECT_EQ(digestOf(vector.algorithm, {"abc"}), vector.abc);
    EXPECT_EQ(digestOf(vector.algorithm, {millionA}), vector.millionA);
    EXPECT_EQ(digestOf(vector.algorithm, {ramp()}), vector.ramp);
  }
}

/// The ramp split at every position, and a million 'a' fed in uneven pieces, digest as whole.
inline void expectPiecesDigestAsWhole() {
  const std::string bytes = ramp();
  const std::string_view all(bytes);
  const std::string millionA(1000000, 'a');
  const std::string_view a(millionA);
  for (const Vector& vector : vectors()) {
    SCOPED_TRACE(std::string(hashAlgorithmName(vector.algorithm)));
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      ASSERT_EQ(digestOf(vector.algorithm, {all.substr(0, cut), all.substr(cut)}), vector.ramp);
    }
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0, size = 1; at < a.size(); at += size, size = size * 3 + 1) {
      pieces.push_back(a.substr(at, size));
    }
    EXPECT_EQ(digestOf(vector.algorithm, pieces), vector.millionA);
  }
}

/// Two digests at once keep apart.
inline void expectDigestsKeepApart() {
  for (const Vector& vector : vectors()) {
    SCOPED_TRACE(std::string(hashAlgorithmName(vector.algorithm)));
    std::string error;
    const auto first = makeDigest(vector.algorithm, error);
    const auto second = makeDigest(vector.algorithm, error);
    ASSERT_NE(first, nullptr) << error;
    ASSERT_NE(second, nullptr) << error;
    first->update("a", 1);
    second->update("", 0);
    first->update("bc", 2);
    EXPECT_EQ(second->finishHex(), std::string(vector.empty));
    EXPECT_EQ(first->finishHex(), std::string(vector.abc));
  }
}

}  // namespace pellux::platform::digest_vectors
