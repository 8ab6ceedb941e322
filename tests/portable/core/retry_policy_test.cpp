#include "core/retry_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pellux {
namespace {

struct PolicyCase {
  std::string text;
  std::optional<std::pair<std::uint32_t, std::int64_t>> policy;  ///< count, first wait
};

TEST(ParseRetryPolicy, Cases) {
  const std::vector<PolicyCase> cases = {
      {"0", {{0, 5}}},        {"3", {{3, 5}}},           {"3,10", {{3, 10}}},
      {"3,0", {{3, 0}}},      {" 2 , 7", {{2, 7}}},      {"1,86400", {{1, 86400}}},
      {"", std::nullopt},     {"00", std::nullopt},      {"abc", std::nullopt},
      {"-1", std::nullopt},   {"3,", std::nullopt},      {"3,x", std::nullopt},
      {"3,-5", std::nullopt}, {"3,86401", std::nullopt}, {"4294967296", std::nullopt},
  };
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    const auto policy = parseRetryPolicy(c.text);
    ASSERT_EQ(policy.has_value(), c.policy.has_value());
    if (!policy) continue;
    EXPECT_EQ(policy->count, c.policy->first);
    EXPECT_EQ(policy->firstWait, c.policy->second);
  }
}

TEST(RetryPolicy, TheWaitDoublesUpToEightTimesTheFirst) {
  RetryPolicy policy{10, 5};
  std::vector<std::int64_t> waits;
  for (std::uint32_t attempt = 1; attempt <= 6; ++attempt) {
    waits.push_back(policy.waitBefore(attempt));
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{5, 10, 20, 40, 40, 40}));
  EXPECT_EQ((RetryPolicy{3, 0}).waitBefore(3), 0);
  EXPECT_EQ((RetryPolicy{1000000, 86400}).waitBefore(1000000), 8 * 86400);
}

}  // namespace
}  // namespace pellux
