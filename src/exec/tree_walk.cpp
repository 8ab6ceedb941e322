/*
 * Drives the listing of a remote tree without talking to the server itself. The caller takes a
 * directory from next(), lists it, and hands the outcome to take() or failed(), until next()
 * returns nothing. take() records the entries and queues the subdirectories, while each problem
 * marks the walk incomplete, which later stops the planner from pruning. Times stay as listed
 * until side() resolves them with the server's clock and offset.
 */
#include "exec/tree_walk.h"

#include <algorithm>

#include "exec/messages.h"

namespace pellux {
namespace {

std::size_t depthOf(std::string_view path) {
  return path.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

std::string joined(std::string_view directory, std::string_view name) {
  return directory.empty() ? std::string(name) : std::string(directory) + "/" + std::string(name);
}

}  // namespace

bool isWalkableRemoteName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length is given because the set contains a NUL, which would otherwise end it after the
  // slash. A slash would change the path, and CR or LF would end an FTP command line early.
  return name.find_first_of(std::string_view("/\0\r\n", 4)) == std::string_view::npos;
}

RemoteTreeWalk::RemoteTreeWalk(std::vector<ExcludePattern> excludes)
    : excludes_(std::move(excludes)), pending_{""} {}

// Takes from the back, so the walk goes depth first: a directory's subtree is finished before its
// next sibling.
std::optional<std::string> RemoteTreeWalk::next() {
  if (pending_.empty()) return std::nullopt;
  std::string directory = std::move(pending_.back());
  pending_.pop_back();
  return directory;
}

void RemoteTreeWalk::problem(std::string path, std::string_view reason, std::string line) {
  problems_.push_back({std::move(path), reason, std::move(line)});
  complete_ = false;
}

void RemoteTreeWalk::failed(const std::string& directory) {
  problem(directory, exec_text::kWalkListingFailed);
}

void RemoteTreeWalk::take(const std::string& directory, const Listing& listing) {
  // The root appears in no parent's listing, so its identity is recorded here; otherwise a link
  // back to it would be walked once more.
  if (directory.empty() && !listing.directoryUnique.empty()) {
    uniques_.insert(listing.directoryUnique);
  }
  for (const std::string& line : listing.unreadable) {
    problem(directory, exec_text::kWalkUnreadableLine, line);
  }
  // The entries that did arrive are still recorded below; only the completeness is lost.
  if (listing.cut == ListingCut::TooManyEntries) {
    problem(directory, exec_text::kWalkTooManyEntries);
  } else if (listing.cut != ListingCut::None) {
    problem(directory, exec_text::kWalkListingCut);
  }
  std::vector<std::string> subdirectories;
  for (const ListingEntry& entry : listing.entries) {
    if (!isWalkableRemoteName(entry.name)) {
      problem(joined(directory, entry.name), exec_text::kWalkUnusableName);
      continue;
    }
    const std::string path = joined(directory, entry.name);
    const bool isDirectory = entry.type == EntryType::Directory;
    // An excluded directory is not entered, so only the entry itself is left to match.
    if (isExcluded(excludes_, path, isDirectory)) continue;
    if (isDirectory) {
      // Tested before the unique id is stored, so a directory that is too deep does not block the
      // same one reached by a shorter path later. Where the server gives no ids, this limit is
      // what ends a loop of links.
      if (depthOf(path) > kTreeDepthMax) {
        problem(path, exec_text::kWalkTooDeep);
        continue;
      }
      // The same directory under another name (a link the server presents as a directory).
      if (!entry.unique.empty() && !uniques_.insert(entry.unique).second) {
        problem(path, exec_text::kWalkReachedTwice);
        continue;
      }
      subdirectories.push_back(path);
    }
    // A size the server did not give becomes 0. The time is kept beside the entry, unresolved.
    Found found{TreeEntry{path, entry.type, entry.size.value_or(0), std::nullopt}, entry.modified};
    found_.push_back(std::move(found));
  }
  // Listed in byte order of their names: the first one is taken next.
  std::sort(subdirectories.begin(), subdirectories.end(), std::greater<>());
  for (std::string& subdirectory : subdirectories) pending_.push_back(std::move(subdirectory));
}

// Changes nothing in the walk, so it can be called again once a better offset is known. A date
// that does not exist leaves the entry without a time, which the planner treats as undecided.
TreeSide RemoteTreeWalk::side(std::int64_t serverNowLocal, std::int64_t offsetSeconds) const {
  TreeSide side;
  side.complete = complete_;
  side.entries.reserve(found_.size());
  for (const Found& found : found_) {
    TreeEntry entry = found.entry;
    if (found.time) entry.time = resolveListedTime(*found.time, serverNowLocal, offsetSeconds);
    side.entries.push_back(std::move(entry));
  }
  return side;
}

std::vector<RemoteTreeWalk::ListedFile> RemoteTreeWalk::listedFiles() const {
  std::vector<ListedFile> files;
  for (const Found& found : found_) {
    if (found.entry.type == EntryType::File && found.time) {
      files.push_back({found.entry.path, *found.time});
    }
  }
  return files;
}

}  // namespace pellux
