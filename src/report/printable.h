#pragma once
// The one border where foreign text (server replies, remote names, list entries) becomes
// console and log text: a control character could move the cursor, hide text or forge a line.
#include <string>
#include <string_view>

namespace pellux {

/// The text with every control character (below 0x20, and DEL) shown as \xNN, line breaks
/// included, so it stays on the line it is written on.
std::string printable(std::string_view text);

/// The same, keeping the characters in `kept` (the line breaks and backspaces a console or
/// log sink writes on purpose).
std::string printableKeeping(std::string_view text, std::string_view kept);

}  // namespace pellux
