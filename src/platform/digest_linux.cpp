// Digests on Linux: the digest module (OpenSSL and zlib), loaded the first time one is asked for.
#include <string>

#include "platform/digest.h"
#include "platform/digest_abi.h"
#include "platform/shared/module_loader.h"

namespace pellux::platform {
namespace {

const pellux_digest_api* digestModule(std::string& error) {
  return moduleTable<pellux_digest_api>("pellux_digest.so", kPelluxDigestEntryName, "digest",
                                        kPelluxDigestAbiVersion, error);
}

// Owns the state that start returned. Copying is disabled because two owners would free the same
// state twice.
class ModuleDigest : public Digest {
 public:
  ModuleDigest(const pellux_digest_api& api, pellux_digest_state* state)
      : api_(api), state_(state) {}
  ModuleDigest(const ModuleDigest&) = delete;
  ModuleDigest& operator=(const ModuleDigest&) = delete;
  // The state goes back through the table because the module allocated it with its own C++
  // runtime; a delete here would mix the two.
  ~ModuleDigest() override { api_.free(state_); }

  void update(const char* data, std::size_t length) override { api_.update(state_, data, length); }
  std::optional<std::string> finishHex() override {
    unsigned char digest[PELLUX_DIGEST_MAX] = {};
    // The buffer holds 64 bytes, enough for SHA-512, the longest digest. A SHA-256 fills 32 of
    // them and yields 64 hex digits.
    const std::size_t length = api_.finish(state_, digest, sizeof digest);
    if (length == 0) return std::nullopt;
    return hexText(digest, length);
  }

 private:
  const pellux_digest_api& api_;
  pellux_digest_state* state_;
};

}  // namespace

std::unique_ptr<Digest> makeDigest(HashAlgorithm algorithm, std::string& error) {
  const pellux_digest_api* api = digestModule(error);
  if (api == nullptr) return nullptr;
  char reason[PELLUX_DIGEST_TEXT_MAX] = {};
  // The cast relies on both enums having the same numbering, for example SHA-256 as 3. The reason
  // comes back in a plain char array, since no std::string may cross the module boundary.
  pellux_digest_state* state = api->start(static_cast<int>(algorithm), reason, sizeof reason);
  if (state == nullptr) {
    error = "Cannot compute " + std::string(hashAlgorithmName(algorithm)) + ": " + reason + ".";
    return nullptr;
  }
  return std::make_unique<ModuleDigest>(*api, state);
}

}  // namespace pellux::platform
