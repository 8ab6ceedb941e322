// The hash commands: exchanges that are no step of the batch, so quiet; their callers tell
// what they found.
#include <string>

#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "ftp/quiet_scope.h"

namespace pellux {

// Merges the hashes FEAT listed with the commands that probing found. It works on a copy, so
// facts_ stays as it was, and probed commands count even when no features are known.
HashOffers FtpClient::offeredHashes() {
  const std::optional<Features>& offered = features();
  HashOffers offers = offered ? offered->hashes : HashOffers{};
  if (facts_.probedHashes) {
    for (const HashAlgorithm algorithm : platform::kHashAlgorithms) {
      if (facts_.probedHashes->xcommand.contains(algorithm)) offers.xcommand.insert(algorithm);
    }
  }
  return offers;
}

HashAnswer FtpClient::askHash(std::string_view remote, HashChoice choice, std::uint64_t size) {
  // An algorithm set by an earlier OPTS HASH wins over the one FEAT named, which that command made
  // out of date.
  const std::optional<HashAlgorithm> current =
      hashSelected_ ? hashSelected_ : offeredHashes().hashCurrent;
  HashAnswer answer;
  {
    const QuietScope quiet(*this, QuietScope::Restore::Failure);
    const bool hashCommand = choice.route == HashRoute::HashCommand;
    bool chosen = true;
    // An unknown current algorithm compares unequal too, so OPTS HASH is then sent.
    if (hashCommand && current != choice.algorithm) {
      const FtpReply& selected =
          sendCommand("OPTS HASH " + std::string(hashFeatureName(choice.algorithm)) + "\r\n");
      chosen = selected.valid && selected.codes[0] == reply_code::kCommandOkay;
      if (chosen) hashSelected_ = choice.algorithm;
      // Code 0 stands for no valid reply. If OPTS is answered with 501, HASH is not sent, as it
      // could use another algorithm, and the caller gets Refused with 501.
      answer.code = selected.valid ? selected.codes[0] : 0;
      answer.timedOut = !selected.valid && invalidReply_ == InvalidReply::TimedOut;
      if (!chosen)
        answer.hash.reading = selected.valid ? HashReading::Refused : HashReading::Unreadable;
    }
    if (chosen) {
      const std::string verb =
          hashCommand ? std::string("HASH ") : std::string(xHashVerb(choice.algorithm)) + " ";
      const FtpReply& hashed = sendLine(commandLine(verb, remote, kNameArgumentMax));
      answer.hash = readServerHash(hashed, choice, size);
      answer.code = hashed.valid ? hashed.codes[0] : 0;
      answer.timedOut = !hashed.valid && invalidReply_ == InvalidReply::TimedOut;
    }
  }
  // This waits until the quiet scope has ended, so that the time-out remains the recorded failure.
  // The connection is dropped because a late reply would be taken for the answer to the next
  // command.
  if (answer.timedOut) {
    fail(FailureCause::HostTimeout, ftp_text::kTimedOutHash, remote);
    dropConnection();
    reconnectOwed_ = true;
  }
  return answer;
}

}  // namespace pellux
