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

/// The digests the coming transfer is to make: with the switch on, in binary type, of the
/// strongest hash the server offers, or of each algorithm while the X commands of a server whose
/// FEAT names none are still to be tried. A server found to offer none is named once per run,
/// on the console and in the log.
std::optional<TransferDigest> plannedDigest(Session& session);

enum class VerifyResult {
  Verified,
  NotVerified,  ///< the transfer stands; why it was not checked was said
  Mismatch,     ///< the transfer failed: HashMismatch recorded and said
  Failed,       ///< the hash never came: the client's failure, said
};

struct Verification {
  VerifyResult result;
  std::string_view name;  ///< the report's word: the algorithm that verified it, or "none"
};

/// After a transfer that succeeded: the server's hash of `remote` against the digest, said on
/// the console and in the log. `local` is where the bytes are on this side. The first transfer
/// on a server whose FEAT names no hash tries the X commands, strongest first, up to the first
/// that answers 2xx; 500 and 502 mean absent for the rest of the run, any other reply present
/// but this file not verified.
Verification verifyTransfer(Session& session, const TransferDigest& digest,
                            const std::string& remote, const std::string& local, bool download);

}  // namespace pellux
