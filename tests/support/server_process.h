#pragma once

// A real server program run as a child of the test: forked and executed with its standard
// output and error in a file, ready once it greets on its port, and stopped by its pid
// (SIGTERM, then SIGKILL after a bounded wait). The harnesses of the real servers share it.

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_socket.h"

namespace pellux::test {

class ServerProcess {
 public:
  struct Launch {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::vector<std::pair<std::string, std::string>> environment{};
    std::string outputFile;
    // Runs in the child before the program (a private mount namespace, for example); the
    // child exits with 126 when it returns false.
    std::function<bool()> inChild{};
  };

  ServerProcess() = default;
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool start(const Launch& launch);  // false when fork fails
  // True once a connection to `at` is greeted with 220 (or, with acceptOnly, accepted); false
  // when the child exits first or at the time-out.
  bool waitUntilGreeting(const Endpoint& at, Millis timeout, bool acceptOnly = false);
  void stop();
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace pellux::test
