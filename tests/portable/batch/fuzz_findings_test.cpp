// Inputs the fuzz targets found faults with, kept as regular cases.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "batch/command.h"
#include "batch/command_parser.h"
#include "batch/messages.h"

namespace pellux {
namespace {

/// The keyword and value of a rendering, split at its first colon.
ParseResult parseRendering(const std::string& rendering) {
  const std::size_t colon = rendering.find(':');
  return parseCommandText(rendering.substr(0, colon), rendering.substr(colon + 1));
}

// A sleep value whose number lies beyond the field limit was accepted, but the kept field
// reads as 0: the rendering (a failure file line) was then rejected on reload.
TEST(FuzzFindings, ASleepTimeBeyondTheFieldLimitIsRejected) {
  for (const std::string& padding :
       {std::string(kOperandMax, ' '), std::string(kOperandMax - 1, '\t') + "+"}) {
    const std::string value = padding + "5";
    SCOPED_TRACE(value.substr(kOperandMax - 2));
    const ParseResult result = parseCommandText("sleep", value);
    const auto* rejection = std::get_if<ParseRejection>(&result);
    ASSERT_NE(rejection, nullptr);
    EXPECT_EQ(rejection->form, ParseRejection::Form::Line);
    EXPECT_EQ(rejection->text, std::string(batch_text::kInvalidSleepTime) + value);
  }
}

TEST(FuzzFindings, ASleepTimeWithinTheFieldLimitSurvivesTheRoundTrip) {
  // The number is kept, only the tail beyond the limit is cut.
  const std::string value = std::string(kOperandMax - 2, ' ') + "12" + std::string(40, 'x');
  const ParseResult result = parseCommandText("!sleep", value);
  const auto* command = std::get_if<Command>(&result);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->operand1, value.substr(0, kOperandMax));
  const ParseResult again = parseRendering(renderCommand(*command));
  ASSERT_TRUE(std::holds_alternative<Command>(again));
  EXPECT_EQ(std::get<Command>(again), *command);
}

}  // namespace
}  // namespace pellux
