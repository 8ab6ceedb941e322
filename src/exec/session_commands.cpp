// The session commands the executor runs itself: directories, pwd and size files, sleep,
// the semaphore, the transfer type and switches, and the local shell command.
#include <optional>
#include <string>

#include "core/text.h"
#include "exec/handlers.h"
#include "exec/messages.h"
#include "platform/platform.h"
#include "platform/text_file.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace et = exec_text;

// Ends the text that a command began with console::progress. Call it once the result is known and
// before any further message, so that the result word stays with its own progress text.
void finishProgress(bool succeeded) { console::line(succeeded ? et::kDone : et::kFailed); }

/// The failure of an FtpClient operation, with the client's own detail.
CommandOutcome clientFailure(HandlerContext& context) {
  context.failure.set(context.session.client.failure());
  return CommandOutcome::failure();
}

/// A local failure whose detail is the error number.
CommandOutcome localFailure(HandlerContext& context, FailureCause cause, int error) {
  // The third argument goes with an error number from the local system; the client, shell and
  // command-status failures here pass only a cause and a number.
  context.failure.set(cause, error, true);
  return CommandOutcome::failure();
}

/// Creates or truncates the file and writes one line; prints the open or write error.
CommandOutcome writeResultFile(HandlerContext& context, const std::string& path,
                               const std::string& text) {
  // The pointer and the count of 1 hand over the caller's string as the single line to write.
  const platform::TextFileWrite written = platform::writeTextFile(path, {&text, 1});
  // The open failure has to be tested first: the general test below covers whatever failure is
  // left and reports it as a write error.
  if (written.failure == platform::TextFileWrite::Failure::Open) {
    console::line(et::kErrorOpeningFile);
    return localFailure(context, FailureCause::LocalOpenFailure, written.error);
  }
  if (!written) {
    console::line(et::kErrorWritingFile);
    return localFailure(context, FailureCause::LocalWriteFailure, written.error);
  }
  return CommandOutcome::success();
}

// Pads on the left and never cuts: with a width of 3, 7 becomes two spaces and "7", while 1234
// stays as it is. In a countdown the padding covers the digit left over when 10 is redrawn as 9.
std::string rightAligned(long long value, std::size_t width) {
  std::string text = signedDecimal(value);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

CommandOutcome changeRemoteDirectory(HandlerContext& context, const Command& command) {
  console::progress(std::string(et::kChangingRemoteDirectory) + command.operand1 +
                    std::string(et::kQuoteProgress));
  const bool changed = context.session.client.changeDirectory(command.operand1);
  finishProgress(changed);
  return CommandOutcome::of(changed);
}

CommandOutcome saveWorkingDirectory(HandlerContext& context, const Command& command) {
  console::progress(et::kRetrievingPwd);
  std::string directory;
  const bool retrieved = context.session.client.printDirectory(directory);
  finishProgress(retrieved);
  // Returning here leaves the result file untouched, since it is created or truncated only once
  // the server has answered.
  if (!retrieved) return clientFailure(context);
  CommandOutcome outcome = writeResultFile(context, command.operand1, directory);
  // On failure writeResultFile has already printed the error and set the cause, so nothing is
  // added here.
  if (outcome.succeeded()) {
    console::line(std::string(et::kPwdOpen) + directory + std::string(et::kPwdWrittenTo) +
                  command.operand1 + std::string(et::kSentenceEnd));
  }
  return outcome;
}

CommandOutcome saveRemoteSize(HandlerContext& context, const Command& command) {
  FtpClient& client = context.session.client;
  // Sessions and listings leave the server in ASCII type, where some servers refuse SIZE
  // ("550 SIZE not allowed in ASCII mode"): ask in the type a binary transfer would use.
  if (context.session.settings.binary && !client.binaryType() && !client.setType(true)) {
    console::line(et::kUnableToDetermineSize);
    return clientFailure(context);
  }
  const std::optional<std::uint64_t> size = client.fileSize(command.operand1);
  if (!size) {
    console::line(et::kUnableToDetermineSize);
    return clientFailure(context);
  }
  CommandOutcome outcome = writeResultFile(context, command.operand2, decimal(*size));
  if (outcome.succeeded()) {
    console::line(std::string(et::kSizeOf) + command.operand1 + std::string(et::kSizeWrittenTo) +
                  command.operand2 + std::string(et::kSentenceEnd));
  }
  return outcome;
}

CommandOutcome changeLocalDirectory(HandlerContext& context, const Command& command) {
  console::progress(std::string(et::kChangingLocalDirectory) + command.operand1 +
                    std::string(et::kQuoteProgress));
  const bool changed = platform::changeDirectory(command.operand1);
  // Taken before finishProgress, because console output could change the system's last error. The
  // value is used only when the change failed.
  const int error = platform::lastError();
  finishProgress(changed);
  if (!changed) return localFailure(context, FailureCause::ReturnCode, error);
  return CommandOutcome::success();
}

CommandOutcome sleepCountdown(HandlerContext&, const Command& command) {
  console::progress(et::kSleeping);
  for (long long left = readDecimal(command.operand1); left > 0; --left) {
    console::redraw(std::string(et::kSleepRedraw) + rightAligned(left, et::kSleepField));
    console::flush();
    platform::sleepOneSecond();
  }
  console::redraw(et::kSleepDone);
  console::line();
  return CommandOutcome::success();
}

// The file's presence is the signal, and its contents are not read. Both results are logged when
// logging is on, as a message followed by the quoted name on a second line.
CommandOutcome testSemaphore(HandlerContext& context, const Command& command) {
  Session& session = context.session;
  console::progress(std::string(et::kCheckingSemaphore) + command.operand1 +
                    std::string(et::kQuoteProgress));
  const std::string quoted = std::string(et::kQuote) + command.operand1 + std::string(et::kQuote);
  if (platform::fileExists(command.operand1)) {
    console::line(et::kFound);
    console::line(et::kProgramAborting);
    console::line(command.operand1 + std::string(et::kQuote));
    if (session.settings.logging) {
      session.log.entry(std::string(et::kLogSemaphoreAbort) + "\n" + quoted);
    }
    // A stop, not a failure: no failure cause is set, and a missing file is the case that counts
    // as success.
    return CommandOutcome::stop();
  }
  console::line(et::kNotFound);
  if (session.settings.logging) {
    session.log.entry(std::string(et::kLogSemaphoreContinue) + "\n" + quoted);
  }
  return CommandOutcome::success();
}

CommandOutcome setTransferType(HandlerContext& context, const Command& command) {
  // Changes the setting only and sends nothing. Code that depends on the type, such as
  // saveRemoteSize, compares this setting with the client's current type and switches then.
  context.session.settings.binary = command.flag;
  console::line(command.flag ? et::kTypeBinary : et::kTypeAscii);
  return CommandOutcome::success();
}

CommandOutcome setSwitch(HandlerContext& context, const Command& command) {
  const SwitchRow& row = switchRowOf(command);
  context.session.turnSwitch(row, command.flag);
  console::line(et::switchLine(row.announcement, command.flag));
  return CommandOutcome::success();
}

CommandOutcome runLocalCommand(HandlerContext& context, const Command& command) {
  console::line(std::string(et::kExecutingLocal) + command.operand1 + std::string(et::kQuote));
  // Checked first so that a missing shell gets its own cause and is not mistaken for a status
  // returned by the command.
  if (!platform::shellAvailable()) {
    console::line(et::kShellUnavailable);
    context.failure.set(FailureCause::ShellUnavailable, 0);
    return CommandOutcome::failure();
  }
  // The command writes to the same standard output: what we printed must come first.
  console::flush();
  const int status = platform::runShellCommand(command.operand1);
  // The command's own list of codes decides, not a fixed test for zero: a status of 1 is a success
  // when the list accepts it.
  if (command.successCodes.matches(status)) {
    console::line(et::kExecutionSuccessful);
    return CommandOutcome::success();
  }
  console::line(std::string(et::kExecutionFailedCode) + signedDecimal(status) +
                std::string(et::kSentenceEnd));
  // The recorded detail is the same status that was just printed.
  context.failure.set(FailureCause::CommandReturnCode, status);
  return CommandOutcome::failure();
}

}  // namespace pellux
