#include "exec/executor.h"

#include <optional>
#include <string>

#include "core/text.h"
#include "core/url.h"
#include "exec/argument_check.h"
#include "exec/command_retries.h"
#include "exec/handler_table.h"
#include "exec/messages.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace et = exec_text;

// The caller's command keeps its escapes, because the announcement, the log and the report show it
// as written.
Command decodedCopy(const Command& command) {
  Command decoded = command;
  decoded.operand1 = percentDecode(command.operand1);
  decoded.operand2 = percentDecode(command.operand2);
  decoded.operand3 = percentDecode(command.operand3);
  return decoded;
}

void writeClosingEntry(Session& session, const Failure& failure, bool succeeded) {
  if (succeeded) {
    session.log.plainLine(et::kCommandSuccessful);
  } else if (failure.systemText) {
    // The recorded detail is the error number of the failure; errno may have moved on.
    session.log.failureEntry(failure, platform::errorText(failure.detail));
  } else {
    session.log.failureEntry(failure);
  }
}

/// A command whose server arguments cannot be sent fails before it sends anything.
bool refuseUnsendable(Session& session, const Command& decoded) {
  const std::optional<ArgumentFault> fault = serverArgumentFault(decoded);
  if (!fault) return false;
  const std::string_view reason =
      *fault == ArgumentFault::LineBreak ? et::kArgumentHoldsLineBreak : et::kArgumentTooLong;
  console::line(reason);
  if (session.settings.logging) {
    session.log.failureEntry(FailureCause::BadCommandSyntax, 0, reason);
  }
  return true;
}

// With None the executor writes the closing entry, with OnFailure it does so only when the command
// did not fail, and with All it leaves the entry to the handler.
bool writesClosingEntry(OwnEntries own, const CommandOutcome& outcome) {
  return own == OwnEntries::None || (own == OwnEntries::OnFailure && !outcome.failed());
}

}  // namespace

void Executor::keepRecord(const std::string& rendered, std::uint32_t number,
                          const ResultRecord& outcome, std::vector<EntryRecord> entries) {
  // Noted before the report test, so that anyFailed() also answers for a run without a report. A
  // skipped command does not count.
  if (outcome.result == CommandResult::Failed) anyFailed_ = true;
  if (!session_.settings.reportFile) return;
  records_.push_back({number, rendered, outcome, std::move(entries)});
}

bool Executor::executeCommand(const Command& command, std::uint32_t number) {
  failure_ = {};
  const double start = platform::nowSeconds();
  const std::uint64_t bytesBefore = session_.client.dataBytes();
  const std::string rendered = renderCommand(command);
  if (number != 0) {
    // Built by appending: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string announcement = "[";
    announcement.append(decimal(number)).append("] \"").append(rendered).append("\"");
    console::line(announcement);
  }
  const HandlerRow& handler = handlerFor(command.kind);
  if (session_.settings.logging && handler.ownEntries != OwnEntries::All) {
    session_.log.commandEntry(rendered);
  }

  EntrySink entries;
  HandlerContext context{session_, failure_, &retrier_,
                         session_.settings.reportFile ? &entries : nullptr};
  const Command decoded = decodedCopy(command);
  const bool refused = refuseUnsendable(session_, decoded);
  std::uint32_t retries = 0;
  const CommandOutcome outcome =
      refused
          ? CommandOutcome::failure()
          : runAttempts(
                retrier_, context, decoded, [&] { return handler.run(context, decoded); }, retries);
  stoppedBySemaphore_ = outcome.result == CommandOutcome::Result::Stop;
  // The caller ends the process as out of memory: no closing entry, no separator.
  if (session_.queue.outOfMemory()) return true;
  // A semaphore that stops the run did what the batch asked of it.
  ResultRecord facts;
  const Failure failure = outcome.failed() ? reportedFailure(context) : Failure{};
  if (outcome.failed()) facts = failedRecord(failure);
  if (outcome.skipped) facts.result = CommandResult::Skipped;
  facts.verification = outcome.verification;
  facts.seconds = platform::nowSeconds() - start;
  facts.bytes = session_.client.dataBytes() - bytesBefore;
  facts.retries = retries;
  keepRecord(rendered, number, facts, std::move(entries.entries));

  // The log command may have switched logging either way: ask again.
  if (session_.settings.logging && !refused && writesClosingEntry(handler.ownEntries, outcome)) {
    writeClosingEntry(session_, failure, !outcome.failed());
  }
  if (session_.settings.logging) session_.log.separator();
  return outcome.result == CommandOutcome::Result::Stop || (outcome.failed() && command.critical);
}

}  // namespace pellux
