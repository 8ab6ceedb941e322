// cmd and appcmd: a command file loaded into the running queue, and the summary of the load.
#include <string>

#include "core/text.h"
#include "exec/handlers.h"
#include "exec/messages.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace et = exec_text;

// The texts for a failed load. Console and log differ in wording only when some commands were
// added.
struct LoadSummary {
  std::string console;
  std::string log;
};

// The order of the tests picks the text: 3 added and 2 rejected give the partial text with both
// counts, 0 and 2 the complete failure with the rejected count, 0 and 0 the complete failure with
// its fixed ending.
LoadSummary failureSummary(std::uint32_t added, std::uint32_t rejected) {
  if (added > 0) {
    return {std::string(et::kPartialFailure) + decimal(added) + std::string(et::kPartialAdded) +
                decimal(rejected) + std::string(et::kPartialRejected),
            std::string(et::kPartialFailure) + decimal(added) + std::string(et::kLogPartialAdded) +
                decimal(rejected) + std::string(et::kLogPartialRejected)};
  }
  if (rejected > 0) {
    const std::string text = std::string(et::kCompleteFailure) +
                             std::string(et::kCompleteFailureRejected) + decimal(rejected) +
                             std::string(et::kPartialRejected);
    return {text, text};
  }
  const std::string text = std::string(et::kCompleteFailure) + std::string(et::kCompleteFailureEnd);
  return {text, text};
}

}  // namespace

// The command's flag chooses between appending to the queue and inserting into it. A load that
// does not return true is a failure even when some commands were added, so a critical command then
// stops the run.
CommandOutcome loadCommandFile(HandlerContext& context, const Command& command) {
  Session& session = context.session;
  const bool append = command.flag;
  console::line(std::string(append ? et::kAdding : et::kInserting) +
                std::string(et::kCommandsFrom) + command.operand1 +
                std::string(et::kCommandsFromEnd));

  // Only the failure summary shows this count; a successful load reports just the commands added.
  std::uint32_t rejected = 0;
  const bool loaded = append ? session.queue.appendFromFile(command.operand1, rejected)
                             : session.queue.insertFromFile(command.operand1, rejected);
  // The run ends as out of memory; nothing more is printed or logged.
  if (session.queue.outOfMemory()) return CommandOutcome::failure();
  const auto added = static_cast<std::uint32_t>(session.queue.added());
  if (loaded) {
    const std::string text =
        std::string(et::kCompleteSuccess) + decimal(added) + std::string(et::kCommandsAdded);
    console::line(text);
    if (session.settings.logging) session.log.plainLine(text);
    return CommandOutcome::success();
  }
  const LoadSummary summary = failureSummary(added, rejected);
  console::line(summary.console);
  // The log gets its own wording, and only while logging is on; the console line is printed either
  // way.
  if (session.settings.logging) session.log.plainLine(summary.log);
  return CommandOutcome::failure();
}

}  // namespace pellux
