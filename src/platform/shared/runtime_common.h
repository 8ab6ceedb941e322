#pragma once
// Pieces the Windows and OS/2 builds share: both have a C runtime with its own case-blind
// compare, and neither has the POSIX time and host calls of Linux.
#include <string>
#include <string_view>

namespace pellux::platform::shared {

/// Compares with the runtime's case-blind call, which stops at a zero byte; what follows a
/// zero byte is compared as it is.
bool equalsIgnoreCaseWith(int (*compare)(const char*, const char*), std::string_view a,
                          std::string_view b);

}  // namespace pellux::platform::shared
