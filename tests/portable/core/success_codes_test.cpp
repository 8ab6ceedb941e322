#include "core/success_codes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pellux {
namespace {

TEST(SuccessCodes, ValidListsKeepTheirEntriesAsWritten) {
  const struct {
    std::string text;
    std::vector<std::string> entries;
  } valid[] = {
      {"0", {"0"}},
      {"226;250", {"226", "250"}},
      {"25x", {"25x"}},
      {"-1", {"-1"}},
      {" 200", {" 200"}},
      {"0;0", {"0", "0"}},
      {"200;0;3", {"200", "0", "3"}},
  };
  for (const auto& row : valid) {
    SCOPED_TRACE(row.text);
    const std::optional<SuccessCodeList> list = parseSuccessCodes(row.text);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->entries, row.entries);
    EXPECT_EQ(list->joined(), row.text);
  }
}

TEST(SuccessCodes, InvalidListsAreRefused) {
  for (const char* text : {"", "1;;2", "00", "x", "0x1", ";", "200;", ";200", "0 ", " 0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseSuccessCodes(text).has_value());
  }
}

TEST(SuccessCodes, ACodeMatchesTheLeadingIntegerOfAnEntry) {
  const std::optional<SuccessCodeList> parsed = parseSuccessCodes("25x;226;-4");
  ASSERT_TRUE(parsed.has_value());
  const SuccessCodeList& list = *parsed;
  const struct {
    long long code;
    bool matches;
  } rows[] = {{25, true}, {250, false}, {226, true}, {22, false}, {0, false}, {-4, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(list.matches(row.code), row.matches);
  }
  ASSERT_TRUE(parseSuccessCodes("0").has_value());
  EXPECT_TRUE(parseSuccessCodes("0")->matches(0));
  EXPECT_FALSE(SuccessCodeList{}.matches(0));
}

}  // namespace
}  // namespace pellux
