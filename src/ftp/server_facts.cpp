// What the client asks the server about itself, once, for the operations that depend on it.
#include "ftp/ftp_client.h"
#include "ftp/quiet_scope.h"

namespace pellux {

const std::optional<Features>& FtpClient::features() {
  if (facts_.features || !controlSocket_) return facts_.features;
  // No step of the batch: nothing shows, and a FEAT that fails is no failure of the command
  // that needed it, which goes on as without the features.
  const QuietScope quiet(*this, QuietScope::Restore::Failure);
  const FtpReply& answer = sendCommand("FEAT\r\n");
  // Without a reply nothing is learnt: the next command finds out what became of the server.
  if (!answer.valid) return facts_.features;
  // A server that does not know FEAT (5xx) offers none of the features it would list.
  const std::uint16_t code = answer.codes[0];
  if (code == reply_code::kSystemStatus || code >= reply_code::kSyntaxError) {
    facts_.features = readFeatures(answer);
  }
  return facts_.features;
}

}  // namespace pellux
