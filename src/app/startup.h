#pragma once
#include "exec/session.h"

namespace pellux {

/// Start-up: environment variables, then the arguments in order, into the session. Takes the
/// usage exit or an error exit itself (via exitProcess); returns only when the session run
/// may begin (at least one command queued).
void startUp(int argc, char** argv, Session& session);

}  // namespace pellux
