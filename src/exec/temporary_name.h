#pragma once
// The name an atomic transfer writes under until its file is complete, so that a reader polling
// the directory never takes a half file for the real one: the real name with a dot before it
// (hidden on POSIX systems) and a fixed suffix after it, in the same directory, valid on Windows
// wherever the real name is.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "exec/argument_check.h"

namespace pellux {

inline constexpr std::string_view kTemporaryPrefix = ".";
inline constexpr std::string_view kTemporarySuffix = ".pellux-part";
/// The longest file name (one path component) that file systems take.
inline constexpr std::size_t kFileNameMax = 255;

/// "dir/.name.pellux-part" for "dir/name" (the directory is what precedes the last "/", "\\" or
/// ":", as for baseName). std::nullopt when the path names no file (empty, ending in a
/// separator, "." or ".."): such a name is refused as it would be without a temporary.
std::optional<std::string> temporaryName(std::string_view path);

/// Whether the last component of a path is a temporary of this rule.
bool isTemporaryName(std::string_view path);

/// Why the temporary of a remote name cannot go on the command lines that name it (STOR, RNFR,
/// DELE), asked before anything is sent: TooLong when it would be longer than they allow or
/// than a file name may be (kFileNameMax), as the name's own faults otherwise. std::nullopt when
/// it can, or when the name has no temporary.
std::optional<ArgumentFault> temporaryArgumentFault(std::string_view remoteName);

}  // namespace pellux
