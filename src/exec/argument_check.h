#pragma once
// The arguments a command will put on a command line, checked before anything is sent: a
// command must not fail half-way (TYPE and PASV sent, RETR refused) or act on a cut name.
#include <cstddef>
#include <optional>
#include <string_view>

#include "batch/command.h"

namespace pellux {

enum class ArgumentFault { LineBreak, TooLong };

/// Why a text cannot be an argument of at most `max` characters on a command line (the rule
/// the client's command lines follow); std::nullopt when it can.
std::optional<ArgumentFault> argumentFault(std::string_view text, std::size_t max);

/// Why one of the decoded command's server arguments (remote names, paths, masks, server
/// commands) cannot go on its command line; std::nullopt when all of them can. Local names
/// and list files are the user's own and are not checked.
std::optional<ArgumentFault> serverArgumentFault(const Command& decoded);

}  // namespace pellux
