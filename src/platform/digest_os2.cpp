// The OS/2 build has no digests: its transfers are never verified.
#include "platform/digest.h"

namespace pellux::platform {

std::unique_ptr<Digest> makeDigest(HashAlgorithm, std::string& error) {
  error = "Verification is not available in this build.";
  return nullptr;
}

}  // namespace pellux::platform
