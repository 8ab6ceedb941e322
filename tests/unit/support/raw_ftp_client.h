#pragma once

// A bare FTP client for the server self-tests: sends lines, reads replies
// with bounded waits, opens data connections by hand.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/test_socket.h"

namespace pellux::test {

class RawFtpClient {
 public:
  explicit RawFtpClient(std::uint16_t port);
  bool connected() const { return control_.valid(); }

  // One complete reply (all its lines), or what arrived before the
  // connection closed or 3 s passed.
  std::string readReply();
  std::string command(const std::string& line);  // send line + CR LF, read the reply
  bool send(const std::string& bytes);
  // The receives of the next `total` bytes, each as it arrived.
  std::vector<std::string> readPieces(std::size_t total);
  // True when the server closed the connection within 3 s.
  bool closedByServer();
  // True when nothing arrives within `quiet`.
  bool silentFor(std::chrono::milliseconds quiet);

  // PASV, then connect to the announced port.
  Fd openPassive();

  // One passive transfer: PASV, the command, its preliminary reply, the
  // data read to its end or `upload` sent and the connection closed, and
  // the closing reply.
  struct Exchange {
    std::string opening;
    std::string data;  // what arrived on the data connection
    std::string closing;
  };
  Exchange transfer(const std::string& command, const std::string& upload = "");
  static std::optional<std::uint16_t> passivePort(const std::string& reply);

 private:
  std::atomic<bool> never_{false};  // before control_, which uses it
  Fd control_;
  std::string pending_;
};

// Reads the data connection until it closes (bounded by 3 s of silence).
std::string readToEnd(const Fd& data);

}  // namespace pellux::test
