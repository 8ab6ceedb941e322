#pragma once
// What a directory-tree command does, computed from what the walk found on both sides before
// anything is carried out, so that a preview, the report and a parallel run all read the same
// list. Pure: no client, no console, no file system.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/base_name.h"
#include "exec/exclude_pattern.h"
#include "exec/messages.h"
#include "ftp/listing.h"

namespace pellux {

/// A modification time in seconds since 1970 (UTC) and how precise it is: the true time lies
/// in [seconds, seconds + the precision's width): 1 s, 60 s or a day.
struct TreeTime {
  std::int64_t seconds = 0;
  ListedTime::Precision precision = ListedTime::Precision::Second;
  friend bool operator==(const TreeTime&, const TreeTime&) = default;
};

/// A LIST time (no zone) as UTC, for a server whose zone is `offsetSeconds` east of UTC and
/// whose clock, in that zone, reads `serverNowLocal` (seconds since 1970 of its own fields).
/// An "HH:MM" entry lies within the six months before that: it takes the year of the
/// server's now, or the one before when that would put it more than a day ahead.
/// MLSD times (UTC already) pass through. std::nullopt for a date that does not exist.
std::optional<TreeTime> resolveListedTime(const ListedTime& time, std::int64_t serverNowLocal,
                                          std::int64_t offsetSeconds);

/// The server's zone offset learned from one file listed with an "HH:MM" time (its fields,
/// year resolved, read as UTC) and its MDTM time (UTC): the difference, rounded to the
/// quarter hour every zone is a multiple of.
std::int64_t learnedOffset(std::int64_t listedLocalSeconds, std::int64_t mdtmUtcSeconds);

enum class TimeVerdict : std::uint8_t {
  Same,       ///< up to date
  Differs,    ///< transfer
  Undecided,  ///< the listing's precision cannot tell: ask the exact time (MDTM)
};
/// Times are the same when they lie within one second of each other, also where a listing
/// gives only the minute; a listing that gives only the day cannot decide. When the target
/// cannot keep times (an upload to a server that sets none), the target's copy is up to date
/// when it is not older than the source.
TimeVerdict compareTimes(const TreeTime& source, const TreeTime& target, bool targetKeepsTimes);

/// One entry a walk found, with its path relative to the tree's root ("/" between names).
struct TreeEntry {
  std::string path;
  EntryType type = EntryType::File;
  std::uint64_t size = 0;
  std::optional<TreeTime> time;
};

/// What the walk found on one side. `complete` is false when any listing of it failed, was cut
/// or held a line that could not be read: nothing may then be removed.
struct TreeSide {
  std::vector<TreeEntry> entries;
  bool complete = true;
};

enum class TreeDirection : std::uint8_t { Download, Upload };

struct TreeRules {
  TreeDirection direction = TreeDirection::Download;
  bool prune = false;
  std::vector<ExcludePattern> excludes;
  /// Upload: the server keeps the times set on it (MFMT, or a form that was seen to work).
  bool targetKeepsTimes = true;
  /// Download: the rules that names from the server must pass to become local names.
  LocalNameRules localNames = LocalNameRules::Posix;
};

struct TreeStep {
  enum class Kind : std::uint8_t {
    MakeDirectory,
    Transfer,
    SetTime,  ///< after its transfer: the target gets the source's time
    Remove,
    Skip,     ///< named once, not a failure (a symbolic link, a device)
    AskTime,  ///< the exact time of the remote file decides (MDTM), then plan again
    Fail,     ///< a failed entry (a refused name, a file where a directory is, ...)
  };
  Kind kind;
  std::string path;
  bool directory = false;
  std::string_view reason;
  friend bool operator==(const TreeStep&, const TreeStep&) = default;
};

struct TreePlan {
  /// In the order to carry out: the entries of a directory in byte order of their names,
  /// files before subdirectories, a directory made before its contents; removals last, each
  /// directory after everything inside it.
  std::vector<TreeStep> steps;
  std::size_t total = 0;     ///< the source's files that are not excluded
  std::size_t upToDate = 0;  ///< of those, the ones that cost nothing
  /// Why pruning removes nothing although asked (the command then fails); empty otherwise.
  std::string_view pruneRefused;
};

/// The plan that makes the target a copy of the source under the rules.
TreePlan planTree(const TreeSide& source, const TreeSide& target, const TreeRules& rules);

}  // namespace pellux
