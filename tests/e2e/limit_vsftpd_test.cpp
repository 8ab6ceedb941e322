// /limit against vsftpd, measured on the server's side of the link: a relay on 127.0.0.2 stands
// between the program and the server, for the control port and every passive port, and
// records when each data byte went through. Over each run the average rate of all its data
// connections together must be within 5 % of the limit and not above it, and no one-second
// window may hold more than the limit and 512 KiB; the completion lines show the real rate.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_relay.h"
#include "vsftpd_run.h"

namespace pellux::test {
namespace {

constexpr std::uint16_t kPassiveCount = 8;
/// How long each run moves data at the limit: over 2.5 s, so that the average counts.
constexpr double kRunSeconds = 2.75;
constexpr std::uint64_t kPeakAllowance = 512 * 1024;

struct LimitCase {
  std::string name;
  std::string limit;  // as written on the command line
  std::uint64_t rate;
  bool upload;
  int sessions;
};

// The case's name in test listings, not its bytes.
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

struct Timeline {
  double start = 0;
  double end = 0;
  std::uint64_t bytes = 0;
  std::vector<RecordingRelay::Piece> pieces;  // in time order
};

/// The data connections' pieces in the direction of the transfers, from the first connection
/// opened to the last byte.
Timeline timelineOf(const std::vector<RecordingRelay::Link>& links, std::uint16_t controlPort,
                    bool upload) {
  Timeline line;
  line.start = 1e300;
  for (const RecordingRelay::Link& link : links) {
    if (link.port == controlPort) continue;
    const auto& pieces = upload ? link.toServer : link.toClient;
    if (pieces.empty()) continue;
    line.start = std::min(line.start, link.opened);
    line.pieces.insert(line.pieces.end(), pieces.begin(), pieces.end());
  }
  std::sort(line.pieces.begin(), line.pieces.end(),
            [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  for (const auto& piece : line.pieces) line.bytes += piece.bytes;
  if (!line.pieces.empty()) line.end = line.pieces.back().seconds;
  return line;
}

/// The most bytes in any one second, windows starting at each piece.
std::uint64_t peakSecond(const Timeline& line) {
  std::uint64_t peak = 0;
  std::uint64_t inside = 0;
  std::size_t first = 0;
  for (std::size_t last = 0; last < line.pieces.size(); ++last) {
    inside += line.pieces[last].bytes;
    while (line.pieces[last].seconds - line.pieces[first].seconds >= 1.0) {
      inside -= line.pieces[first++].bytes;
    }
    peak = std::max(peak, inside);
  }
  return peak;
}

/// The rates of the completion lines, in bytes per second.
std::vector<std::uint64_t> completionRates(const std::string& output) {
  static const std::regex line(
      R"(Transfer complete - [0-9,]+ bytes in [0-9.,]+ seconds \(([0-9,]+) bytes/sec\))");
  std::vector<std::uint64_t> rates;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    std::string digits = (*it)[1].str();
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    rates.push_back(std::stoull(digits));
  }
  return rates;
}

class LimitVsftpd : public VsftpdRun, public ::testing::WithParamInterface<LimitCase> {
 protected:
  void SetUp() override {
    std::random_device seed;
    passiveBase_ = static_cast<std::uint16_t>(51000 + seed() % 9000);
    VsftpdRun::SetUp();
  }
  std::vector<std::string> extraConfig() const override {
    // The later lines win over the harness's own range.
    return {"pasv_min_port=" + std::to_string(passiveBase_),
            "pasv_max_port=" + std::to_string(passiveBase_ + kPassiveCount - 1)};
  }
  std::vector<std::uint16_t> relayedPorts() const {
    std::vector<std::uint16_t> ports{server->port()};
    for (std::uint16_t i = 0; i < kPassiveCount; ++i) ports.push_back(passiveBase_ + i);
    return ports;
  }

  std::uint16_t passiveBase_ = 0;
};

TEST_P(LimitVsftpd, TheServerSeesTheLimitOnAverageAndNoSecondAboveItsAllowance) {
  const LimitCase& c = GetParam();
  const auto size =
      static_cast<std::size_t>(kRunSeconds * static_cast<double>(c.rate) / c.sessions);
  std::vector<std::string> arguments;
  std::string list;
  for (int i = 0; i < c.sessions; ++i) {
    const std::string name = "f" + std::to_string(i);
    const std::string bytes = randomBytes(size, static_cast<unsigned>(i));
    writeFile(c.upload ? path(name) : remote(name), bytes);
    list += name + "\n";
  }
  write("list", list);
  const std::string verb = c.upload ? "/put:" : "/get:";
  arguments.push_back(verb + (c.sessions == 1 ? std::string("f0") : std::string("@list")));
  if (c.sessions > 1) arguments.push_back("/parallel:" + std::to_string(c.sessions));

  RecordingRelay relay("127.0.0.2", "127.0.0.1", relayedPorts());
  ASSERT_TRUE(relay.listening());
  const std::string url =
      "ftp://anonymous:pellux@127.0.0.2:" + std::to_string(server->port()) + "/";
  arguments.insert(arguments.begin(), {url, "/limit:" + c.limit});
  const RunResult result = runPellux(arguments);
  relay.stop();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (int i = 0; i < c.sessions; ++i) {
    const std::string name = "f" + std::to_string(i);
    EXPECT_EQ(read(name), readFile(remote(name))) << name;
  }

  const Timeline line = timelineOf(relay.links(), server->port(), c.upload);
  ASSERT_EQ(line.bytes, size * static_cast<std::size_t>(c.sessions));
  const double seconds = line.end - line.start;
  ASSERT_GE(seconds, 2.5);
  const double average = static_cast<double>(line.bytes) / seconds;
  const std::uint64_t peak = peakSecond(line);
  const double limit = static_cast<double>(c.rate);
  std::cout << c.name << ": " << line.bytes << " bytes in " << seconds << " s, average "
            << average / limit * 100 << " % of the limit, busiest second " << peak << " bytes ("
            << static_cast<double>(peak) / limit * 100 << " %)\n";
  EXPECT_LE(average, limit);
  EXPECT_GE(average, 0.95 * limit);
  EXPECT_LE(peak, c.rate + kPeakAllowance);
  const std::vector<std::uint64_t> rates = completionRates(result.output);
  ASSERT_EQ(rates.size(), static_cast<std::size_t>(c.sessions)) << result.output;
  for (const std::uint64_t rate : rates) {
    EXPECT_LE(rate, c.rate);
    // One session alone moves at the limit; the sessions of a parallel run share it.
    EXPECT_GE(static_cast<double>(rate), 0.9 * limit / c.sessions) << result.output;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rates, LimitVsftpd,
    ::testing::Values(
        LimitCase{"download_512k_1_session", "512k", 512 * 1024, false, 1},
        LimitCase{"upload_512k_1_session", "512K", 512 * 1024, true, 1},
        LimitCase{"download_2m_1_session", "2m", 2 * 1024 * 1024, false, 1},
        LimitCase{"upload_2m_1_session", "2097152", 2 * 1024 * 1024, true, 1},
        LimitCase{"download_512k_4_sessions", "512k", 512 * 1024, false, 4},
        LimitCase{"upload_512k_4_sessions", "512k", 512 * 1024, true, 4},
        LimitCase{"download_2m_4_sessions", "2M", 2 * 1024 * 1024, false, 4},
        LimitCase{"upload_2m_4_sessions", "2m", 2 * 1024 * 1024, true, 4}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });
// clang-format on

using LimitWaits = VsftpdRun;

TEST_F(LimitWaits, ASignalEndsARunWaitingForItsTurn) {
  // A megabyte at 64 KiB/s takes 16 s; the signal comes once the data move.
  const std::string content = randomBytes(1024 * 1024, 3);
  writeFile(remote("down.bin"), content);
  write("up.bin", content);
  for (const std::string command : {"/get:down.bin", "/put:up.bin"}) {
    SCOPED_TRACE(command);
    std::unique_ptr<ChildProcess> child = startPellux({url(), "/limit:64k", command});
    const std::string announced = command == "/get:down.bin" ? "Downloading" : "Uploading";
    ASSERT_TRUE(child->waitForOutput(announced, std::chrono::seconds(20))) << child->output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(child->sendSignal(SIGTERM));
    const RunResult result = child->finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("User abort."), std::string::npos) << result.output;
    EXPECT_LT(seconds, 1.0);
  }
}

}  // namespace
}  // namespace pellux::test
