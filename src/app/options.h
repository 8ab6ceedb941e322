#pragma once
// The one table of the start-up options: the keyword, how its value is taken, the PELLUX_
// variable that presets it and its help line, in one row each.
#include <span>
#include <string>
#include <string_view>

#include "batch/help_line.h"
#include "exec/session.h"

namespace pellux {

/// What the argument walk keeps besides the session.
struct StartUp {
  Session& session;
  std::string_view programName;
  bool urlGiven = false;
};

/// An option as written: the keyword in the letter case given, and the value after the colon.
struct OptionArgument {
  std::string_view keyword;
  const std::string& value;
};

struct OptionRow {
  std::string_view keyword;  ///< lower case; empty for a variable that no option sets
  /// Takes the option written with a colon and a value; nullptr when it has none.
  void (*apply)(StartUp&, const OptionArgument&);
  /// Takes the option written alone; nullptr when it needs a value. Either form ends the run
  /// itself on a value it refuses.
  void (*applyAlone)(StartUp&);
  std::string_view environment;  ///< PELLUX_ variable, or empty
  /// Takes the variable's value; as the environment's rule has it, a value that does not read
  /// keeps the default.
  void (*fromEnvironment)(Session&, const std::string&);
  HelpLine help;
};

std::span<const OptionRow> optionRows();

/// The row of an option keyword in any letter case, written with a value or alone; nullptr
/// when the keyword is no such option (it is then a command).
const OptionRow* findOption(std::string_view keyword, bool withValue);

}  // namespace pellux
