#include "ftp/ftp_client.h"

#include "core/text.h"
#include "platform/socket.h"

namespace pellux {

std::optional<std::string> commandLine(std::string_view verb, std::string_view argument,
                                       std::size_t argumentMax) {
  if (!fitsIn(argument, argumentMax)) return std::nullopt;
  if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string line(verb);
  line += argument;
  line += "\r\n";
  return line;
}

std::int32_t FtpClient::failureDetail() const {
  switch (failureCause) {
    case FailureCause::SocketFailure:
    case FailureCause::HostTimeout:
    case FailureCause::HostConnectFailure:
      return socketError;
    case FailureCause::LocalOpenFailure:
    case FailureCause::LocalReadFailure:
    case FailureCause::LocalWriteFailure:
    case FailureCause::LocalSeekFailure:
      return localError_;
    default:
      return reply.codes[0];
  }
}

void FtpClient::dropConnection() {
  dataSocket.close();
  listenSocket.close();
  controlSocket.close();
  passiveConnected = false;
  localAddress.reset();
  // A new connection starts in the server's default type, with no account given yet.
  binaryType = false;
  accountSent = false;
  // Nothing sent on this connection is answered on the next one.
  sentAhead_.clear();
  afterData_.clear();
  unread_.clear();
}

void FtpClient::copySettingsFrom(const FtpClient& other) {
  settings_ = other.settings_;
  switches_ = other.switches_;
  facts_ = other.facts_;
}

void FtpClient::adoptFailure(FailureCause cause, std::int32_t detail, bool dataStream) {
  failureCause = cause;
  dataStreamFailed = dataStream;
  switch (cause) {
    case FailureCause::SocketFailure:
    case FailureCause::HostTimeout:
    case FailureCause::HostConnectFailure:
      socketError = detail;
      break;
    case FailureCause::LocalOpenFailure:
    case FailureCause::LocalReadFailure:
    case FailureCause::LocalWriteFailure:
    case FailureCause::LocalSeekFailure:
      localError_ = detail;
      break;
    default:
      reply.codes[0] = static_cast<std::uint16_t>(detail);
      break;
  }
}

FtpClient::FailureState FtpClient::failureState() const {
  return {failureCause, socketError, dataStreamFailed, localError_, invalidReply_};
}

void FtpClient::restoreFailureState(const FailureState& state) {
  failureCause = state.cause;
  socketError = state.socketError;
  dataStreamFailed = state.dataStreamFailed;
  localError_ = state.localError;
  invalidReply_ = state.invalidReply;
}

void FtpClient::fail(FailureCause cause, std::optional<std::string_view> message,
                     std::optional<std::string_view> extra) {
  failureCause = cause;
  logFailure(message, extra);
}

void FtpClient::logFailure(std::optional<std::string_view> message,
                           std::optional<std::string_view> extra) {
  if (log != nullptr) log->failureEntry(failureCause, failureDetail(), message, extra);
}

void FtpClient::recordInvalidReply() {
  switch (invalidReply_) {
    case InvalidReply::SocketError:
      socketError = platform::lastSocketError();
      failureCause = FailureCause::SocketFailure;
      return;
    case InvalidReply::TimedOut:
      // Not errno: a wait that ran out leaves whatever an earlier call put there (EAGAIN).
      socketError = 0;
      failureCause = FailureCause::HostTimeout;
      return;
    case InvalidReply::LineRefused:
      socketError = 0;
      failureCause = FailureCause::BadCommandSyntax;
      return;
  }
}

bool FtpClient::exchange(const std::optional<std::string>& line, int success) {
  const FtpReply& answer = sendLine(line);
  if (!answer.valid) {
    recordInvalidReply();
    return false;
  }
  if (answer.codes[0] == success) return true;
  failureCause = FailureCause::ServerReplyFailure;
  return false;
}

}  // namespace pellux
