#pragma once
// The verify switch: each binary transfer compared with the hash the server computes of its
// copy. The client digests the bytes as they move and asks for the hash; this room decides
// what to ask, compares, and tells the user.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exec/session.h"

namespace pellux {

/// The digest the coming transfer is to make: with the switch on, in binary type, when the
/// server offers a hash (the strongest of what it offers). A server that offers none is named
/// once per run, on the console and in the log.
std::optional<TransferDigest> plannedDigest(Session& session);

enum class VerifyResult {
  Verified,
  NotVerified,  ///< the transfer stands; why it was not checked was said
  Mismatch,     ///< the transfer failed: HashMismatch recorded and said
  Failed,       ///< the hash never came: the client's failure, said
};

/// After a transfer that succeeded: the server's hash of `remote` against the digest, said on
/// the console and in the log. `local` is where the bytes are on this side.
VerifyResult verifyTransfer(Session& session, const TransferDigest& digest,
                            const std::string& remote, const std::string& local, bool download);

/// The report's word for a transfer's verification: the algorithm's name, or "none".
std::string_view verificationName(VerifyResult result, const std::optional<TransferDigest>& digest);

}  // namespace pellux
