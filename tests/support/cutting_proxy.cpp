#include "support/cutting_proxy.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_socket.h"

namespace pellux::test {
namespace {

constexpr Millis kTick{100};
constexpr Millis kConnectTimeout{5000};
constexpr Millis kSendTimeout{10000};
constexpr std::size_t kPiece = 64 * 1024;

/// The data port a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" line names.
std::optional<std::uint16_t> passivePortOf(const std::string& line) {
  if (line.rfind("227", 0) != 0) return std::nullopt;
  const auto open = line.find('(');
  if (open == std::string::npos) return std::nullopt;
  unsigned h1, h2, h3, h4, p1, p2;
  if (std::sscanf(line.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3, &h4, &p1, &p2) != 6) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(p1 * 256 + p2);
}

}  // namespace

struct CuttingProxy::State {
  std::uint16_t serverPort = 0;
  Fd listener;
  std::atomic<bool> stop{false};
  std::mutex guard;
  std::vector<std::thread> threads;
  std::thread acceptor;
  std::size_t cutAfter = 0;
  int cutsLeft = 0;
  std::atomic<int> cuts{0};

  void spawn(std::thread thread) {
    std::lock_guard lock(guard);
    threads.push_back(std::move(thread));
  }

  /// Whether this data connection is one to cut, decided when it first carries more than the
  /// cut's size.
  bool takeCut() {
    std::lock_guard lock(guard);
    if (cutsLeft == 0) return false;
    --cutsLeft;
    ++cuts;
    return true;
  }

  void acceptClients() {
    while (!stop) {
      Fd client = acceptWithin(listener, kTick, stop);
      if (!client.valid()) continue;
      auto shared = std::make_shared<Fd>(std::move(client));
      spawn(std::thread([this, shared] { relayControl(std::move(*shared)); }));
    }
  }

  /// The server's replies line by line, each 227 pointed at a data listener of the proxy.
  std::string rewritten(std::string& pending) {
    std::string out;
    for (auto end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      if (const auto port = passivePortOf(line)) {
        Fd data = listenOn("127.0.0.1", 0, 1);
        const std::uint16_t own = localPort(data);
        auto shared = std::make_shared<Fd>(std::move(data));
        const std::uint16_t serverData = *port;
        spawn(std::thread([this, shared, serverData] { relayData(*shared, serverData); }));
        line = "227 Entering Passive Mode (127,0,0,1," + std::to_string(own / 256) + "," +
               std::to_string(own % 256) + ").";
      }
      out += line + "\r\n";
    }
    return out;
  }

  void relayControl(Fd client) {
    Fd server = connectWithin({"127.0.0.1", serverPort}, kConnectTimeout, stop);
    if (!server.valid()) return;
    std::string pending;
    relay(client, server, nullptr, [&](std::string& bytes, bool&) {
      pending += bytes;
      bytes = rewritten(pending);
    });
  }

  void relayData(const Fd& listenerOfData, std::uint16_t serverData) {
    Fd client = acceptWithin(listenerOfData, kConnectTimeout, stop);
    if (!client.valid()) return;
    Fd server = connectWithin({"127.0.0.1", serverData}, kConnectTimeout, stop);
    if (!server.valid()) return;
    std::size_t cutAfter = 0;
    {
      std::lock_guard lock(guard);
      cutAfter = this->cutAfter;
    }
    std::size_t carried = 0;
    bool cutting = false;
    relay(server, client, nullptr, [&](std::string& bytes, bool& closeToServer) {
      if (!cutting && carried + bytes.size() > cutAfter && takeCut()) cutting = true;
      if (cutting) {
        bytes.resize(carried < cutAfter ? cutAfter - carried : 0);
        closeToServer = true;
      }
      carried += bytes.size();
    });
  }

  using Shape = std::function<void(std::string&, bool&)>;

  /// Copies both ways until both sides have closed. `fromA` shapes what a sends to b,
  /// `fromB` what b sends to a; a shape may ask to close toward the receiver after its
  /// bytes, after which the sender's bytes are read and dropped.
  void relay(const Fd& a, const Fd& b, const Shape& fromA, const Shape& fromB = nullptr) {
    bool aOpen = true, bOpen = true, toBClosed = false, toAClosed = false;
    while (!stop && (aOpen || bOpen)) {
      pollfd fds[2] = {{a.get(), static_cast<short>(aOpen ? POLLIN : 0), 0},
                       {b.get(), static_cast<short>(bOpen ? POLLIN : 0), 0}};
      if (::poll(fds, 2, static_cast<int>(kTick.count())) <= 0) continue;
      for (int side = 0; side < 2; ++side) {
        if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const Fd& from = side == 0 ? a : b;
        const Fd& to = side == 0 ? b : a;
        bool& open = side == 0 ? aOpen : bOpen;
        bool& toClosed = side == 0 ? toBClosed : toAClosed;
        if (!open) continue;
        Received got = receiveSome(from, kPiece, kTick, stop);
        if (got.wait != Wait::Ready) continue;
        if (got.closed) {
          open = false;
          if (!toClosed) ::shutdown(to.get(), SHUT_WR);
          toClosed = true;
          continue;
        }
        if (toClosed) continue;
        bool closeAfter = false;
        const Shape& shape = side == 0 ? fromA : fromB;
        if (shape) shape(got.bytes, closeAfter);
        if (!sendAll(to, got.bytes, kSendTimeout, stop)) return;
        if (closeAfter) {
          ::shutdown(to.get(), SHUT_WR);
          toClosed = true;
        }
      }
    }
  }
};

CuttingProxy::CuttingProxy(std::uint16_t serverPort) : state_(std::make_unique<State>()) {
  state_->serverPort = serverPort;
  state_->listener = listenOn("127.0.0.1", 0);
  if (state_->listener.valid()) {
    state_->acceptor = std::thread([this] { state_->acceptClients(); });
  }
}

CuttingProxy::~CuttingProxy() {
  state_->stop = true;
  if (state_->acceptor.joinable()) state_->acceptor.join();
  // No thread is started once the acceptor has ended, but a control relay may still spawn a
  // data relay until it sees the stop.
  for (;;) {
    std::vector<std::thread> running;
    {
      std::lock_guard lock(state_->guard);
      running.swap(state_->threads);
    }
    if (running.empty()) break;
    for (std::thread& thread : running) thread.join();
  }
}

bool CuttingProxy::listening() const { return state_->listener.valid(); }

std::uint16_t CuttingProxy::port() const { return localPort(state_->listener); }

void CuttingProxy::cutUploadsAfter(std::size_t bytes, int times) {
  std::lock_guard lock(state_->guard);
  state_->cutAfter = bytes;
  state_->cutsLeft = times;
}

int CuttingProxy::cuts() const { return state_->cuts; }

}  // namespace pellux::test
