// log and nolog: ending, moving and reopening the session log while the batch runs.
#include <string>

#include "exec/handlers.h"
#include "exec/messages.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace et = exec_text;

// A failed end is only printed; switchLog goes on either way.
void endLog(SessionLog& log) {
  const bool ended = log.end();
  console::line(ended ? std::string(et::kLoggingTo) + log.path() + std::string(et::kLogDisabled)
                      : std::string(et::kErrorWritingLogTail) + log.path() +
                            std::string(et::kQuoteSentenceEnd));
}

bool startLog(Session& session, const std::string& name) {
  // The path is set before open because both result lines print it; if no full path can be formed,
  // the name is used as given.
  session.log.setPath(platform::fullPath(name).value_or(name));
  if (session.log.open(session.displayUrl)) {
    console::line(std::string(et::kLoggingTo) + session.log.path() +
                  std::string(et::kLogInitiated));
    return true;
  }
  console::line(std::string(et::kErrorInitializingLogging) + session.log.path() +
                std::string(et::kQuoteSentenceEnd));
  return false;
}

}  // namespace

CommandOutcome switchLog(HandlerContext& context, const Command& command) {
  Session& session = context.session;
  const bool wasLogging = session.settings.logging;
  // The old log must end first, since startLog replaces the path that endLog's line names.
  if (wasLogging) endLog(session.log);
  if (command.flag) {
    const bool started = startLog(session, command.operand2);
    // If the new log cannot be opened, logging stays off, even when the old log was working.
    session.setLogging(started);
    return CommandOutcome::of(started);
  }
  if (!wasLogging) console::line(et::kLoggingAlreadyDisabled);
  session.setLogging(false);
  return CommandOutcome::success();
}

}  // namespace pellux
