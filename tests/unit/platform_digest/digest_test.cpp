// The Linux digests, from the module beside this test program as beside the program.
#include "platform/digest.h"

#include <fstream>
#include <sstream>

#include "portable/platform/digest_vectors.h"

namespace pellux::platform {
namespace {

std::string mappedFiles() {
  std::ifstream maps("/proc/self/maps");
  std::ostringstream text;
  text << maps.rdbuf();
  return text.str();
}

TEST(Digests, KnownVectors) { digest_vectors::expectKnownDigests(); }

TEST(Digests, PiecesDigestAsTheWhole) { digest_vectors::expectPiecesDigestAsWhole(); }

TEST(Digests, TwoAtOnceKeepApart) { digest_vectors::expectDigestsKeepApart(); }

// Each test runs in a process of its own, so this one sees the process before any digest.
TEST(Digests, TheModuleAndItsLibrariesAreMappedOnlyOnceADigestIsAskedFor) {
  for (const char* library : {"pellux_digest.so", "libcrypto.so", "libz.so"}) {
    EXPECT_EQ(mappedFiles().find(library), std::string::npos) << library;
  }
  std::string error;
  const auto digest = makeDigest(HashAlgorithm::Sha256, error);
  ASSERT_NE(digest, nullptr) << error;
  for (const char* library : {"pellux_digest.so", "libcrypto.so", "libz.so"}) {
    EXPECT_NE(mappedFiles().find(library), std::string::npos) << library;
  }
}

}  // namespace
}  // namespace pellux::platform
