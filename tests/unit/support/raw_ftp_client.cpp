/*
 * Drives one FTP control connection by hand, with a time limit on each wait. Received bytes
 * collect in pending_, from which one complete reply is cut at a time, so replies that arrive
 * together are still handed out singly. The piece-wise read goes to the socket directly and does
 * not look at pending_, so it belongs where no reply is left over. A transfer opens its data
 * connection before it sends the command.
 */
#include "raw_ftp_client.h"

#include <charconv>
#include <vector>

namespace pellux::test {
namespace {

constexpr Millis kWait{3000};

// The end of the first complete reply in `text`, or npos.
std::size_t replyEnd(const std::string& text) {
  std::size_t start = 0;
  std::string code;
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    if (end == std::string::npos) return std::string::npos;
    std::string line = text.substr(start, end - start);
    // The first line sets the code, and the reply ends at a line with that code and a blank. In
    // "211-a\r\n211 end\r\n" the first line has '-' in fourth place, so the scan goes on and
    // returns 16.
    if (code.empty() && line.size() >= 3) code = line.substr(0, 3);
    if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ') return end + 2;
    start = end + 2;
  }
  return std::string::npos;
}

}  // namespace

RawFtpClient::RawFtpClient(std::uint16_t port)
    : control_(connectWithin(Endpoint{"127.0.0.1", port}, kWait, never_)) {}

std::string RawFtpClient::readReply() {
  for (;;) {
    auto end = replyEnd(pending_);
    if (end != std::string::npos) {
      std::string reply = pending_.substr(0, end);
      pending_.erase(0, end);
      return reply;
    }
    auto got = receiveSome(control_, 4096, kWait, never_);
    // The partial text is handed over once and cleared, so that it cannot become the start of a
    // later reply.
    if (got.closed || got.wait != Wait::Ready) {
      std::string partial = pending_;
      pending_.clear();
      return partial;
    }
    pending_ += got.bytes;
  }
}

bool RawFtpClient::send(const std::string& bytes) {
  return sendAll(control_, bytes, kWait, never_);
}

std::string RawFtpClient::command(const std::string& line) {
  if (!send(line + "\r\n")) return "";
  return readReply();
}

std::vector<std::string> RawFtpClient::readPieces(std::size_t total) {
  std::vector<std::string> pieces;
  std::size_t have = 0;
  while (have < total) {
    // Asking for no more than is missing leaves later bytes in the socket.
    auto got = receiveSome(control_, total - have, kWait, never_);
    if (got.closed || got.wait != Wait::Ready) break;
    if (got.bytes.empty()) continue;
    have += got.bytes.size();
    pieces.push_back(got.bytes);
  }
  return pieces;
}

bool RawFtpClient::closedByServer() {
  for (;;) {
    auto got = receiveSome(control_, 4096, kWait, never_);
    // A time-out means the connection is still open. Bytes that come before the close are kept for
    // readReply.
    if (got.wait != Wait::Ready) return false;
    if (got.closed) return true;
    pending_ += got.bytes;
  }
}

bool RawFtpClient::silentFor(std::chrono::milliseconds quiet) {
  auto got = receiveSome(control_, 4096, quiet, never_);
  if (got.wait == Wait::TimedOut) return true;
  pending_ += got.bytes;
  return false;
}

std::optional<std::uint16_t> RawFtpClient::passivePort(const std::string& reply) {
  // The last two of the six numbers after the first "(" or, without one,
  // after the first digit run.
  int numbers[6] = {};
  auto open = reply.find('(');
  // Starting at index 4 skips the reply code: "227 =127,0,0,1,19,137" is read from 127 on and
  // gives 19 * 256 + 137 = 5001.
  std::size_t at = open != std::string::npos ? open + 1 : reply.find_first_of("0123456789", 4);
  if (at == std::string::npos) return std::nullopt;
  const char* cursor = reply.data() + at;
  const char* end = reply.data() + reply.size();
  for (int i = 0; i < 6; ++i) {
    auto [next, error] = std::from_chars(cursor, end, numbers[i]);
    if (error != std::errc()) return std::nullopt;
    cursor = next + (i < 5 ? 1 : 0);
  }
  return static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
}

Fd RawFtpClient::openPassive() {
  auto port = passivePort(command("PASV"));
  if (!port) return {};
  return connectWithin(Endpoint{"127.0.0.1", *port}, kWait, never_);
}

RawFtpClient::Exchange RawFtpClient::transfer(const std::string& line, const std::string& upload) {
  Exchange exchange;
  Fd data = openPassive();
  if (!send(line + "\r\n")) return exchange;
  exchange.opening = readReply();
  // An empty `upload` selects the download branch, so this method cannot send an empty file.
  if (upload.empty()) {
    exchange.data = readToEnd(data);
  } else {
    // A server that stops the upload makes the send fail part-way.
    (void)sendAll(data, upload, kWait, never_);
    // The close marks the end of the file. It must come before the closing reply is read, because
    // the server waits for it.
    data.reset();
  }
  exchange.closing = readReply();
  return exchange;
}

std::string readToEnd(const Fd& data) {
  std::atomic<bool> never{false};
  std::string content;
  for (;;) {
    auto got = receiveSome(data, 65536, kWait, never);
    if (got.closed || got.wait != Wait::Ready) return content;
    content += got.bytes;
  }
}

}  // namespace pellux::test
