// The digest module: OpenSSL's message digests and zlib's CRC-32, the only code that sees
// either library. Loaded at run time by the first verified transfer, so that a session that
// verifies nothing never maps them. Everything goes through the table that pellux_digest_entry
// returns (platform/digest_abi.h).
#include <openssl/err.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

#include "platform/digest_abi.h"

struct pellux_digest_state {
  pellux_digest_state() = default;
  pellux_digest_state(const pellux_digest_state&) = delete;
  pellux_digest_state& operator=(const pellux_digest_state&) = delete;
  ~pellux_digest_state() {
    // Both OpenSSL calls accept null, so a CRC-32 state, or one whose start stopped halfway, is
    // destroyed the same way.
    EVP_MD_CTX_free(context);
    EVP_MD_free(method);
  }

  EVP_MD* method = nullptr;  ///< null for CRC-32
  EVP_MD_CTX* context = nullptr;
  uLong crc = 0;
  // Set by a failed update and not reset: finish then returns 0 instead of a digest with a gap in
  // its input.
  bool failed = false;
};

namespace {

const char* openSslName(int algorithm) {
  switch (algorithm) {
    case PELLUX_DIGEST_MD5:
      return "MD5";
    case PELLUX_DIGEST_SHA1:
      return "SHA1";
    case PELLUX_DIGEST_SHA256:
      return "SHA256";
    case PELLUX_DIGEST_SHA512:
      return "SHA512";
    default:
      return nullptr;
  }
}

// Takes the oldest error in OpenSSL's queue as the reason, then empties the queue so that
// leftovers are not reported for a later failure.
void noteFailure(const char* what, char* error, size_t size) {
  char reason[PELLUX_DIGEST_TEXT_MAX] = {};
  ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
  ERR_clear_error();
  std::snprintf(error, size, "%s: %s", what, reason);
}

// The unique_ptr owns the state until release() hands it to the caller, so an early return frees
// whatever was acquired by then.
pellux_digest_state* start(int algorithm, char* error, size_t size) {
  auto state = std::make_unique<pellux_digest_state>();
  if (algorithm == PELLUX_DIGEST_CRC32) {
    state->crc = crc32_z(0, Z_NULL, 0);
    // The method stays null here, and that is how update and finish recognise a CRC-32.
    return state.release();
  }
  const char* name = openSslName(algorithm);
  if (name == nullptr) {
    std::snprintf(error, size, "unknown digest %d", algorithm);
    return nullptr;
  }
  state->method = EVP_MD_fetch(nullptr, name, nullptr);
  if (state->method == nullptr) {
    noteFailure(name, error, size);
    return nullptr;
  }
  state->context = EVP_MD_CTX_new();
  if (state->context == nullptr ||
      EVP_DigestInit_ex2(state->context, state->method, nullptr) != 1) {
    noteFailure(name, error, size);
    return nullptr;
  }
  return state.release();
}

void update(pellux_digest_state* state, const void* data, size_t length) {
  if (state->method == nullptr) {
    state->crc = crc32_z(state->crc, static_cast<const Bytef*>(data), length);
  } else if (EVP_DigestUpdate(state->context, data, length) != 1) {
    state->failed = true;
  }
}

size_t finish(pellux_digest_state* state, unsigned char* out, size_t capacity) {
  if (state->failed) return 0;
  if (state->method == nullptr) {
    if (capacity < 4) return 0;
    // Shifts of 24, 16, 8 and 0 put the most significant byte first: 0x12345678 is written as 12
    // 34 56 78.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(state->crc >> (24 - 8 * i));
    return 4;
  }
  // EVP_DigestFinal_ex is not told the buffer's size, so the room is checked beforehand. A
  // negative size from OpenSSL turns into a huge size_t and is refused too.
  if (capacity < static_cast<size_t>(EVP_MD_get_size(state->method))) return 0;
  unsigned int length = 0;
  return EVP_DigestFinal_ex(state->context, out, &length) == 1 ? length : 0;
}

// Takes back the pointer that start gave away and deletes it on return, inside the module that
// allocated it; null is harmless.
void release(pellux_digest_state* state) {
  const std::unique_ptr<pellux_digest_state> owned(state);
}

// The initialisers follow the field order of pellux_digest_api, so release fills the slot named
// free.
const pellux_digest_api kApi = {
    kPelluxDigestAbiVersion, start, update, finish, release,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const pellux_digest_api* pellux_digest_entry(
    unsigned abiVersion) {
  // A caller built for another version gets null rather than a table whose layout it would
  // misread.
  return abiVersion == kPelluxDigestAbiVersion ? &kApi : nullptr;
}
