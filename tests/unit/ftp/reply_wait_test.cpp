// Waiting for an answer: polled while the peer answers within the limit, asleep otherwise.
#include "ftp/reply_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/platform.h"

namespace pellux {
namespace {

using platform::Connection;
using platform::WaitResult;
using namespace std::chrono_literals;

/// Both ends of a loopback connection.
struct Pair {
  Pair() {
    Connection listener = Connection::listenAt(platform::Endpoint(0x0100007Fu, 0), 1);
    const auto at = listener.local();
    EXPECT_TRUE(at);
    if (!at) return;
    client = Connection::open(at->family);
    EXPECT_EQ(client.connect(*at, 5), platform::ConnectResult::Connected);
    EXPECT_EQ(listener.waitReadable(5), WaitResult::Ready);
    server = listener.accept(nullptr);
  }
  void answer() { ASSERT_TRUE(server.sendAll("200 Okay.\r\n", 11)); }
  void read() {
    char buffer[64];
    EXPECT_GT(client.receive(buffer, sizeof buffer), 0);
  }
  Connection client;
  Connection server;
};

/// The processor time the whole process used while `wait` ran.
template <typename Wait>
std::chrono::milliseconds processorTimeOf(Wait wait) {
  const std::clock_t start = std::clock();
  wait();
  return std::chrono::milliseconds((std::clock() - start) * 1000 / CLOCKS_PER_SEC);
}

TEST(ReplyWait, PollsWhileAnswersComeWithinTheLimitAndSleepsOnceOneIsLate) {
  Pair pair;
  ASSERT_TRUE(pair.server);
  ReplyWait wait;
  ASSERT_TRUE(wait.polling());

  // An answer already there.
  pair.answer();
  EXPECT_EQ(wait.waitReadable(pair.client, 5), WaitResult::Ready);
  EXPECT_TRUE(wait.polling());
  pair.read();

  // A late answer: polled for the limit only, then waited for asleep.
  std::thread late([&] {
    std::this_thread::sleep_for(200ms);
    pair.answer();
  });
  const auto used =
      processorTimeOf([&] { EXPECT_EQ(wait.waitReadable(pair.client, 5), WaitResult::Ready); });
  late.join();
  EXPECT_LT(used, 100ms) << "the wait kept polling past its limit";
  EXPECT_FALSE(wait.polling());
  pair.read();

  // The next answer comes at once: polling again.
  pair.answer();
  EXPECT_EQ(wait.waitReadable(pair.client, 5), WaitResult::Ready);
  EXPECT_TRUE(wait.polling());
  pair.read();
}

TEST(ReplyWait, NoAnswerTimesOutAfterTheWholeWaitAndAClosedPeerIsReadable) {
  Pair pair;
  ASSERT_TRUE(pair.server);
  ReplyWait wait;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait.waitReadable(pair.client, 1), WaitResult::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_FALSE(wait.polling());
  // Only looking: nothing there, at once.
  EXPECT_EQ(wait.waitReadable(pair.client, 0), WaitResult::TimedOut);

  pair.server.abandon();
  EXPECT_EQ(wait.waitReadable(pair.client, 5), WaitResult::Ready);
  char byte = 0;
  EXPECT_EQ(pair.client.receive(&byte, 1), 0);
}

}  // namespace
}  // namespace pellux
