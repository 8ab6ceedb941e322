#include <string>

#include "core/text.h"
#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "ftp/reply_parsers.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace text = ftp_text;

constexpr int kListenBacklog = 100;
constexpr int kPasvReplyCode = 227;
constexpr int kPortAcceptedCode = 200;

/// "h1,h2,h3,h4,p1,p2" for a PORT line.
std::string portArguments(std::uint32_t address, std::uint16_t port) {
  std::string numbers = platform::dottedAddress(address);
  for (char& c : numbers) {
    if (c == '.') c = ',';
  }
  return numbers + "," + decimal(port >> 8) + "," + decimal(port & 0xFFu);
}

}  // namespace

bool FtpClient::openPassive() {
  dataSocket.close();
  if (!sendCommand("PASV\r\n").valid) {
    recordInvalidReply();
    return false;
  }
  if (reply.codes[0] != kPasvReplyCode || reply.lines.empty()) return false;
  const auto announced = parsePasvReply(reply.lines.front());
  if (!announced) return false;
  // The data connection goes to the host we are already talking to: a reply naming another
  // host (a private address behind NAT, or a third party) cannot steer it elsewhere.
  const auto controlPeer = platform::peerEndpoint(controlSocket.get());
  if (!controlPeer) {
    recordInvalidReply();
    return false;
  }
  dataAddress = {controlPeer->address, announced->port};

  dataSocket = platform::createStreamSocket();
  if (!dataSocket) {
    recordInvalidReply();
    return false;
  }
  console::progress(text::kConnectingPassive);
  if (!connectDataSocket()) return false;
  console::line(text::kDone);
  if (!platform::setBlocking(dataSocket.get(), true)) {
    recordInvalidReply();
    return false;
  }
  // An upload to a server that stops reading would otherwise block in send for ever.
  platform::setSendTimeout(dataSocket.get(), dataTimeout);
  passiveConnected = true;
  return true;
}

bool FtpClient::connectDataSocket() {
  const int fd = dataSocket.get();
  platform::ConnectStart start = platform::ConnectStart::Failed;
  if (platform::setBlocking(fd, false)) start = platform::startConnect(fd, dataAddress);
  if (start == platform::ConnectStart::InProgress) {
    if (platform::waitWritable(fd, connectTimeout) != platform::WaitResult::Ready) {
      socketError = platform::lastSocketError();
      console::line(text::kFailed);
      console::line(text::kTimedOut);
      fail(FailureCause::HostTimeout, text::kTimedOut);
      return false;
    }
    // A refusal shows only once the socket is writable (always so on loopback); it is a
    // refusal all the same, so that the caller can fall back to active mode.
    if (platform::connectionWasRefused(fd)) start = platform::ConnectStart::Failed;
  }
  if (start == platform::ConnectStart::Failed) {
    socketError = platform::lastSocketError();
    console::line(text::kFailed);
    console::line(text::kConnectionRefused);
    fail(FailureCause::HostConnectFailure, text::kConnectionRefused);
    return false;
  }
  return true;
}

bool FtpClient::openActive() {
  dataSocket.close();
  listenSocket.close();
  if (!openListeningSocket()) {
    recordInvalidReply();
    return false;
  }
  const std::uint32_t announced = localAddress != 0 ? localAddress : platform::localHostAddress();
  if (announced == 0) return false;

  console::progress(text::kSendingPortInfo);
  if (!sendCommand("PORT " + portArguments(announced, dataAddress.port) + "\r\n").valid) {
    console::line(text::kFailed);
    recordInvalidReply();
    return false;
  }
  if (reply.codes[0] != kPortAcceptedCode) {
    console::line(text::kFailed);
    failureCause = FailureCause::ServerReplyFailure;
    return false;
  }
  console::line(text::kDone);
  passiveConnected = false;
  return true;
}

bool FtpClient::openListeningSocket() {
  listenSocket = platform::createStreamSocket();
  if (!listenSocket) return false;
  dataAddress = {0, 0};
  if (!platform::bindSocket(listenSocket.get(), dataAddress)) return false;
  if (!platform::listenSocket(listenSocket.get(), kListenBacklog)) return false;
  // The accepted data connection inherits the send time-out (Linux and Winsock alike).
  platform::setSendTimeout(listenSocket.get(), dataTimeout);
  const auto bound = platform::localEndpoint(listenSocket.get());
  if (!bound) return false;
  dataAddress = *bound;
  return true;
}

}  // namespace pellux
