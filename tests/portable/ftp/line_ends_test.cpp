// The ASCII conversions must give the same file whatever way TCP or the file reads cut the
// stream, so every case is run whole, cut once at every position, and one byte at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/ftp_client.h"

namespace pellux {
namespace {

struct LineEndCase {
  std::string name;
  std::string input;
  std::string expected;
};

/// Runs one converter over the input cut into blocks at the given positions. Each output
/// buffer has exactly the size the converter asks for, so the sanitizer sees any overrun.
template <typename Converter>
std::string convertInBlocks(const std::string& input, const std::vector<std::size_t>& cuts,
                            std::size_t (*room)(std::size_t)) {
  Converter converter;
  std::string result;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(input.size());
  for (const std::size_t to : ends) {
    const std::string block = input.substr(from, to - from);
    std::vector<char> out(room(block.size()));
    const std::size_t length = converter.convert(block, out.data());
    EXPECT_LE(length, out.size());
    result.append(out.data(), length);
    from = to;
  }
  // The download side writes a CR it held back once the data have ended.
  if constexpr (requires { converter.finish(nullptr); }) {
    char tail[1];
    result.append(tail, converter.finish(tail));
  }
  return result;
}

std::size_t crlfRoom(std::size_t input) { return input + 1; }
std::size_t lfRoom(std::size_t input) { return 2 * input; }

template <typename Converter>
void expectIndependentOfSplits(const LineEndCase& row, std::size_t (*room)(std::size_t)) {
  SCOPED_TRACE(row.name);
  EXPECT_EQ(convertInBlocks<Converter>(row.input, {}, room), row.expected) << "whole";
  for (std::size_t cut = 0; cut <= row.input.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(convertInBlocks<Converter>(row.input, {cut}, room), row.expected);
  }
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < row.input.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(convertInBlocks<Converter>(row.input, everyByte, room), row.expected)
      << "one byte at a time";
}

TEST(CrlfToLf, GivesTheSameResultWhereverTheBlocksAreCut) {
  const std::vector<LineEndCase> cases = {
      {"empty", "", ""},
      {"pair becomes LF", "a\r\nb", "a\nb"},
      {"bare pair", "\r\n", "\n"},
      {"two pairs", "\r\n\r\n", "\n\n"},
      {"lone LF stays", "a\nb", "a\nb"},
      {"lone CR stays", "a\rb", "a\rb"},
      {"CR at the very end stays", "abc\r", "abc\r"},
      {"only a CR", "\r", "\r"},
      {"two CRs", "\r\r", "\r\r"},
      {"CR before a pair", "\r\r\n", "\r\n"},
      {"LF then CR", "x\n\r", "x\n\r"},
      {"CR LF LF", "\r\n\n", "\n\n"},
      {"mixed lines", "one\r\ntwo\nthree\r\r\nfour\r", "one\ntwo\nthree\r\nfour\r"},
  };
  for (const auto& row : cases) expectIndependentOfSplits<CrlfToLf>(row, crlfRoom);
}

TEST(CrlfToLf, HoldsBackAFinalCrUntilTheNextBlockOrTheEnd) {
  CrlfToLf converter;
  char out[8];
  EXPECT_EQ(converter.convert("ab\r", out), 2u);
  EXPECT_EQ(std::string(out, 2), "ab");
  // An empty block (a zero-length read) does not release the held CR.
  EXPECT_EQ(converter.convert("", out), 0u);
  EXPECT_EQ(converter.convert("\nc", out), 2u);
  EXPECT_EQ(std::string(out, 2), "\nc");
  EXPECT_EQ(converter.finish(out), 0u);

  EXPECT_EQ(converter.convert("z\r", out), 1u);
  EXPECT_EQ(converter.finish(out), 1u);
  EXPECT_EQ(out[0], '\r');
  EXPECT_EQ(converter.finish(out), 0u) << "the held CR is written once";
}

TEST(LfToCrlf, GivesTheSameResultWhereverTheBlocksAreCut) {
  const std::vector<LineEndCase> cases = {
      {"empty", "", ""},
      {"six bytes become seven", "a\nb\r\nc", "a\r\nb\r\nc"},
      {"lone LF", "\n", "\r\n"},
      {"pair stays", "\r\n", "\r\n"},
      {"two LFs", "\n\n", "\r\n\r\n"},
      {"pair then LF", "\r\n\n", "\r\n\r\n"},
      {"CR CR LF", "\r\r\n", "\r\r\n"},
      {"lone CR stays", "a\r\rb\n", "a\r\rb\r\n"},
      {"CR then text then LF", "\rx\n", "\rx\r\n"},
      {"text lines", "one\ntwo\r\nthree\n", "one\r\ntwo\r\nthree\r\n"},
  };
  for (const auto& row : cases) expectIndependentOfSplits<LfToCrlf>(row, lfRoom);
}

TEST(LfToCrlf, AnLfAfterACrThatEndedThePreviousBlockGetsNoSecondCr) {
  LfToCrlf converter;
  char out[8];
  ASSERT_EQ(converter.convert("a\r", out), 2u);
  EXPECT_EQ(std::string(out, 2), "a\r");
  ASSERT_EQ(converter.convert("\nb", out), 2u);
  EXPECT_EQ(std::string(out, 2), "\nb");
  // Only a CR excuses the next LF: a block that ends in LF does not.
  ASSERT_EQ(converter.convert("x\n", out), 3u);
  ASSERT_EQ(converter.convert("\n", out), 2u);
  EXPECT_EQ(std::string(out, 2), "\r\n");
}

}  // namespace
}  // namespace pellux
