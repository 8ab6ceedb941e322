#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "core/settings.h"
#include "core/url.h"
#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

using ReplyClock = std::chrono::steady_clock;

/// The whole seconds to wait for more of a reply: what is left before the deadline, rounded
/// up; 0 when it has passed.
std::uint32_t secondsLeft(ReplyClock::time_point deadline) {
  const auto left = deadline - ReplyClock::now();
  if (left <= ReplyClock::duration::zero()) return 0;
  return static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

/// Waits for the next block of a reply before the deadline. -1 when none comes in time,
/// else the receive's result (0 when the server closed the connection).
long receiveBefore(platform::Connection& control, ReplyWait& replyWait,
                   ReplyClock::time_point deadline, char* block, std::size_t size, bool& timedOut) {
  const std::uint32_t wait = secondsLeft(deadline);
  const platform::WaitResult ready =
      wait == 0 ? platform::WaitResult::TimedOut : replyWait.waitReadable(control, wait);
  timedOut = ready == platform::WaitResult::TimedOut;
  if (ready != platform::WaitResult::Ready) return -1;
  return control.receive(block, size);
}

/// After a reply too long to keep: reads on past its last line (CR LF, the code and a blank,
/// then the line's own CR LF; or the first CR LF when the over-long line is itself the last),
/// keeping only a few bytes, so that the rest of it cannot pass for the reply to the next
/// command. `window` holds the bytes not yet searched. Stops at the reply's deadline: an
/// endless reply is never read for longer than a short one may take.
void skipRestOfReply(platform::Connection& control, ReplyWait& replyWait, std::string window,
                     std::uint16_t code, bool inLastLine, ReplyClock::time_point deadline) {
  const std::string marker = "\r\n" + std::to_string(code) + " ";
  std::array<char, kBlockSize> block;
  for (;;) {
    if (!inLastLine) {
      const std::size_t at = window.find(marker);
      inLastLine = at != std::string::npos;
      window.erase(0, inLastLine ? at + marker.size()
                                 : window.size() - std::min(window.size(), marker.size() - 1));
    }
    if (inLastLine) {
      if (window.find("\r\n") != std::string::npos) return;
      window.erase(0, window.size() - std::min<std::size_t>(window.size(), 1));
    }
    bool timedOut = false;
    const long received =
        receiveBefore(control, replyWait, deadline, block.data(), block.size(), timedOut);
    if (received <= 0) return;
    window.append(block.data(), static_cast<std::size_t>(received));
  }
}

}  // namespace

bool FtpClient::connectControl() {
  const auto addresses =
      platform::resolveHost(hostForLookup(settings_.host), settings_.addressFamilies);
  if (addresses.empty()) {
    fail(FailureCause::HostLookupFailure);
    return false;
  }
  // Each address in the resolver's order, each with the whole time-out; the outcome of an
  // attempt that fails is shown before the next one is announced.
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) {
      console::line(ftp_text::kFailed);
      console::line(connectFailureText(failure_.cause));
      announceConnection();
    }
    if (connectControlTo(addresses[i])) return true;
  }
  return false;
}

bool FtpClient::connectControlTo(platform::Endpoint address) {
  controlSocket_ = platform::Connection::open(address.family);
  if (!controlSocket_) {
    fail(failureOf(FailureCause::SocketFailure, platform::lastSocketError()));
    return false;
  }
  address.port = settings_.port;
  switch (controlSocket_.connect(address, settings_.connectTimeout)) {
    case platform::ConnectResult::Refused:
      fail(failureOf(FailureCause::HostConnectFailure, platform::lastSocketError()),
           ftp_text::kConnectionRefused);
      return false;
    case platform::ConnectResult::TimedOut:
      fail(FailureCause::HostTimeout, ftp_text::kTimedOut);
      return false;
    case platform::ConnectResult::Failed:
      failure_ = failureOf(FailureCause::SocketFailure, platform::lastSocketError());
      return false;
    case platform::ConnectResult::Connected:
      break;
  }
  localAddress_ = controlSocket_.local();
  forgetSentAhead();
  // Every command is a small write followed by a wait for the answer: Nagle only adds delay.
  controlSocket_.setNoDelay();
  controlSocket_.setKeepAlive(kControlKeepAliveIdle);
  return true;
}

const FtpReply& FtpClient::sendLine(const std::optional<std::string>& line) {
  if (line) return sendCommand(*line);
  reply = FtpReply{};
  invalidReply_ = InvalidReply::LineRefused;
  return reply;
}

const FtpReply& FtpClient::sendCommand(std::string_view line) {
  reply = FtpReply{};
  invalidReply_ = InvalidReply::SocketError;
  // Only the line's own end may break it: nothing before it is a second command.
  const std::string_view body = line.substr(0, line.size() >= 2 ? line.size() - 2 : 0);
  if (body.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    invalidReply_ = InvalidReply::LineRefused;
    return reply;
  }
  if (!sentAhead_.empty() && takeSentAhead(line)) return reply;
  if (!line.empty() && !controlSocket_.sendAll(line.data(), line.size())) return reply;
  if (settings_.commandDelay > 0)
    platform::sleepMilliseconds(static_cast<long>(settings_.commandDelay));
  return readReply(ReplyScope::WithSecond);
}

const FtpReply& FtpClient::readReply(ReplyScope scope) {
  reply = FtpReply{};
  invalidReply_ = InvalidReply::SocketError;
  // One deadline for the whole reply, so bytes that trickle in cannot stretch the wait.
  const auto deadline = ReplyClock::now() + std::chrono::seconds(settings_.dataTimeout);
  ReplyAssembler assembler(scope);
  std::array<char, kBlockSize> block;
  // What the last reply read alone left over is the start of this one.
  const std::string carried = std::exchange(unread_, {});
  std::string tail;  // the last bytes fed, where the too long reply's end marker may begin
  for (bool first = true;; first = false) {
    std::string_view bytes = carried;
    if (!first || carried.empty()) {
      bool timedOut = false;
      const long received =
          receiveBefore(controlSocket_, replyWait_, deadline, block.data(), block.size(), timedOut);
      if (timedOut) invalidReply_ = InvalidReply::TimedOut;
      if (received == 0) invalidReply_ = InvalidReply::Closed;
      if (received <= 0) return reply;
      bytes = std::string_view(block.data(), static_cast<std::size_t>(received));
    }
    switch (assembler.feed(bytes)) {
      case ReplyProgress::NeedMore:
        tail.append(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 2)));
        tail.erase(0, tail.size() - std::min<std::size_t>(tail.size(), 2));
        break;
      case ReplyProgress::TooLong:
        invalidReply_ = InvalidReply::TooLong;
        if (const std::uint16_t code = assembler.reply().codes[0]; code >= 100) {
          skipRestOfReply(controlSocket_, replyWait_, tail + std::string(bytes), code,
                          assembler.inLastLine(), deadline);
        }
        return reply;
      case ReplyProgress::Complete:
        unread_ = assembler.rest();
        reply = assembler.takeReply();
        return reply;
    }
  }
}

}  // namespace pellux
