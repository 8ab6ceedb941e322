/*
 * Holds what the session's operations share: building a command line, resetting the state of a
 * connection, and turning a bad reply into a recorded failure. An exchange sends its line and then
 * sorts the outcome into success, a refusal by code, or a reply that could not be used. The
 * failure is made from the last reply or from the reason the reader left, so it has to be recorded
 * before another command replaces them.
 */
#include "ftp/ftp_client.h"

#include "core/text.h"
#include "platform/socket.h"

namespace pellux {

std::optional<std::string> commandLine(std::string_view verb, std::string_view argument,
                                       std::size_t argumentMax) {
  if (!fitsIn(argument, argumentMax)) return std::nullopt;
  // The length 3 is given because the set itself contains a NUL; without it the view would end
  // before that character and NUL would pass.
  if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string line(verb);
  line += argument;
  line += "\r\n";
  return line;
}

void FtpClient::dropConnection() {
  dataSocket_.close();
  listenSocket_.close();
  controlSocket_.close();
  passiveConnected_ = false;
  // usesExtendedCommands takes the address family from here, so an IPv6 address left over would
  // force EPSV and EPRT on a later IPv4 connection.
  localAddress_.reset();
  // A new connection starts in the server's default type, with no account given yet.
  binaryType_ = false;
  accountSent_ = false;
  // Nothing sent on this connection is answered on the next one.
  sentAhead_.clear();
  // Lines still waiting and bytes already received belong to the old connection too; left in
  // unread_, those bytes would be taken for the next connection's first reply.
  afterData_.clear();
  afterStore_.clear();
  unread_.clear();
  hashSelected_.reset();
}

void FtpClient::copySettingsFrom(const FtpClient& other) {
  settings_ = other.settings_;
  switches_ = other.switches_;
  // With the facts goes extendedRefused, so on IPv4 the further session starts with PASV and PORT
  // if EPSV was refused here.
  facts_ = other.facts_;
}

// socketError counts only for the three socket causes; the others take the last reply's code. A
// 421 under ServerReplyFailure gives detail 421, reply 421 and transport Closing.
Failure FtpClient::failureOf(FailureCause cause, std::int32_t socketError) const {
  Failure failure{cause};
  switch (cause) {
    case FailureCause::SocketFailure:
    case FailureCause::HostTimeout:
    case FailureCause::HostConnectFailure:
      failure.detail = socketError;
      break;
    default:
      failure.detail = reply.codes[0];
      break;
  }
  if (cause == FailureCause::ServerReplyFailure) {
    failure.reply = reply.codes[0];
    if (failure.reply == reply_code::kServiceClosing) failure.transport = Transport::Closing;
  }
  return failure;
}

void FtpClient::fail(const Failure& failure, std::optional<std::string_view> message,
                     std::optional<std::string_view> extra) {
  // Stored first, because logFailure writes what failure_ holds.
  failure_ = failure;
  logFailure(message, extra);
}

// invalidReply_ goes along because recordInvalidReply chooses its cause by it.
FtpClient::FailureState FtpClient::failureState() const { return {failure_, invalidReply_}; }

void FtpClient::restoreFailureState(const FailureState& state) {
  failure_ = state.failure;
  invalidReply_ = state.invalidReply;
}

void FtpClient::fail(FailureCause cause, std::optional<std::string_view> message,
                     std::optional<std::string_view> extra) {
  // Passes no socket error, so a socket cause gets detail 0 here; connectDataSocket hands over
  // failureOf with the number instead.
  fail(failureOf(cause), message, extra);
}

void FtpClient::logFailure(std::optional<std::string_view> message,
                           std::optional<std::string_view> extra) {
  if (log_ != nullptr) log_->failureEntry(failure_, message, extra);
}

void FtpClient::recordRefusal() { failure_ = failureOf(FailureCause::ServerReplyFailure); }

void FtpClient::recordInvalidReply() {
  switch (invalidReply_) {
    case InvalidReply::SocketError: {
      const int error = platform::lastSocketError();
      // The whole failure is assigned before its transport, which the assignment would otherwise
      // overwrite.
      failure_ = {FailureCause::SocketFailure, error};
      failure_.transport = platform::isConnectionReset(error) ? Transport::Reset
                           : platform::isBrokenPipe(error)    ? Transport::Closed
                                                              : Transport::Broken;
      return;
    }
    case InvalidReply::Closed:
      // No call failed: whatever error number is left belongs to something else.
      failure_ = {FailureCause::SocketFailure, 0};
      failure_.transport = Transport::Closed;
      return;
    case InvalidReply::TooLong:
      // Read off to its end, so the connection goes on; no call failed to give a number.
      failure_ = {FailureCause::SocketFailure, 0};
      return;
    case InvalidReply::TimedOut:
      // Not errno: a wait that ran out leaves whatever an earlier call put there (EAGAIN).
      failure_ = {FailureCause::HostTimeout, 0};
      failure_.transport = Transport::TimedOut;
      return;
    case InvalidReply::LineRefused:
      failure_ = {FailureCause::BadCommandSyntax, 0};
      return;
  }
}

// Prints and logs nothing. Validity is tested before the code, and just one code counts as
// success, so even another positive reply is recorded as a refusal.
bool FtpClient::exchange(const std::optional<std::string>& line, int success) {
  const FtpReply& answer = sendLine(line);
  if (!answer.valid) {
    recordInvalidReply();
    return false;
  }
  if (answer.codes[0] == success) return true;
  recordRefusal();
  return false;
}

}  // namespace pellux
