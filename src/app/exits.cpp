#include "app/exits.h"

#include <cstdlib>
#include <new>
#include <string_view>

#include "app/messages.h"
#include "platform/emergency.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

constexpr int kStandardOutput = 1;

// Taken before the handler is installed, so the handler itself calls nothing that might not be
// safe inside a signal handler.
std::string_view abortTrailer;

}  // namespace

void exitProcess(ExitCode code) {
  console::flush();
  std::exit(static_cast<int>(code));
}

void outOfMemory() {
  // Nothing here may allocate: what is buffered goes out, then the message with write(2).
  emergency::endTrackedConnections();
  console::flush();
  emergency::writeRaw(kStandardOutput, app_text::kOutOfMemory);
  // No destructors: other threads may still use what they would free; the exit closes it all.
  std::_Exit(static_cast<int>(ExitCode::Failure));
}

void abortHandler(int) {
  emergency::writeRaw(kStandardOutput, app_text::kUserAbort);
  emergency::writeRaw(kStandardOutput, abortTrailer);
  emergency::endTrackedConnections();
  // What a download received but had not written yet: the partial file keeps it.
  emergency::writePendingData();
  emergency::writeLogEntry(app_text::kLogUserAbort);
  std::_Exit(static_cast<int>(ExitCode::Interrupted));
}

void installEmergencyExits() {
  abortTrailer = platform::abortTrailer();
  std::set_new_handler(outOfMemory);
  platform::installAbortHandler(abortHandler);
}

}  // namespace pellux
