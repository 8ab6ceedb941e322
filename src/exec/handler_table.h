#pragma once
// The executor's half of the command table: for each kind of the keyword table, its handler
// and the log entries it writes itself. The keyword table (batch/keyword_table.h) sits below
// this layer and holds what the parser and the rendering need; this table is checked against
// it when it is compiled, so a kind cannot lack a handler.
#include <cstdint>

#include "batch/command.h"
#include "exec/handlers.h"

namespace pellux {

/// Which log entries a command writes itself instead of the executor.
enum class OwnEntries {
  None,       ///< the executor writes the command entry and the closing entry
  OnFailure,  ///< a failure has written its entries; a success gets the executor's line
  All,        ///< no command entry and no closing entry (log, nolog, ifxq)
};

/// When a command that failed for a transient reason may be sent again (/retry).
enum class Repeat : std::uint8_t {
  Never,            ///< it talks to no server: nothing to try again
  BeforeSending,    ///< only when nothing of it was sent: a second one could act twice
  Always,           ///< a second try only finds it done or not done
  UnlessDataMoved,  ///< a transfer: an append only when none of its data moved
};

struct HandlerRow {
  CommandKind kind;
  Handler run;
  OwnEntries ownEntries;
  /// It sends something to the server, so a lost control connection matters to it.
  bool talksToServer;
  Repeat repeat;
};

/// Whether an attempt of the row's kind that failed after sending may be made again, given
/// whether it appends and the data bytes it moved. A list of such commands retries its
/// entries by this rule, not the list.
bool repeatsAfterSending(Repeat repeat, bool append, std::uint64_t attemptBytes);

/// The row of a parsed command's kind.
const HandlerRow& handlerFor(CommandKind kind);

}  // namespace pellux
