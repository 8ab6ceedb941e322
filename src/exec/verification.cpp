/*
 * Plans which digests a transfer makes and, once it has succeeded, holds them against the hash the
 * server reports. plannedDigest comes before the transfer and verifyTransfer after it, with the
 * same TransferDigest: one algorithm in it leads to a direct question, several lead through probe.
 * An answer from either route goes to judge, which tells the user and records a mismatch in the
 * client. What probe finds is noted in the client too, so later plans need not try again.
 */
#include "exec/verification.h"

#include "core/text.h"
#include "exec/handler_support.h"
#include "exec/messages.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/printable.h"

namespace pellux {
namespace {

namespace text = exec_text;
using platform::HashAlgorithm;
using namespace handler_support;

void say(Session& session, const std::string& line) {
  console::line(line);
  logPlainLine(session, line);
}

// judge asks for a reason only when the reading is not Read, so that case is never the one
// reported. The text is a fragment: judge adds the end of the sentence.
std::string notVerifiedReason(const HashAnswer& answer) {
  switch (answer.hash.reading) {
    case HashReading::Refused:
      return std::string(text::kHashRefused) + decimal(answer.code) +
             std::string(text::kHashRefusedEnd);
    case HashReading::OtherAlgorithm:
      return std::string(text::kHashOtherAlgorithm);
    case HashReading::PartOfFile:
      return std::string(text::kHashPartOfFile);
    case HashReading::Read:
    case HashReading::Unreadable:
      break;
  }
  return std::string(text::kHashUnreadable);
}

std::string mismatchLine(HashAlgorithm algorithm, const std::string& name, const std::string& here,
                         const std::string& server) {
  return std::string(text::kHashMismatch) + std::string(platform::hashAlgorithmName(algorithm)) +
         std::string(text::kHashMismatchOf) + printable(name) +
         std::string(text::kHashMismatchHere) + here + std::string(text::kHashMismatchServer) +
         server + std::string(text::kHashMismatchEnd);
}

const Verification kNotVerified{VerifyResult::NotVerified, text::kNoVerification};

/// What the server's answer for `algorithm` says against the digest made here.
Verification judge(Session& session, HashAlgorithm algorithm, const HashAnswer& answer,
                   const std::string& here, const std::string& remote, const std::string& local,
                   bool download) {
  // Tested before the reading, since a time-out gives Failed while an answer that cannot be used
  // leaves the transfer standing.
  if (answer.timedOut) {
    console::line(ftp_text::kTimedOutHash);
    return {VerifyResult::Failed, text::kNoVerification};
  }
  if (answer.hash.reading != HashReading::Read) {
    say(session, std::string(text::kNotVerified) + notVerifiedReason(answer) +
                     std::string(text::kSentenceEnd));
    return kNotVerified;
  }
  const std::string_view name = platform::hashAlgorithmName(algorithm);
  // Compared as text, so both sides must write the hex digits in the same case.
  if (answer.hash.hex == here) {
    say(session,
        std::string(text::kVerified) + std::string(name) + std::string(text::kVerifiedEnd));
    return {VerifyResult::Verified, name};
  }
  // This line names the file the bytes came from, the next one the copy that differs: for a
  // download first the remote name, then the local one.
  say(session, mismatchLine(algorithm, download ? remote : local, here, answer.hash.hex));
  say(session, download ? std::string(text::kDownloadDiffers) + printable(local) +
                              std::string(text::kDownloadDiffersEnd)
                        : std::string(text::kUploadDiffers) + printable(remote) +
                              std::string(text::kUploadDiffersEnd));
  // The transfer itself went through, so the mismatch has to be handed to the client as its
  // failure.
  session.client.adoptFailure(Failure{FailureCause::HashMismatch, 0});
  logFailure(session, FailureCause::HashMismatch, 0, std::nullopt, remote);
  return {VerifyResult::Mismatch, text::kNoVerification};
}

void tellNoHash(Session& session) {
  // exchange sets the flag and returns its old value in one step, so only the first caller on a
  // shared flag speaks.
  if (!session.noHashTold->exchange(true)) say(session, std::string(text::kNoServerHash));
}

/// The X commands tried strongest first, up to the first that is there.
Verification probe(Session& session, const TransferDigest& digest, const std::string& remote,
                   const std::string& local, bool download) {
  FtpClient& client = session.client;
  HashOffers found;
  const std::uint64_t size = platform::localFileSize(local);
  for (auto it = platform::kHashAlgorithms.rbegin(); it != platform::kHashAlgorithms.rend(); ++it) {
    const HashAnswer answer = client.askHash(remote, {*it, HashRoute::XCommand}, size);
    // Only an absent command moves on to a weaker one. If the first gets 502 and the second 550,
    // the second counts as present and is noted, though this file stays unverified.
    if (!answer.timedOut && judgeProbeReply(answer.code) == ProbeVerdict::Absent) continue;
    if (!answer.timedOut) found.xcommand.insert(*it);
    client.noteProbedHashes(found);
    return judge(session, *it, answer, digest.hexOf(*it).value_or(""), remote, local, download);
  }
  // Noted even when empty: that the commands were tried is what keeps plannedDigest from asking
  // for every digest again.
  client.noteProbedHashes(found);
  tellNoHash(session);
  return kNotVerified;
}

}  // namespace

std::optional<TransferDigest> plannedDigest(Session& session) {
  FtpClient& client = session.client;
  // Text transfers may change line ends, so the two copies could rightly have different hashes.
  if (!client.switches().verify || !session.settings.binary) return std::nullopt;
  const auto choice = strongestHash(client.offeredHashes());
  if (choice) return TransferDigest{{choice->algorithm}, {}, {}};
  if (!client.hashesProbed()) {
    // Which command the server knows shows only after the bytes have moved, so every digest is
    // made on the way.
    return TransferDigest{
        {platform::kHashAlgorithms.begin(), platform::kHashAlgorithms.end()}, {}, {}};
  }
  tellNoHash(session);
  return std::nullopt;
}

Verification verifyTransfer(Session& session, const TransferDigest& digest,
                            const std::string& remote, const std::string& local, bool download) {
  // Without a digest from this side there is nothing to compare, and the server is not asked.
  if (digest.hex.empty()) {
    // The platform's reasons are sentences of their own.
    const bool sentence = digest.error.ends_with('.');
    say(session, std::string(text::kNotVerified) + digest.error +
                     std::string(sentence ? "" : text::kSentenceEnd));
    return kNotVerified;
  }
  if (digest.algorithms.size() > 1) return probe(session, digest, remote, local, download);
  FtpClient& client = session.client;
  const HashAlgorithm algorithm = digest.algorithms.front();
  const auto choice = strongestHash(client.offeredHashes());
  // Only the route comes from the offers; the algorithm must stay the one the bytes were digested
  // with.
  const HashRoute route = choice ? choice->route : HashRoute::XCommand;
  const HashAnswer answer =
      client.askHash(remote, {algorithm, route}, platform::localFileSize(local));
  return judge(session, algorithm, answer, digest.hex.front(), remote, local, download);
}

}  // namespace pellux
