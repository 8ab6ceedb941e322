/*
 * Carries a control connection from connecting to logged in, and closes the session with QUIT.
 * login runs the steps in order: TLS preparation, connection, greeting, credentials, data
 * protection, account and working directory. The greeting and credential steps end through
 * loginFailed, which reports and records the failure and returns false for login to pass on. The
 * steps share failure_, invalidReply_ and accountSent_. Progress texts are followed by a closing
 * "done" or "failed" text, so a new exit must print one too.
 */
#include "core/text.h"
#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "report/console.h"

namespace pellux {

// Causes without a text of their own share the general socket failure text.
std::string_view connectFailureText(FailureCause cause) {
  switch (cause) {
    case FailureCause::HostLookupFailure:
      return ftp_text::kUnresolvable;
    case FailureCause::HostTimeout:
      return ftp_text::kTimedOut;
    case FailureCause::HostConnectFailure:
      return ftp_text::kConnectionRefused;
    default:
      return ftp_text::kSocketFailure;
  }
}

void FtpClient::announceConnection() {
  console::progress(std::string(ftp_text::kConnectingTo) + settings_.host +
                    std::string(ftp_text::kOnPort) + decimal(settings_.port) +
                    std::string(ftp_text::kProgressEnd));
}

bool FtpClient::login() {
  if (!prepareTls()) return false;
  announceConnection();
  if (!connectControl()) {
    console::line(ftp_text::kFailed);
    console::line(connectFailureText(failure_.cause));
    return false;
  }
  console::line(ftp_text::kDone);
  // Runs before USER and PASS are sent, so that a failure here ends the login with no credentials
  // sent.
  if (settings_.tlsMode != platform::TlsMode::None && !secureControl()) return false;
  console::progress(std::string(ftp_text::kLoggingInAs) + settings_.user +
                    std::string(ftp_text::kProgressEnd));
  // With AUTH TLS the greeting came before it.
  if (settings_.tlsMode != platform::TlsMode::Explicit && !readGreeting()) return false;
  if (!sendCredentials()) return false;
  console::line(ftp_text::kDone);
  // Applies to both TLS modes, and only once the server has accepted the login.
  if (settings_.tlsMode != platform::TlsMode::None && !protectDataConnections()) return false;
  offerAccount();
  // The login stands even when the directory cannot be read; an empty workingDirectory_ then marks
  // it as unknown.
  if (!printDirectory(workingDirectory_)) workingDirectory_.clear();
  // Reached only when the whole login succeeded, so a failed attempt leaves the flag as it was.
  reconnectOwed_ = false;
  return true;
}

// Always returns false, so that a step can report and leave in one statement. `cause` selects how
// the failure is recorded; `entryLine` goes to the log and is empty for timeouts and socket
// failures.
bool FtpClient::loginFailed(std::string_view message, FailureCause cause,
                            std::optional<std::string_view> entryLine) {
  console::line(ftp_text::kFailed);
  console::line(message);
  // A refusal has its reply; any other step failed on the connection, as the reader found.
  if (cause == FailureCause::ServerReplyFailure) {
    failure_ = failureOf(cause);
  } else {
    recordInvalidReply();
  }
  logFailure(entryLine);
  return false;
}

bool FtpClient::loginTimedOut() {
  return loginFailed(ftp_text::kTimedOut, FailureCause::HostTimeout, {});
}

bool FtpClient::readGreeting() {
  // The empty command stands for reading a reply without a request, as the server speaks first.
  const FtpReply& greeting = sendCommand({});
  // A timeout is also an invalid reply, so it is tested first to get its own message.
  // sendCredentials keeps the same order.
  if (!greeting.valid && invalidReply_ == InvalidReply::TimedOut) return loginTimedOut();
  if (!greeting.valid)
    return loginFailed(ftp_text::kSocketFailure, FailureCause::SocketFailure, {});
  if (greeting.codes[0] != reply_code::kServiceReady) {
    return loginFailed(ftp_text::kNotAcceptingUsers, FailureCause::ServerReplyFailure,
                       ftp_text::kNotAcceptingUsers);
  }
  return true;
}

bool FtpClient::sendCredentials() {
  const FtpReply& toUser = sendLine(commandLine("USER ", settings_.user, kCredentialArgumentMax));
  if (!toUser.valid && invalidReply_ == InvalidReply::TimedOut) return loginTimedOut();
  if (!toUser.valid) return loginFailed(ftp_text::kSocketFailure, FailureCause::SocketFailure, {});
  // Some users need no password: the server accepts them on USER alone, and PASS is not sent.
  if (toUser.codes[0] == reply_code::kLoggedIn) return true;
  if (toUser.codes[0] != reply_code::kNeedPassword) {
    return loginFailed(ftp_text::kUserRejected, FailureCause::ServerReplyFailure,
                       ftp_text::kUserRejected);
  }
  const FtpReply& toPassword =
      sendLine(commandLine("PASS ", settings_.password, kCredentialArgumentMax));
  if (!toPassword.valid && invalidReply_ == InvalidReply::TimedOut) return loginTimedOut();
  if (!toPassword.valid) {
    return loginFailed(ftp_text::kPasswordRejected, FailureCause::SocketFailure,
                       ftp_text::kPasswordRejected);
  }
  if (toPassword.codes[0] == reply_code::kLoggedIn) return true;
  // A server that asks for an account when none is set ends here too, reported as a rejected
  // password.
  if (toPassword.codes[0] != reply_code::kNeedAccount || !settings_.account) {
    return loginFailed(ftp_text::kPasswordRejected, FailureCause::ServerReplyFailure,
                       ftp_text::kPasswordRejected);
  }
  // Only the code counts here: an unreadable reply has code 0.
  const FtpReply& toAccount =
      sendLine(commandLine("ACCT ", *settings_.account, kCredentialArgumentMax));
  if (toAccount.codes[0] != reply_code::kLoggedIn) {
    return loginFailed(ftp_text::kAccountRejected, FailureCause::ServerReplyFailure,
                       ftp_text::kAccountRejected);
  }
  // Tells offerAccount that the account has been accepted, so that login does not send ACCT twice.
  accountSent_ = true;
  return true;
}

// Sends a configured account that the server did not ask for during the login. A refusal is shown
// but does not undo the login, hence no result. The reply that calls ACCT superfluous counts as
// success, since nothing more is needed.
void FtpClient::offerAccount() {
  if (!settings_.account || accountSent_) return;
  console::progress(ftp_text::kSendingAccount);
  const FtpReply& answer =
      sendLine(commandLine("ACCT ", *settings_.account, kCredentialArgumentMax));
  accountSent_ = answer.valid && (answer.codes[0] == reply_code::kLoggedIn ||
                                  answer.codes[0] == reply_code::kNotImplementedSuperfluous);
  console::line(accountSent_ ? ftp_text::kDone : ftp_text::kFailed);
}

// True only when the server confirms the close. An invalid reply is recorded as a connection
// problem, a readable one without the closing code as a refusal.
bool FtpClient::logout() {
  console::progress(ftp_text::kLoggingOut);
  const FtpReply& answer = sendCommand("QUIT\r\n");
  if (!answer.valid) {
    recordInvalidReply();
    console::line(ftp_text::kFailed);
    return false;
  }
  // A late reply may arrive together with the 221.
  for (std::size_t i = 0; i < answer.codeCount; ++i) {
    if (answer.codes[i] == reply_code::kClosingControl) {
      console::line(ftp_text::kDone);
      return true;
    }
  }
  recordRefusal();
  console::line(ftp_text::kFailed);
  return false;
}

}  // namespace pellux
