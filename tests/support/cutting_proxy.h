#pragma once

// A proxy in front of an FTP server on 127.0.0.1, for the faults a network makes and a real
// server does not: it relays each control connection, points every PASV reply at a data
// listener of its own, and relays the data connections through it. An upload's data
// connection can be closed toward the server (an orderly close) after some bytes, while the
// client's sends still go in and are dropped: the server takes the close for the end of the
// file and answers 226, as it does behind a middlebox that cut the connection.
//
// Threads of its own; every wait is bounded and the destructor returns within about a second.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pellux::test {

class CuttingProxy {
 public:
  explicit CuttingProxy(std::uint16_t serverPort);
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  bool listening() const;
  std::uint16_t port() const;
  // The next `times` data connections that carry more than `bytes` from the client toward
  // the server are closed toward the server after exactly `bytes`.
  void cutUploadsAfter(std::size_t bytes, int times);
  // Data connections cut so far.
  int cuts() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pellux::test
