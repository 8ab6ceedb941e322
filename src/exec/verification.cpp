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
using namespace handler_support;

void say(Session& session, const std::string& line) {
  console::line(line);
  logPlainLine(session, line);
}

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

std::string mismatchLine(const TransferDigest& digest, const std::string& name,
                         const std::string& server) {
  return std::string(text::kHashMismatch) +
         std::string(platform::hashAlgorithmName(digest.algorithm)) +
         std::string(text::kHashMismatchOf) + printable(name) +
         std::string(text::kHashMismatchHere) + *digest.hex +
         std::string(text::kHashMismatchServer) + server + std::string(text::kHashMismatchEnd);
}

}  // namespace

std::optional<TransferDigest> plannedDigest(Session& session) {
  FtpClient& client = session.client;
  if (!client.switches().verify || !session.settings.binary) return std::nullopt;
  const auto choice = strongestHash(client.offeredHashes());
  if (choice) return TransferDigest{choice->algorithm, std::nullopt, {}};
  if (!session.noHashTold->exchange(true)) say(session, std::string(text::kNoServerHash));
  return std::nullopt;
}

VerifyResult verifyTransfer(Session& session, const TransferDigest& digest,
                            const std::string& remote, const std::string& local, bool download) {
  if (!digest.hex) {
    // The platform's reasons are sentences of their own.
    const bool sentence = digest.error.ends_with('.');
    say(session, std::string(text::kNotVerified) + digest.error +
                     std::string(sentence ? "" : text::kSentenceEnd));
    return VerifyResult::NotVerified;
  }
  FtpClient& client = session.client;
  const auto choice = strongestHash(client.offeredHashes());
  const HashAnswer answer =
      client.askHash(remote, {digest.algorithm, choice->route}, platform::localFileSize(local));
  if (answer.timedOut) {
    console::line(ftp_text::kTimedOutHash);
    return VerifyResult::Failed;
  }
  if (answer.hash.reading != HashReading::Read) {
    say(session, std::string(text::kNotVerified) + notVerifiedReason(answer) +
                     std::string(text::kSentenceEnd));
    return VerifyResult::NotVerified;
  }
  if (answer.hash.hex == *digest.hex) {
    say(session, std::string(text::kVerified) +
                     std::string(platform::hashAlgorithmName(digest.algorithm)) +
                     std::string(text::kVerifiedEnd));
    return VerifyResult::Verified;
  }
  say(session, mismatchLine(digest, download ? remote : local, answer.hash.hex));
  say(session, download ? std::string(text::kDownloadDiffers) + printable(local) +
                              std::string(text::kDownloadDiffersEnd)
                        : std::string(text::kUploadDiffers) + printable(remote) +
                              std::string(text::kUploadDiffersEnd));
  client.adoptFailure(Failure{FailureCause::HashMismatch, 0});
  logFailure(session, FailureCause::HashMismatch, 0, std::nullopt, remote);
  return VerifyResult::Mismatch;
}

std::string_view verificationName(VerifyResult result,
                                  const std::optional<TransferDigest>& digest) {
  if (result != VerifyResult::Verified || !digest) return text::kNoVerification;
  return platform::hashAlgorithmName(digest->algorithm);
}

}  // namespace pellux
