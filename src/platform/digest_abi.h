#pragma once
// The boundary between the program and its digest module (loaded with dlopen the first time a
// transfer is verified). Plain C types only, as for the TLS module: each side carries its own
// C++ runtime. The module's one exported symbol is pellux_digest_entry.
#include <stddef.h>

extern "C" {

/// Raised whenever a struct or a function below changes shape.
inline constexpr unsigned kPelluxDigestAbiVersion = 1;
inline constexpr const char* kPelluxDigestEntryName = "pellux_digest_entry";

struct pellux_digest_state;  ///< one digest being computed

/// The algorithms, numbered as platform::HashAlgorithm.
enum pellux_digest_algorithm {
  PELLUX_DIGEST_CRC32 = 0,
  PELLUX_DIGEST_MD5 = 1,
  PELLUX_DIGEST_SHA1 = 2,
  PELLUX_DIGEST_SHA256 = 3,
  PELLUX_DIGEST_SHA512 = 4,
};

enum { PELLUX_DIGEST_MAX = 64, PELLUX_DIGEST_TEXT_MAX = 256 };

struct pellux_digest_api {
  unsigned abi_version;
  /// A new digest; NULL with the reason in `error` when the library cannot compute it.
  pellux_digest_state* (*start)(int algorithm, char* error, size_t size);
  void (*update)(pellux_digest_state* state, const void* data, size_t length);
  /// Writes the digest (a CRC-32 big-endian) and returns its length; 0 when it failed.
  size_t (*finish)(pellux_digest_state* state, unsigned char* out, size_t capacity);
  void (*free)(pellux_digest_state* state);
};

typedef const pellux_digest_api* (*pellux_digest_entry_function)(unsigned abi_version);
}
