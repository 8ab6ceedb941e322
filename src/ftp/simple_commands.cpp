/*
 * Runs the FTP commands that are done with one or two exchanges on the control connection. A
 * method sends its line, compares the reply with the code or codes it accepts, and reports a
 * failure before returning false, except for setRestart, which leaves that to its caller. A
 * successful CWD is followed by PWD, so workingDirectory_ holds the name the server reports and
 * not the path asked for.
 */
#include "core/text.h"
#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "ftp/reply_parsers.h"
#include "report/console.h"

namespace pellux {

// The transfers read binaryType_ to decide on line-end conversion, size checks and digests, so
// this call changes them even when it returns false.
bool FtpClient::setType(bool binary) {
  // Kept even when refused, so the lazy callers do not send the same TYPE again.
  binaryType_ = binary;
  console::progress(binary ? ftp_text::kSettingBinary : ftp_text::kSettingAscii);
  const bool accepted = exchange(binary ? "TYPE I\r\n" : "TYPE A\r\n", reply_code::kCommandOkay);
  console::line(accepted ? ftp_text::kDone : ftp_text::kFailed);
  if (!accepted) logFailure(ftp_text::kTypeFailed);
  return accepted;
}

bool FtpClient::runCommand(std::string_view command, const SuccessCodeList& codes) {
  const FtpReply& answer = sendLine(commandLine({}, command, kUserCommandMax));
  if (!answer.valid) {
    recordInvalidReply();
    logFailure();
    return false;
  }
  // Only the first code of the reply is matched, and only after the validity check above.
  if (codes.matches(answer.codes[0])) return true;
  fail(FailureCause::ServerReplyFailure);
  return false;
}

bool FtpClient::changeDirectory(std::string_view path) {
  if (!exchange(commandLine("CWD ", path, kPathArgumentMax), reply_code::kFileActionDone)) {
    logFailure();
    return false;
  }
  // The directory has changed already, so a failing PWD does not turn the result into false. The
  // old name would now be wrong and is cleared.
  if (!printDirectory(workingDirectory_)) workingDirectory_.clear();
  return true;
}

// Writes `directory` only on success; on failure the caller's value stays.
bool FtpClient::printDirectory(std::string& directory) {
  if (!exchange("PWD\r\n", reply_code::kPathCreated)) {
    logFailure();
    return false;
  }
  std::string named = parsePwdReply(firstLine(reply));
  // A line break in a directory would end the failure file's cwd line and start a command
  // of the server's choosing there.
  if (named.find_first_of("\r\n") != std::string::npos) {
    fail(failureOf(FailureCause::SocketFailure, 0), ftp_text::kDirectoryRefused);
    return false;
  }
  directory = cutTo(named, kDirectoryMax);
  return true;
}

// A refusal is not logged because callers can go on without it: storeFile and retrieveFile fall
// back to offset 0 and move the whole file. An accepted marker waits for the next transfer
// command, which is why checkRemoteTail clears an unused one with REST 0.
bool FtpClient::setRestart(std::uint64_t offset) {
  console::progress(ftp_text::kSettingRestart);
  const bool accepted = exchange(commandLine("REST ", decimal(offset), kClientTextMax),
                                 reply_code::kPendingFurtherInformation);
  console::line(accepted ? ftp_text::kDone : ftp_text::kFailed);
  return accepted;
}

bool FtpClient::deleteFile(std::string_view name) {
  if (exchange(commandLine("DELE ", name, kNameArgumentMax), reply_code::kFileActionDone))
    return true;
  logFailure(name);
  return false;
}

bool FtpClient::renameFile(std::string_view from, std::string_view to) {
  // RNTO only after RNFR was answered with 350.
  if (exchange(commandLine("RNFR ", from, kNameArgumentMax),
               reply_code::kPendingFurtherInformation) &&
      exchange(commandLine("RNTO ", to, kNameArgumentMax), reply_code::kFileActionDone)) {
    return true;
  }
  // Both names are logged, whichever of the two commands failed.
  logFailure(from, to);
  return false;
}

bool FtpClient::makeDirectory(std::string_view name) {
  if (exchange(commandLine("MKD ", name, kPathArgumentMax), reply_code::kPathCreated)) return true;
  logFailure(name);
  return false;
}

bool FtpClient::removeDirectory(std::string_view name) {
  if (exchange(commandLine("RMD ", name, kPathArgumentMax), reply_code::kFileActionDone))
    return true;
  logFailure(name);
  return false;
}

}  // namespace pellux
