#pragma once
// The walk of a local directory tree into one side of a tree plan: links are entries of their
// own (never followed), and a directory more than kTreeDepthMax levels down is not entered.
#include <string>
#include <string_view>
#include <vector>

#include "exec/exclude_pattern.h"
#include "exec/tree_plan.h"

namespace pellux {

struct LocalTree {
  TreeSide side;
  /// The directories that could not be read or were too deep, relative to the root ("" for
  /// the root itself), with the reason.
  struct Problem {
    std::string path;
    std::string_view reason;
  };
  std::vector<Problem> problems;
  bool rootMissing = false;  ///< the root is not there at all (not a failure for a target)
};

/// Walks the tree below `root`; excluded directories are not entered.
LocalTree walkLocalTree(const std::string& root, const std::vector<ExcludePattern>& excludes);

}  // namespace pellux
