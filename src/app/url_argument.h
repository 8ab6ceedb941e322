#pragma once
// The URL of a run: given as an argument, or read from the first line of a file (/url).
#include <string>
#include <string_view>

#include "app/options.h"

namespace pellux {

/// A URL argument: refused when one was given before, or when it does not parse.
void urlArgument(StartUp& state, std::string_view text);
/// /url:<file>: the URL on the file's first line.
void urlOption(StartUp& state, const std::string& name);

}  // namespace pellux
