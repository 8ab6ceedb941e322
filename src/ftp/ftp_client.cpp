#include "ftp/ftp_client.h"

#include "platform/socket.h"

namespace pellux {

std::string commandLine(std::string_view verb, std::string_view argument, std::size_t argumentMax) {
  std::string line(verb);
  line += argument.substr(0, argumentMax);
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
  socketError = platform::lastSocketError();
  failureCause = FailureCause::SocketFailure;
}

bool FtpClient::exchange(std::string_view line, int success) {
  const FtpReply& answer = sendCommand(line);
  if (!answer.valid) {
    recordInvalidReply();
    return false;
  }
  if (answer.codes[0] == success) return true;
  failureCause = FailureCause::ServerReplyFailure;
  return false;
}

}  // namespace pellux
