#pragma once
// The pure part of the parser: one keyword/value pair to a Command or to the rejection text.
// CommandQueue::parseCommand prints and logs the rejection and queues the command.
#include <string>
#include <string_view>
#include <variant>

#include "batch/command.h"

namespace pellux {

struct ParseRejection {
  /// Line: the text and a line break. Block: a line break before as well.
  enum class Form { Line, Block };
  Form form;
  std::string text;  ///< also the plain log line
  friend bool operator==(const ParseRejection&, const ParseRejection&) = default;
};

using ParseResult = std::variant<Command, ParseRejection>;

/// The keyword may begin with "!"; the value is the text after the first colon.
ParseResult parseCommandText(std::string_view keyword, std::string_view value);

}  // namespace pellux
