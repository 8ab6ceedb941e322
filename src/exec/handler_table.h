#pragma once
// The executor's half of the command table: for each kind of the keyword table, its handler
// and the log entries it writes itself. The keyword table (batch/keyword_table.h) sits below
// this layer and holds what the parser and the rendering need; this table is checked against
// it when it is compiled, so a kind cannot lack a handler.
#include "batch/command.h"
#include "exec/handlers.h"

namespace pellux {

/// Which log entries a command writes itself instead of the executor.
enum class OwnEntries {
  None,       ///< the executor writes the command entry and the closing entry
  OnFailure,  ///< a failure has written its entries; a success gets the executor's line
  All,        ///< no command entry and no closing entry (log, nolog, ifxq)
};

struct HandlerRow {
  CommandKind kind;
  Handler run;
  OwnEntries ownEntries;
};

/// The row of a parsed command's kind.
const HandlerRow& handlerFor(CommandKind kind);

}  // namespace pellux
