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

std::optional<std::uint64_t> FtpClient::storedSize(std::string_view remote) {
  const std::optional<std::string> line = commandLine("SIZE ", remote, kNameArgumentMax);
  std::vector<std::string> next = std::exchange(afterStore_, {});
  if (!line) return std::nullopt;
  // Every reply owed came before the closing reply: the next entry's queries can go too.
  std::vector<std::string> lines{*line};
  lines.insert(lines.end(), next.begin(), next.end());
  if (sentAhead_.empty() && sendsAhead(lines) && sendTogether(lines)) {
    sentAhead_.push_back({*line, std::nullopt});
    for (const std::string& query : next) sentAhead_.push_back({query, std::nullopt, true});
  }
  const FtpReply& answer = sendLine(line);
  // The upload has been answered already: a lost connection is for the next command to find.
  if (!answer.valid) return std::nullopt;
  const std::uint16_t code = answer.codes[0];
  if (isUnknownCommand(code)) facts_.storedSizeRefused = true;
  if (code != reply_code::kFileStatus) return std::nullopt;
  return parseSizeReply(firstLine(answer));
}

bool FtpClient::storedSizeMatches(std::string_view remote, std::uint64_t expected) {
  if (facts_.storedSizeRefused) return true;
  const std::optional<std::uint64_t> stored = storedSize(remote);
  if (!stored || *stored == expected) return true;
  console::line(std::string(ftp_text::kStoredSizeDiffers) + formatCount(*stored) +
                std::string(ftp_text::kStoredSizeBytes) + formatCount(expected) +
                std::string(ftp_text::kStoredSizeEnd));
  failIncomplete(remote, expected, *stored);
  return false;
}

}  // namespace pellux
