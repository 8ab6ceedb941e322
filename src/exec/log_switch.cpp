// log and nolog: ending, moving and reopening the session log while the batch runs.
#include <string>

#include "exec/handlers.h"
#include "exec/messages.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace et = exec_text;

void endLog(SessionLog& log) {
  const bool ended = log.end();
  console::line(ended ? std::string(et::kLoggingTo) + log.path() + std::string(et::kLogDisabled)
                      : std::string(et::kErrorWritingLogTail) + log.path() +
                            std::string(et::kQuoteSentenceEnd));
}

bool startLog(Session& session, const std::string& name) {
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
  bool succeeded = true;
  if (command.flag) {
    if (session.settings.logging) endLog(session.log);
    succeeded = startLog(session, command.operand2);
    session.settings.logging = succeeded;
  } else {
    if (session.settings.logging) {
      endLog(session.log);
    } else {
      console::line(et::kLoggingAlreadyDisabled);
    }
    session.settings.logging = false;
  }
  // The client writes its own failure entries only through this link.
  session.client.logEnabled = session.settings.logging;
  session.client.log = &session.log;
  return CommandOutcome::of(succeeded);
}

}  // namespace pellux
