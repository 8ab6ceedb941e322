#pragma once
// The usage text, --help, and the two ways start-up ends early on what it was given.
#include <string>
#include <string_view>

namespace pellux {

/// The usage text: its fixed parts around the help lines of the options and switches.
std::string usageText(std::string_view programName);
/// --help: the usage text, then the address, TLS and unattended-run lines and the exit codes.
std::string helpText(std::string_view programName);

/// Prints the usage text and ends with exit code 1.
[[noreturn]] void usageExit(std::string_view programName);
/// Prints message, value and end as one block and ends with exit code 1.
[[noreturn]] void failWith(std::string_view message, std::string_view value, std::string_view end);

}  // namespace pellux
