#include <algorithm>
#include <array>
#include <string>

#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "platform/platform.h"

namespace pellux {
namespace {

constexpr std::size_t kReceiveBlock = 10240;

/// After a reply too long to keep: reads on past its last line (CR LF, the code and a blank,
/// then the line's own CR LF), keeping only a few bytes, so that the rest of it cannot pass for
/// the reply to the next command. `window` holds the bytes not yet searched.
void skipRestOfReply(int fd, std::string window, std::uint16_t code, std::uint32_t timeout) {
  const std::string marker = "\r\n" + std::to_string(code) + " ";
  bool inLastLine = false;
  std::array<char, kReceiveBlock> block;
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
    if (platform::waitReadable(fd, timeout) != platform::WaitResult::Ready) return;
    const long received = platform::receive(fd, block.data(), block.size());
    if (received <= 0) return;
    window.append(block.data(), static_cast<std::size_t>(received));
  }
}

std::optional<std::uint32_t> serverAddress(const std::string& host) {
  if (auto dotted = platform::parseDottedAddress(host)) return dotted;
  return platform::resolveHostName(host);
}

}  // namespace

bool FtpClient::connectControl() {
  controlSocket = platform::createStreamSocket();
  if (!controlSocket) {
    socketError = platform::lastSocketError();
    fail(FailureCause::SocketFailure);
    return false;
  }
  const int fd = controlSocket.get();
  const auto address = serverAddress(host);
  if (!address) {
    fail(FailureCause::HostLookupFailure);
    return false;
  }
  platform::setBlocking(fd, false);
  switch (platform::startConnect(fd, {*address, port})) {
    case platform::ConnectStart::Failed:
      socketError = platform::lastSocketError();
      fail(FailureCause::HostConnectFailure, ftp_text::kConnectionRefused);
      return false;
    case platform::ConnectStart::InProgress:
      if (platform::waitWritable(fd, connectTimeout) != platform::WaitResult::Ready) {
        fail(FailureCause::HostTimeout, ftp_text::kTimedOut);
        return false;
      }
      break;
    case platform::ConnectStart::Connected:
      break;
  }
  if (platform::connectionWasRefused(fd)) {
    socketError = platform::lastSocketError();
    fail(FailureCause::HostConnectFailure, ftp_text::kConnectionRefused);
    return false;
  }
  const auto local = platform::localEndpoint(fd);
  localAddress = local ? local->address : 0;
  if (!platform::setBlocking(fd, true)) {
    socketError = platform::lastSocketError();
    failureCause = FailureCause::SocketFailure;
    return false;
  }
  // Every command is a small write followed by a wait for the answer: Nagle only adds delay.
  platform::setNoDelay(fd);
  return true;
}

const FtpReply& FtpClient::sendCommand(std::string_view line) {
  reply = FtpReply{};
  const int fd = controlSocket.get();
  if (!line.empty() && !platform::sendAll(fd, line.data(), line.size())) return reply;
  if (commandDelay > 0) platform::sleepMilliseconds(static_cast<long>(commandDelay));
  ReplyAssembler assembler;
  std::array<char, kReceiveBlock> block;
  std::string tail;  // the last bytes fed, where the too long reply's end marker may begin
  for (;;) {
    if (platform::waitReadable(fd, dataTimeout) != platform::WaitResult::Ready) return reply;
    const long received = platform::receive(fd, block.data(), block.size());
    if (received <= 0) return reply;
    const std::string_view bytes(block.data(), static_cast<std::size_t>(received));
    switch (assembler.feed(bytes)) {
      case ReplyProgress::NeedMore:
        tail.append(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 2)));
        tail.erase(0, tail.size() - std::min<std::size_t>(tail.size(), 2));
        break;
      case ReplyProgress::TooLong:
        if (const std::uint16_t code = assembler.reply().codes[0]; code >= 100) {
          skipRestOfReply(fd, tail + std::string(bytes), code, dataTimeout);
        }
        return reply;
      case ReplyProgress::Complete:
        reply = assembler.takeReply();
        return reply;
    }
  }
}

}  // namespace pellux
