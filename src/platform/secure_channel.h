#pragma once
// What a secure channel (TLS) offers the connection it is installed in. The implementation
// lives outside this layer; the connection forwards its I/O to it once the handshake is done.
#include <cstddef>
#include <string>

namespace pellux::platform {

class SecureChannel {
 public:
  virtual ~SecureChannel() = default;

  /// Runs the handshake on the socket until it is done or the deadline (nowSeconds() clock)
  /// passes; the socket is in blocking mode and may be waited on with waitReadable() and
  /// waitWritable(). False when it fails.
  virtual bool handshake(int socketHandle, double deadline) = 0;
  /// Sends everything; false on error.
  [[nodiscard]] virtual bool sendAll(const char* data, std::size_t length) = 0;
  /// Bytes received, 0 when the peer closed, -1 on error, Connection::kNoData when the socket
  /// is not blocking and no application data is there yet.
  virtual long receive(char* buffer, std::size_t capacity) = 0;
  /// Decrypted bytes held already, which no socket wait would announce.
  virtual std::size_t pending() const = 0;
  /// The orderly end (close_notify), bounded by the deadline; best effort.
  virtual void shutdown(double deadline) = 0;
  /// Why the last call failed, as printable text.
  virtual std::string lastError() const = 0;
};

}  // namespace pellux::platform
