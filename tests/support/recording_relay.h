#pragma once

// A relay between a client and a server on two loopback addresses: every connection made to
// one of its ports is joined to the same port of the server, and the bytes that go through
// are recorded with their times. Pointed at vsftpd with the passive ports relayed too, it
// shows what went over each data connection, when, as the server's side of the link sees it:
// toward the client a byte counts once the client's system has taken it (acknowledged: no
// longer in the relay's send buffer), toward the server once the relay has read it.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_socket.h"

namespace pellux::test {

class RecordingRelay {
 public:
  struct Piece {
    double seconds;  // since the relay started
    std::size_t bytes;
  };
  struct Link {
    std::uint16_t port = 0;
    double opened = 0;  // when the client's connection was accepted
    std::vector<Piece> toClient;
    std::vector<Piece> toServer;
  };

  // Listens on listenAddress at each port and relays to serverAddress at the same port.
  RecordingRelay(std::string listenAddress, std::string serverAddress,
                 std::vector<std::uint16_t> ports);
  ~RecordingRelay();  // stops
  RecordingRelay(const RecordingRelay&) = delete;
  RecordingRelay& operator=(const RecordingRelay&) = delete;

  // False when a port could not be taken.
  bool listening() const { return listening_; }
  // Every connection so far, in the order accepted.
  std::vector<Link> links() const;
  // Closes everything and joins every thread; bounded.
  void stop();

 private:
  struct Joined;
  void acceptOn(std::size_t index);
  void pump(std::shared_ptr<Joined> joined, bool towardClient);
  // Records what the client's system has taken of what was written toward it.
  void recordTaken(const Joined& joined, std::size_t written, std::size_t& delivered);
  double now() const;

  std::string serverAddress_;
  std::vector<std::uint16_t> ports_;
  std::vector<Fd> listeners_;
  bool listening_ = true;
  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  mutable std::mutex mutex_;
  std::deque<Link> links_;
  std::vector<std::thread> threads_;
};

}  // namespace pellux::test
