// The Windows digests: the system's hashes and its CRC-32.
#include "platform/digest.h"

#include "portable/platform/digest_vectors.h"

namespace pellux::platform {
namespace {

TEST(WindowsDigests, KnownVectors) { digest_vectors::expectKnownDigests(); }

TEST(WindowsDigests, PiecesDigestAsTheWhole) { digest_vectors::expectPiecesDigestAsWhole(); }

TEST(WindowsDigests, TwoAtOnceKeepApart) { digest_vectors::expectDigestsKeepApart(); }

}  // namespace
}  // namespace pellux::platform
