#pragma once
// The one border where foreign text (server replies, remote names, list entries) becomes
// console and log text: a control character could move the cursor, hide text or forge a line.
// The console and the session log pass everything they write through it, so only their own
// line breaks (and the console's own redraws) act; a foreign text that may hold a line break
// goes through printable() where it enters a line.
#include <string>
#include <string_view>

namespace pellux {

/// The text with every control character (below 0x20, DEL, and U+0080 to U+009F as UTF-8)
/// shown as \xNN, byte by byte, line breaks included, so it stays on the line it is written on.
std::string printable(std::string_view text);

/// The same, keeping the characters in `kept` (the line breaks, and the backspaces of the
/// console's redraws, that a sink writes on purpose).
std::string printableKeeping(std::string_view text, std::string_view kept);

}  // namespace pellux
