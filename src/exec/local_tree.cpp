#include "exec/local_tree.h"

#include <algorithm>
#include <cerrno>

#include "exec/messages.h"
#include "exec/tree_walk.h"
#include "platform/platform.h"

namespace pellux {
namespace {

EntryType typeOf(platform::DirectoryEntry::Kind kind) {
  using Kind = platform::DirectoryEntry::Kind;
  switch (kind) {
    case Kind::File:
      return EntryType::File;
    case Kind::Directory:
      return EntryType::Directory;
    case Kind::Link:
      return EntryType::Link;
    case Kind::Other:
      break;
  }
  return EntryType::Other;
}

std::string below(const std::string& root, const std::string& path) {
  if (path.empty()) return root;
  return root.ends_with('/') ? root + path : root + "/" + path;
}

}  // namespace

LocalTree walkLocalTree(const std::string& root, const std::vector<ExcludePattern>& excludes) {
  LocalTree tree;
  // Depth first, each directory's subdirectories in byte order, so memory grows with the
  // directories waiting rather than with the whole tree's depth times its width.
  std::vector<std::pair<std::string, std::size_t>> pending{{"", 0}};
  while (!pending.empty()) {
    auto [directory, depth] = std::move(pending.back());
    pending.pop_back();
    auto entries = platform::directoryEntries(below(root, directory));
    if (!entries) {
      if (directory.empty() && platform::lastError() == ENOENT) {
        tree.rootMissing = true;
      } else {
        tree.problems.push_back({directory, exec_text::kWalkListingFailed});
        tree.side.complete = false;
      }
      continue;
    }
    std::vector<std::string> subdirectories;
    for (platform::DirectoryEntry& found : *entries) {
      const std::string path = directory.empty() ? found.name : directory + "/" + found.name;
      const EntryType type = typeOf(found.kind);
      if (isExcluded(excludes, path, type == EntryType::Directory)) continue;
      if (type == EntryType::Directory) {
        if (depth + 1 > kTreeDepthMax) {
          tree.problems.push_back({path, exec_text::kWalkTooDeep});
          tree.side.complete = false;
          continue;
        }
        subdirectories.push_back(path);
      }
      TreeEntry entry{path, type, found.size, std::nullopt};
      if (type == EntryType::File) entry.time = TreeTime{found.modified};
      tree.side.entries.push_back(std::move(entry));
    }
    std::sort(subdirectories.begin(), subdirectories.end(), std::greater<>());
    for (std::string& subdirectory : subdirectories) {
      pending.emplace_back(std::move(subdirectory), depth + 1);
    }
  }
  return tree;
}

}  // namespace pellux
