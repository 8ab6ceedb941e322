#pragma once
// The step a list run takes for one entry, callable by any runner: a transfer with its
// skip-and-restart check and time stamp, and the file and directory actions, remote or local.
// Each prints its own lines and records its failure, as the commands do.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exec/entry_source.h"
#include "exec/handler_support.h"
#include "exec/handlers.h"

namespace pellux {

enum class Direction { Download, Upload };

/// One file to move: the remote and the local name, and how.
struct Transfer {
  Direction direction;
  bool append;
  bool listEntry;  ///< from a list: its failure line and time stamp follow the list's rules
  std::string remote;
  std::string local;
  /// An atomic transfer's temporary: the target's name while the bytes move (set by
  /// transferOne when the switch is on).
  std::optional<std::string> temporary = std::nullopt;
  /// A tree's entry: named once by its path below the root, the same on both sides.
  bool treeEntry = false;
};

/// The transfer of a list entry: get takes the entry's name as the remote name and its second
/// name (the base name without "=") as the local one; put the other way round.
Transfer listTransfer(Direction direction, bool append, const ListEntry& entry);

/// Checks, transfers and stamps one file; `next` is the list entry that follows, when it is
/// known (its queries may go out behind this one's data); `verification` gets the report's word
/// for the transfer's check while the verify switch is on.
handler_support::EntryResult transferOne(Session& session, const Transfer& transfer,
                                         const Transfer* next = nullptr,
                                         std::string_view* verification = nullptr);

/// One file or directory action: where it acts, whether it runs from a list, and the list
/// line it came from.
struct Action {
  HandlerContext& context;
  bool local;
  bool listMode;
  std::string_view listLine;
};

handler_support::EntryResult deleteOne(const Action& action, const std::string& name);
handler_support::EntryResult renameOne(const Action& action, const std::string& from,
                                       const std::string& to);
handler_support::EntryResult makeOne(const Action& action, const std::string& name);
handler_support::EntryResult removeOne(const Action& action, const std::string& name);

}  // namespace pellux
