#pragma once

// What a ScriptedFtpServer shares between the test's thread and its own.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/file_store.h"
#include "support/scripted_ftp_server.h"
#include "support/test_socket.h"

namespace pellux::test {

struct ServerState {
  explicit ServerState(std::string rootDirectory) : store(std::move(rootDirectory)) {}

  // Guards everything below but the sockets and the thread.
  mutable std::recursive_mutex guard;
  mutable std::condition_variable_any changed;
  std::vector<std::unique_ptr<Rule>> rules;
  std::string greeting = "220 pellux test server\r\n";
  FileStore store;
  std::vector<std::string> transcript;
  std::vector<std::string> uploads;
  bool sizeOnlyInBinary = false;
  // Set by serveTreeListings: FEAT is answered, LIST shows the files' times, and with true
  // MLSD is offered and served.
  std::optional<bool> treeListings;
  int accepted = 0;
  int ended = 0;

  std::atomic<bool> stop{false};
  Fd listener;
  std::uint16_t requestedPort = 0;
  std::string address = "127.0.0.1";  // where it listens, also for passive data
  std::uint16_t port = 0;
  std::thread thread;
  bool concurrent = false;
};

// The case-blind-verb, exact-or-prefix match of rules and waitForCommand.
bool patternMatches(const std::string& pattern, const std::string& line);

}  // namespace pellux::test
