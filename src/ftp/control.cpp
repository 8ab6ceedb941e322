#include <array>

#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "platform/platform.h"

namespace pellux {
namespace {

constexpr std::size_t kReceiveBlock = 10240;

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
  for (;;) {
    if (platform::waitReadable(fd, dataTimeout) != platform::WaitResult::Ready) return reply;
    const long received = platform::receive(fd, block.data(), block.size());
    if (received <= 0) return reply;
    switch (assembler.feed({block.data(), static_cast<std::size_t>(received)})) {
      case ReplyProgress::NeedMore:
        break;
      case ReplyProgress::TooLong:
        return reply;
      case ReplyProgress::Complete:
        reply = assembler.takeReply();
        return reply;
    }
  }
}

}  // namespace pellux
