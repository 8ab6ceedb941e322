#include "core/exits.h"

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <iostream>
#include <new>
#include <string_view>

#include "core/messages.h"
#include "platform/emergency.h"
#include "platform/platform.h"

namespace pellux {
namespace {

constexpr int kStandardOutput = 1;

// Taken before the handler is installed, so the handler itself calls nothing that might not be
// safe inside a signal handler.
std::string_view abortTrailer;
std::string_view logNewline;

}  // namespace

void exitProcess(ExitCode code) {
  std::cout.flush();
  std::exit(static_cast<int>(code));
}

void outOfMemory() {
  // Nothing here may allocate: what is buffered goes out, then the message with write(2).
  emergency::closeTrackedSockets();
  std::cout.flush();
  emergency::writeRaw(kStandardOutput, messages::kOutOfMemory);
  // No destructors: they would close the sockets a second time.
  std::_Exit(static_cast<int>(ExitCode::Failure));
}

void abortHandler(int) {
  emergency::writeRaw(kStandardOutput, messages::kUserAbort);
  emergency::writeRaw(kStandardOutput, abortTrailer);
  emergency::closeTrackedSockets();
  // What a download received but had not written yet: the partial file keeps it.
  emergency::writePendingData();
  if (const int log = emergency::logDescriptor(); log != -1) {
    // One write for the whole entry, built on the stack: "[" stamp "] - User abort." newline.
    char entry[64];
    std::size_t length = 0;
    entry[length++] = '[';
    emergency::formatCalendarTime(std::time(nullptr), emergency::logZoneOffset(), entry + length);
    length += 24;
    for (const std::string_view piece : {messages::kUserAbortEntry, logNewline}) {
      for (const char c : piece) {
        if (length < sizeof entry) entry[length++] = c;
      }
    }
    emergency::writeRaw(log, std::string_view(entry, length));
  }
  std::_Exit(static_cast<int>(ExitCode::Interrupted));
}

void installEmergencyExits() {
  abortTrailer = platform::abortTrailer();
  logNewline = platform::textNewline();
  std::set_new_handler(outOfMemory);
  platform::installAbortHandler(abortHandler);
}

}  // namespace pellux
