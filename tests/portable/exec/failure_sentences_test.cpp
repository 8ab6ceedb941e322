// The sentences built from fragments, each tested whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "exec/messages.h"

namespace pellux::exec_text {
namespace {

constexpr Failure kClosed{FailureCause::SocketFailure, 0, false, false, Transport::Closed};
constexpr Failure kReset{FailureCause::SocketFailure, 104, false, false, Transport::Reset};
constexpr Failure kBroken{FailureCause::SocketFailure, 113, false, false, Transport::Broken};
constexpr Failure kRefused{FailureCause::ServerReplyFailure, 550};
constexpr Failure kTimedOut{FailureCause::HostTimeout, 0, false, false, Transport::TimedOut};

TEST(FailureSentences, Retry) {
  EXPECT_EQ(retryLine(1, 3, 5, "x"), "Retry 1 of 3 in 5 seconds after: x");
  // Only the cause's first line: a local failure's system text stays out.
  EXPECT_EQ(retryLine(2, 2, 40, "local file read failure (errno = 5)\nInput/output error"),
            "Retry 2 of 2 in 40 seconds after: local file read failure (errno = 5)");
}

TEST(FailureSentences, TransferCommandFailed) {
  EXPECT_EQ(commandFailedLine("RETR", kRefused, 550), "RETR command failed; response = 550");
  EXPECT_EQ(commandFailedLine("RETR", kClosed, 0),
            "RETR command failed; connection closed by the server.");
  EXPECT_EQ(commandFailedLine("STOR", kReset, 150),
            "STOR command failed; connection reset by the server.");
  EXPECT_EQ(commandFailedLine("APPE", kBroken, 0), "APPE command failed; response = 0");
}

TEST(FailureSentences, ListingFailed) {
  EXPECT_EQ(listingFailedLine(false, kRefused, 550),
            "List retrieval failed - server response: 550");
  EXPECT_EQ(listingFailedLine(true, kClosed, std::nullopt),
            "Name list retrieval failed - connection closed by the server.");
  EXPECT_EQ(listingFailedLine(false, kTimedOut, std::nullopt),
            "List retrieval failed - timed out waiting for the server.");
  EXPECT_EQ(listingFailedLine(false, kBroken, std::nullopt),
            "List retrieval failed - socket error encountered.");
}

TEST(FailureSentences, RemoteCommandFailed) {
  EXPECT_EQ(remoteCommandFailedLine(kRefused, 550),
            "Remote command failed with response code 550.");
  EXPECT_EQ(remoteCommandFailedLine(kClosed, 0),
            "Remote command failed: connection closed by the server.");
  EXPECT_EQ(remoteCommandFailedLine(kTimedOut, 150),
            "Remote command failed: timed out waiting for the server.");
}

TEST(FailureSentences, ServerResponse) {
  EXPECT_EQ(serverResponseLine(kRefused, 550), "Server response code: 550");
  EXPECT_EQ(serverResponseLine(kReset, 0), "No server response: connection reset by the server.");
  EXPECT_EQ(serverResponseLine(kBroken, 0), "Server response code: 0");
}

}  // namespace
}  // namespace pellux::exec_text
