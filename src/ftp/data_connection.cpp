#include <string>

#include "core/text.h"
#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "ftp/reply_parsers.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/printable.h"

namespace pellux {
namespace {

namespace text = ftp_text;

constexpr int kListenBacklog = 100;

/// "h1,h2,h3,h4,p1,p2" for a PORT line.
std::string portArguments(std::uint32_t address, std::uint16_t port) {
  std::string numbers = platform::dottedAddress(address);
  for (char& c : numbers) {
    if (c == '.') c = ',';
  }
  return numbers + "," + decimal(port >> 8) + "," + decimal(port & 0xFFu);
}

/// "|1|a.b.c.d|port|" or "|2|ipv6 address|port|" for an EPRT line.
std::string eprtArguments(const platform::Endpoint& at) {
  return std::string(at.isIpv6() ? "|2|" : "|1|") + platform::addressText(at) + "|" +
         decimal(at.port) + "|";
}

}  // namespace

bool FtpClient::usesExtendedCommands() const {
  // IPv6 has no PASV or PORT form at all.
  if (localAddress_ && localAddress_->isIpv6()) return true;
  return switches_.epsv && !facts_.extendedRefused;
}

bool FtpClient::openPassive() {
  dataSocket_.abandon();
  std::optional<std::uint16_t> port;
  if (usesExtendedCommands()) {
    port = extendedPassivePort();
    // Only a server that does not know EPSV gets PASV instead, and only on IPv4 (where the
    // refusal has just switched the session back to PASV and PORT).
    if (!port && (!reply.valid || usesExtendedCommands())) return false;
  }
  if (!port) port = passivePort();
  if (!port) return false;
  // The data connection goes to the host we are already talking to: a reply naming another
  // host (a private address behind NAT, or a third party) cannot steer it elsewhere.
  const auto controlPeer = controlSocket_.peer();
  if (!controlPeer) {
    recordInvalidReply();
    return false;
  }
  dataAddress_ = *controlPeer;
  dataAddress_.port = *port;

  dataSocket_ = platform::Connection::open(dataAddress_.family);
  if (!dataSocket_) {
    recordInvalidReply();
    return false;
  }
  limitReceiveBuffer(dataSocket_);
  console::progress(text::kConnectingPassive);
  if (!connectDataSocket()) return false;
  console::line(text::kDone);
  // An upload to a server that stops reading would otherwise block in send for ever.
  dataSocket_.setSendTimeout(settings_.dataTimeout);
  passiveConnected_ = true;
  return true;
}

std::optional<std::uint16_t> FtpClient::passivePort() {
  if (!sendCommand("PASV\r\n").valid) {
    recordInvalidReply();
    return std::nullopt;
  }
  if (reply.codes[0] != reply_code::kEnteringPassive || reply.lines.empty()) return std::nullopt;
  const auto announced = parsePasvReply(reply.lines.front());
  if (!announced) return std::nullopt;
  return announced->port;
}

std::optional<std::uint16_t> FtpClient::extendedPassivePort() {
  if (!sendCommand("EPSV\r\n").valid) {
    recordInvalidReply();
    return std::nullopt;
  }
  if (reply.codes[0] != reply_code::kEnteringExtendedPassive || reply.lines.empty()) {
    if (isUnknownCommand(reply.codes[0])) facts_.extendedRefused = true;
    return std::nullopt;
  }
  const auto port = parseEpsvReply(reply.lines.front());
  if (!port && log_ != nullptr) {
    log_->plainLine(std::string(text::kInvalidEpsvReply) + printable(reply.lines.front()));
  }
  return port;
}

bool FtpClient::connectDataSocket() {
  switch (dataSocket_.connect(dataAddress_, settings_.connectTimeout)) {
    case platform::ConnectResult::Connected:
      return true;
    case platform::ConnectResult::TimedOut:
      console::line(text::kFailed);
      console::line(text::kTimedOut);
      fail(failureOf(FailureCause::HostTimeout, platform::lastSocketError()), text::kTimedOut);
      return false;
    case platform::ConnectResult::Refused:
      // A refusal, so that the caller can fall back to active mode.
      {
        const int error = platform::lastSocketError();
        console::line(text::kFailed);
        console::line(text::kConnectionRefused);
        fail(failureOf(FailureCause::HostConnectFailure, error), text::kConnectionRefused);
      }
      return false;
    case platform::ConnectResult::Failed:
      console::line(text::kDone);
      recordInvalidReply();
      return false;
  }
  return false;
}

bool FtpClient::openActive() {
  dataSocket_.abandon();
  listenSocket_.abandon();
  if (!openListeningSocket()) {
    recordInvalidReply();
    return false;
  }
  const bool extended = usesExtendedCommands();
  platform::Endpoint announced =
      localAddress_ ? *localAddress_ : platform::Endpoint(platform::localHostAddress(), 0);
  if (!announced.isIpv6() && announced.ipv4Address() == 0) return false;
  announced.port = dataAddress_.port;

  console::progress(text::kSendingPortInfo);
  if (extended) {
    if (!sendCommand("EPRT " + eprtArguments(announced) + "\r\n").valid) {
      return activeRefused(FailureCause::SocketFailure);
    }
    if (reply.codes[0] == reply_code::kCommandOkay) return activeAccepted();
    if (announced.isIpv6() || !isUnknownCommand(reply.codes[0])) {
      return activeRefused(FailureCause::ServerReplyFailure);
    }
    // A server without EPRT gets PORT, now and for the rest of the session.
    facts_.extendedRefused = true;
  }
  if (!sendCommand("PORT " + portArguments(announced.ipv4Address(), announced.port) + "\r\n")
           .valid) {
    return activeRefused(FailureCause::SocketFailure);
  }
  if (reply.codes[0] != reply_code::kCommandOkay)
    return activeRefused(FailureCause::ServerReplyFailure);
  return activeAccepted();
}

bool FtpClient::activeAccepted() {
  console::line(text::kDone);
  passiveConnected_ = false;
  return true;
}

bool FtpClient::activeRefused(FailureCause cause) {
  console::line(text::kFailed);
  if (cause == FailureCause::SocketFailure) {
    recordInvalidReply();
  } else {
    failure_ = failureOf(cause);
  }
  return false;
}

void FtpClient::limitReceiveBuffer(platform::Connection& connection) const {
  // Before the connection is made, so that the window offered to the server is that small
  // from the start.
  if (settings_.bandwidthLimit)
    connection.setReceiveBuffer(settings_.bandwidthLimit->receiveBuffer());
}

bool FtpClient::openListeningSocket() {
  // The family of the control connection, any local address, a port the system chooses.
  dataAddress_ = platform::Endpoint(0, 0);
  if (localAddress_ && localAddress_->isIpv6()) dataAddress_ = platform::Endpoint::ipv6({}, 0);
  listenSocket_ = platform::Connection::listenAt(dataAddress_, kListenBacklog);
  if (!listenSocket_) return false;
  limitReceiveBuffer(listenSocket_);
  // The accepted data connection inherits the send time-out (Linux and Winsock alike).
  listenSocket_.setSendTimeout(settings_.dataTimeout);
  const auto bound = listenSocket_.local();
  if (!bound) return false;
  dataAddress_ = *bound;
  return true;
}

}  // namespace pellux
