#include "app/program.h"

#include "app/exits.h"
#include "app/startup.h"
#include "exec/session.h"

namespace pellux {

int runProgram(int argc, char** argv) {
  // Before the session exists, so its own allocations are covered by the out-of-memory exit.
  installEmergencyExits();
  // Lives until the process ends; the early exits may come at any point of the run.
  static Session session;
  startUp(argc, argv, session);
  return runSession(session);
}

}  // namespace pellux
