#pragma once

namespace pellux {

struct Session;

/// The whole program: start-up, command line, then the session run. Returns the exit code.
int runProgram(int argc, char** argv);

/// The session run after a successful start-up: banner, log, login, directories, the queue,
/// failure file, logout. Returns the exit code.
int runSession(Session& session);

}  // namespace pellux
