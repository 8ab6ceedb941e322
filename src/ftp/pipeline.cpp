// Commands sent ahead of their turn: sent together, answered in the order sent, each reply
// taken by the operation that sends the same line later.
#include <algorithm>
#include <string>
#include <utility>

#include "core/text.h"
#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "ftp/reply_parsers.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

std::string_view verbOf(std::string_view line) {
  return line.substr(0, std::min(line.find(' '), line.find('\r')));
}

/// "YYYYMMDDhhmmss", optionally with a fraction: an MDTM answer, not a size.
bool isTimeStamp(std::string_view text) {
  constexpr std::size_t kTimeDigits = 14;
  if (text.size() < kTimeDigits || (text.size() > kTimeDigits && text[kTimeDigits] != '.')) {
    return false;
  }
  return std::all_of(text.begin(), text.begin() + kTimeDigits,
                     [](char c) { return c >= '0' && c <= '9'; });
}

/// Whether the reply can be the answer to the line: the code (and, for the two 213 answers,
/// the text) must fit the command. A reply that does not fit answers another command, so
/// the server is out of turn. A reply wrongly taken as out of turn only costs the switch
/// back to one command at a time: the command is sent again and gets the same answer.
bool answersInTurn(std::string_view line, const FtpReply& reply) {
  const std::uint16_t code = reply.codes[0];
  if (code < 200 || code > 599) return false;
  if (code >= 400) return true;
  const std::string_view verb = verbOf(line);
  const std::string_view first = firstLine(reply);
  const std::string_view text = first.substr(std::min<std::size_t>(first.size(), 4));
  if (verb == "PASV") return code == reply_code::kEnteringPassive;
  if (verb == "EPSV") return code == reply_code::kEnteringExtendedPassive;
  if (verb == "SIZE") return code == reply_code::kFileStatus && !isTimeStamp(text);
  if (verb == "MDTM") return code == reply_code::kFileStatus && isTimeStamp(text);
  // The closing reply of a transfer.
  if (verb.empty()) return code == reply_code::kClosingData || code == reply_code::kFileActionDone;
  return true;
}

}  // namespace

std::vector<std::string> FtpClient::linesOf(const std::vector<Query>& queries) const {
  std::vector<std::string> lines;
  for (const Query& query : queries) {
    std::optional<std::string> line;
    switch (query.kind) {
      case Query::Kind::Size:
        line = commandLine("SIZE ", query.name, kNameArgumentMax);
        break;
      case Query::Kind::ModificationTime:
        line = commandLine("MDTM ", query.name, kNameArgumentMax);
        break;
      case Query::Kind::PassiveData:
        line = usesExtendedCommands() ? "EPSV\r\n" : "PASV\r\n";
        break;
    }
    // A line refused here is refused again, unsent, by its operation.
    if (line) lines.push_back(std::move(*line));
  }
  return lines;
}

bool FtpClient::sendsAhead(const std::vector<std::string>& lines) const {
  // One line alone gains nothing.
  return switches_.pipeline && !pipeliningGivenUp_ && controlSocket_ && lines.size() >= 2;
}

bool FtpClient::sendTogether(const std::vector<std::string>& lines) {
  std::string batch;
  for (const std::string& line : lines) batch += line;
  // A failed send leaves nothing owed: each operation sends its line and fails as it would.
  if (!controlSocket_.sendAll(batch.data(), batch.size())) return false;
  if (settings_.commandDelay > 0)
    platform::sleepMilliseconds(static_cast<long>(settings_.commandDelay));
  return true;
}

void FtpClient::sendAhead(const std::vector<Query>& queries) {
  const std::vector<std::string> lines = linesOf(queries);
  // Sent already, behind the data of the transfer before.
  if (!sentAhead_.empty() &&
      std::equal(
          lines.begin(), lines.end(), sentAhead_.begin(), sentAhead_.end(),
          [](const std::string& line, const SentAhead& sent) { return line == sent.line; })) {
    return;
  }
  dropSentAhead();
  if (!sendsAhead(lines) || !sendTogether(lines)) return;
  for (const std::string& line : lines) sentAhead_.push_back({line, std::nullopt});
}

void FtpClient::sendAheadAfterData(const std::vector<Query>& queries) {
  afterData_ = linesOf(queries);
}

void FtpClient::sendQueriesAfterData(bool closingReplyOwed) {
  const std::vector<std::string> lines = std::exchange(afterData_, {});
  // Nothing is owed here as a rule: the transfer command waited for every reply before it.
  const bool owed = std::any_of(sentAhead_.begin(), sentAhead_.end(),
                                [](const SentAhead& sent) { return !sent.reply; });
  if (!sendsAhead(lines) || owed || !sendTogether(lines)) return;
  if (closingReplyOwed) sentAhead_.push_back({"", std::nullopt});
  for (const std::string& line : lines) sentAhead_.push_back({line, std::nullopt, true});
}

void FtpClient::sendAheadAfterStore(const std::vector<Query>& queries) {
  afterStore_ = linesOf(queries);
}

void FtpClient::settleAhead() {
  afterData_.clear();
  afterStore_.clear();
  const auto next = std::find_if(sentAhead_.begin(), sentAhead_.end(),
                                 [](const SentAhead& sent) { return sent.forNextEntry; });
  const auto current = static_cast<std::size_t>(next - sentAhead_.begin());
  if (current > 0) {
    // The last reply and its failure state are the caller's, whatever is read off here.
    const FtpReply kept = reply;
    const InvalidReply why = invalidReply_;
    if (readOwedReplies(current)) {
      sentAhead_.erase(sentAhead_.begin(),
                       sentAhead_.begin() + static_cast<std::ptrdiff_t>(current));
    } else {
      forgetSentAhead();
    }
    reply = kept;
    invalidReply_ = why;
  }
  for (SentAhead& sent : sentAhead_) sent.forNextEntry = false;
  if (!givenUpUntold_) return;
  givenUpUntold_ = false;
  console::line(ftp_text::kPipeliningGivenUp);
  if (log_ != nullptr) log_->plainLine(ftp_text::kPipeliningGivenUp);
}

void FtpClient::dropSentAhead() {
  for (SentAhead& sent : sentAhead_) sent.forNextEntry = false;
  settleAhead();
}

bool FtpClient::takeSentAhead(std::string_view line) {
  const auto found = std::find_if(sentAhead_.begin(), sentAhead_.end(),
                                  [&](const SentAhead& sent) { return sent.line == line; });
  const bool ahead = found != sentAhead_.end();
  const std::size_t through =
      ahead ? static_cast<std::size_t>(found - sentAhead_.begin()) + 1 : sentAhead_.size();
  if (ahead && readOwedReplies(through)) {
    reply = std::move(*sentAhead_[through - 1].reply);
    sentAhead_.erase(sentAhead_.begin() + static_cast<std::ptrdiff_t>(through - 1));
    return true;
  }
  if (!ahead) readOwedReplies(through);
  // The line goes out now, as without pipelining.
  reply = FtpReply{};
  invalidReply_ = InvalidReply::SocketError;
  return false;
}

bool FtpClient::readOwedReplies(std::size_t count) {
  for (std::size_t i = 0; i < count && i < sentAhead_.size(); ++i) {
    SentAhead& sent = sentAhead_[i];
    if (sent.reply) continue;
    // Read alone: the next reply behind it belongs to the next command.
    const FtpReply& answer = readReply(ReplyScope::FirstOnly);
    if (!answer.valid) {
      // Nothing more will come in turn: dropped, or the connection is gone. The replies read
      // so far came in turn and still answer their commands.
      givePipeliningUp(0, true);
      return false;
    }
    if (!answersInTurn(sent.line, answer)) {
      const auto stillOwed =
          std::count_if(sentAhead_.begin() + static_cast<std::ptrdiff_t>(i) + 1, sentAhead_.end(),
                        [](const SentAhead& later) { return !later.reply; });
      givePipeliningUp(static_cast<std::size_t>(stillOwed), false);
      return false;
    }
    sent.reply = answer;
  }
  return true;
}

void FtpClient::givePipeliningUp(std::size_t repliesOnTheirWay, bool keepAnswered) {
  // They are read off, so that none of them can pass for the answer to a command sent again.
  for (std::size_t i = 0; i < repliesOnTheirWay && readReply(ReplyScope::FirstOnly).valid; ++i) {
  }
  if (keepAnswered) {
    std::erase_if(sentAhead_, [](const SentAhead& sent) { return !sent.reply; });
    unread_.clear();
  } else {
    forgetSentAhead();
  }
  pipeliningGivenUp_ = true;
  givenUpUntold_ = true;
}

void FtpClient::forgetSentAhead() {
  sentAhead_.clear();
  unread_.clear();
}

}  // namespace pellux
