#include "support/recording_relay.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace pellux::test {

namespace {

constexpr Millis kPoll{50};
// A small send buffer toward the client, and what is still in it is not counted: a byte
// toward the client counts once the client's system has taken it.
constexpr int kClientSendBuffer = 4096;
constexpr std::size_t kPieceSize = 16 * 1024;

}  // namespace

struct RecordingRelay::Joined {
  Fd client;
  Fd server;
  std::size_t link = 0;
  std::atomic<int> pumping{2};
};

RecordingRelay::RecordingRelay(std::string listenAddress, std::string serverAddress,
                               std::vector<std::uint16_t> ports)
    : serverAddress_(std::move(serverAddress)), ports_(std::move(ports)) {
  for (const std::uint16_t port : ports_) {
    listeners_.push_back(listenOn(listenAddress, port, 64));
    listening_ = listening_ && listeners_.back().valid();
  }
  if (!listening_) return;
  for (std::size_t i = 0; i < ports_.size(); ++i) threads_.emplace_back([this, i] { acceptOn(i); });
}

RecordingRelay::~RecordingRelay() { stop(); }

void RecordingRelay::stop() {
  stop_ = true;
  // Accept threads start pumps: join until no thread is left.
  for (;;) {
    std::vector<std::thread> threads;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(threads_);
    }
    if (threads.empty()) return;
    for (std::thread& thread : threads) thread.join();
  }
}

std::vector<RecordingRelay::Link> RecordingRelay::links() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return {links_.begin(), links_.end()};
}

double RecordingRelay::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void RecordingRelay::acceptOn(std::size_t index) {
  while (!stop_) {
    Fd client = acceptWithin(listeners_[index], kPoll, stop_);
    if (!client.valid()) continue;
    const double opened = now();
    ::setsockopt(client.get(), SOL_SOCKET, SO_SNDBUF, &kClientSendBuffer, sizeof kClientSendBuffer);
    Fd server = connectWithin({serverAddress_, ports_[index]}, Millis(2000), stop_);
    if (!server.valid()) continue;
    auto joined = std::make_shared<Joined>();
    joined->client = std::move(client);
    joined->server = std::move(server);
    const std::lock_guard<std::mutex> lock(mutex_);
    joined->link = links_.size();
    links_.push_back(Link{ports_[index], opened, {}, {}});
    threads_.emplace_back([this, joined] { pump(joined, true); });
    threads_.emplace_back([this, joined] { pump(joined, false); });
  }
}

void RecordingRelay::recordTaken(const Joined& joined, std::size_t written,
                                 std::size_t& delivered) {
  int unsent = 0;
  if (::ioctl(joined.client.get(), TIOCOUTQ, &unsent) != 0 || unsent < 0) unsent = 0;
  const std::size_t taken = written - std::min(written, static_cast<std::size_t>(unsent));
  if (taken <= delivered) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  links_[joined.link].toClient.push_back({now(), taken - delivered});
  delivered = taken;
}

void RecordingRelay::pump(std::shared_ptr<Joined> joined, bool towardClient) {
  const Fd& from = towardClient ? joined->server : joined->client;
  const Fd& to = towardClient ? joined->client : joined->server;
  std::size_t written = 0;
  std::size_t delivered = 0;
  while (!stop_) {
    const Received got = receiveSome(from, kPieceSize, kPoll, stop_);
    if (got.closed) break;
    if (got.bytes.empty()) continue;
    if (!towardClient) {
      const std::lock_guard<std::mutex> lock(mutex_);
      links_[joined->link].toServer.push_back({now(), got.bytes.size()});
    }
    if (!sendAll(to, got.bytes, Millis(10000), stop_)) break;
    if (towardClient) {
      written += got.bytes.size();
      recordTaken(*joined, written, delivered);
    }
  }
  // What is left in the send buffer is taken by the client after the last write.
  for (int i = 0; towardClient && delivered < written && i < 2000 && !stop_; ++i) {
    std::this_thread::sleep_for(Millis(1));
    recordTaken(*joined, written, delivered);
  }
  // The end of one direction is passed on; the last pump to end closes both sides.
  ::shutdown(to.get(), SHUT_WR);
  if (--joined->pumping == 0) {
    joined->client.reset();
    joined->server.reset();
  }
}

}  // namespace pellux::test
