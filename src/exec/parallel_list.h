#pragma once
// A list run over several sessions at once: the further sessions log in like the first, go to
// its remote directory and take its switches; the entries are handed out in list order, and
// each entry's console and log lines are written whole, in list order, so that the output
// reads as one session's would.
#include <cstdint>
#include <functional>
#include <string>

#include "exec/entry_source.h"
#include "exec/handler_support.h"
#include "exec/handlers.h"

namespace pellux {

/// What one entry comes to, run in the context of the session that took it.
using ParallelEntryAction =
    std::function<handler_support::EntryResult(HandlerContext& context, const ListEntry& entry)>;

/// forEachEntry over up to `sessions` sessions (the context's own among them); with one, or on
/// a build without threads, forEachEntry itself. The source is read under a lock, by one session
/// at a time. A data connection that could not be made stops
/// the handing out; the entries running finish, and what follows the failed one in list order
/// is neither written nor counted, as in a run of one session. A further session that cannot
/// log in is left out, and said so once before the first entry's lines.
handler_support::ListOutcome forEachEntryInParallel(HandlerContext& context, EntrySource& source,
                                                    std::uint32_t sessions,
                                                    const ParallelEntryAction& action);

/// What one entry comes to, shown the entry that follows it when that is known.
using RunEntryAction = std::function<handler_support::EntryResult(
    HandlerContext& context, const ListEntry& entry, const ListEntry* following)>;

/// A list run as the run's switches have it: spread over /parallel's sessions (no entry is then
/// shown its follower), or on the one session, each entry read ahead while pipelining, so that
/// its queries can go out behind the data of the entry before (a download's) or with the size
/// check of its closing reply (an upload's: only then is the server done with it).
handler_support::ListOutcome forEachEntryOfRun(HandlerContext& context, EntrySource& source,
                                               const RunEntryAction& action);

}  // namespace pellux
