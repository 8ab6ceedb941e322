#pragma once
// The walk of a remote directory tree: which directory to list next, and what the listings
// found, as one side of a tree plan. Pure: the caller lists the directories the walk names
// (from inside each, so no name is misread on the command line) and hands the listings back.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exec/exclude_pattern.h"
#include "exec/tree_plan.h"
#include "ftp/listing.h"

namespace pellux {

/// Deeper than this many levels below the root a directory is not walked.
inline constexpr std::size_t kTreeDepthMax = 64;

/// False for a listed name that cannot stand for an entry inside the directory listed: empty,
/// "." or "..", or holding "/", NUL, CR or LF (no command could name it whole).
bool isWalkableRemoteName(std::string_view name);

class RemoteTreeWalk {
 public:
  struct Problem {
    std::string path;         ///< the entry or directory, relative to the root
    std::string_view reason;  ///< one of exec_text's kWalk... texts
    std::string line;         ///< the listing line that could not be read, when that is why
  };

  explicit RemoteTreeWalk(std::vector<ExcludePattern> excludes);

  /// The next directory to list ("" for the root), in the walk's order; std::nullopt once
  /// every directory found has been listed or given up.
  std::optional<std::string> next();
  /// The listing of the directory next() named.
  void take(const std::string& directory, const Listing& listing);
  /// That directory could not be entered or listed.
  void failed(const std::string& directory);

  const std::vector<Problem>& problems() const { return problems_; }
  /// What was found, times resolved for a server whose zone is `offsetSeconds` east of UTC and
  /// whose clock reads `serverNowLocal` (see resolveListedTime). Not complete when a listing
  /// failed, was cut, held an unreadable line or was refused.
  TreeSide side(std::int64_t serverNowLocal, std::int64_t offsetSeconds) const;
  /// The listed time of every file, for the caller that learns the server's zone from one.
  struct ListedFile {
    std::string path;
    ListedTime time;
  };
  std::vector<ListedFile> listedFiles() const;

 private:
  void problem(std::string path, std::string_view reason, std::string line = {});

  struct Found {
    TreeEntry entry;
    std::optional<ListedTime> time;
  };
  std::vector<ExcludePattern> excludes_;
  std::vector<std::string> pending_;  ///< directories to list, the next one last
  std::set<std::string> uniques_;     ///< of the directories walked, against loops
  std::vector<Found> found_;
  std::vector<Problem> problems_;
  bool complete_ = true;
};

}  // namespace pellux
