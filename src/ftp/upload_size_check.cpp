// The size check after an upload: a data connection that ended early toward the server can
// leave a short file that the server still calls complete.
#include <string>
#include <utility>

#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "ftp/reply_parsers.h"
#include "report/console.h"
#include "report/format.h"

namespace pellux {

FtpClient::StoredSize FtpClient::storedSize(std::string_view remote) {
  const std::optional<std::string> line = commandLine("SIZE ", remote, kNameArgumentMax);
  std::vector<std::string> next = std::exchange(afterStore_, {});
  if (!line) return {};
  // Every reply owed came before the closing reply: the next entry's queries can go too.
  std::vector<std::string> lines{*line};
  lines.insert(lines.end(), next.begin(), next.end());
  if (sentAhead_.empty() && sendsAhead(lines) && sendTogether(lines)) {
    sentAhead_.push_back({*line, std::nullopt});
    for (const std::string& query : next) sentAhead_.push_back({query, std::nullopt, true});
  }
  const FtpReply& answer = sendLine(line);
  // A network that cuts connections may have cut the upload's data connection too, and the
  // server's 226 then stands for a short file: an upload whose size could not be asked for
  // this reason is not one to call complete.
  if (!answer.valid) {
    if (invalidReply_ == InvalidReply::LineRefused) return {};
    recordInvalidReply();
    logFailure(remote);
    return {.size = std::nullopt, .connectionLost = true};
  }
  const std::uint16_t code = answer.codes[0];
  if (isUnknownCommand(code)) facts_.storedSizeRefused = true;
  if (code != reply_code::kFileStatus) return {};
  return {.size = parseSizeReply(firstLine(answer))};
}

bool FtpClient::storedSizeMatches(std::string_view remote, std::uint64_t expected) {
  if (facts_.storedSizeRefused) return true;
  const StoredSize found = storedSize(remote);
  if (found.connectionLost) return false;
  const std::optional<std::uint64_t> stored = found.size;
  if (!stored || *stored == expected) return true;
  console::line(std::string(ftp_text::kStoredSizeDiffers) + formatCount(*stored) +
                std::string(ftp_text::kStoredSizeBytes) + formatCount(expected) +
                std::string(ftp_text::kStoredSizeEnd));
  failIncomplete(remote, expected, *stored);
  return false;
}

}  // namespace pellux
