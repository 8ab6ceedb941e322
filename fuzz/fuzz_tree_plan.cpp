// Directory-tree plans and exclude patterns, from trees and patterns the input builds. A plan
// removes only the target's entries, only when pruning may, never an excluded one, and each
// directory after everything inside it; it transfers only the source's files and makes a
// directory before anything inside it; it does not depend on the order the walk found the
// entries in. A glob without "/" never matches a path that holds one.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "exec/tree_plan.h"
#include "fuzz_support.h"

namespace {

using pellux::EntryType;
using pellux::TreeEntry;
using pellux::TreeSide;
using pellux::TreeStep;
using pellux::fuzz::check;
using pellux::fuzz::InputBytes;

// "b" and "B" differ only in case, and "con", "d." and "a\b" are names Windows does not take as
// they stand. No name holds a "/", so the slashes in a path are just the joins between names.
constexpr std::string_view kNames[] = {"a", "b", "B", "c.o", "x y", "con", "..", "d.", "a\\b"};
constexpr std::string_view kPatternCharacters = "*?[]!^-/\\abco.";

// "a/b/c.o" gives "a/b" and "a" gives "", the value that ends each loop climbing to the top.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Entries with their parents as directories, one entry per path.
TreeSide buildSide(InputBytes& input, std::size_t count) {
  // Keyed by path, so a duplicate is easy to refuse and the finished side is sorted, a directory
  // ahead of what it holds.
  std::map<std::string, TreeEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    // One byte sets both depth and type: 14 gives 14 % 3 + 1 = 3 names, and (14 >> 2) % 5 = 3
    // picks Link.
    const std::uint8_t shape = input.byte();
    std::string path;
    for (int depth = 0; depth <= shape % 3; ++depth) {
      path += (path.empty() ? "" : "/") + std::string(kNames[input.byte() % std::size(kNames)]);
    }
    bool placeable = true;
    // A path below a file, a link or another non-directory could not exist in a real tree.
    for (std::string parent = parentOf(path); !parent.empty(); parent = parentOf(parent)) {
      const auto found = entries.find(parent);
      if (found != entries.end() && found->second.type != EntryType::Directory) placeable = false;
    }
    // Skipping here leaves the size and time bytes unread, so the next entry starts with them.
    if (!placeable || entries.count(path) != 0) continue;
    // An ancestor already listed is a directory by now, so overwriting it keeps its type and
    // resets the rest.
    for (std::string parent = parentOf(path); !parent.empty(); parent = parentOf(parent)) {
      entries[parent] = TreeEntry{parent, EntryType::Directory, 0, std::nullopt};
    }
    const EntryType types[] = {EntryType::File, EntryType::File, EntryType::Directory,
                               EntryType::Link, EntryType::Other};
    TreeEntry entry{path, types[(shape >> 2) % std::size(types)], input.byte() % 4u, std::nullopt};
    const std::uint8_t time = input.byte();
    // A fifth of the range means no time. 27 gives 27 >> 3 = 3, so 120, with precision 27 % 3 = 0.
    if (time % 5 != 0) {
      entry.time =
          pellux::TreeTime{(time >> 3) * 40, static_cast<pellux::ListedTime::Precision>(time % 3)};
    }
    if (entries.count(path) == 0) entries[path] = entry;
  }
  TreeSide side;
  for (auto& [path, entry] : entries) side.entries.push_back(entry);
  // Spent input reads as 0, which makes the side incomplete.
  side.complete = input.byte() % 4 != 0;
  return side;
}

// Exclusion is inherited: "a/b" counts as excluded when "a" is. Ancestors are asked about as
// directories whatever the entry itself is.
bool excludedInTree(const std::vector<pellux::ExcludePattern>& excludes, const std::string& path,
                    bool isDirectory) {
  if (pellux::isExcluded(excludes, path, isDirectory)) return true;
  for (std::string parent = parentOf(path); !parent.empty(); parent = parentOf(parent)) {
    if (pellux::isExcluded(excludes, parent, true)) return true;
  }
  return false;
}

// The slash test keeps "ab" out of "a". The length test comes first so that the index stays in
// range, and it means a directory is not inside itself.
bool inside(const std::string& path, const std::string& directory) {
  return path.size() > directory.size() && path.starts_with(directory) &&
         path[directory.size()] == '/';
}

void checkPlan(const pellux::TreePlan& plan, const TreeSide& source, const TreeSide& target,
               const pellux::TreeRules& rules) {
  std::map<std::string, EntryType> sourceTypes, targetTypes;
  for (const TreeEntry& entry : source.entries) sourceTypes[entry.path] = entry.type;
  for (const TreeEntry& entry : target.entries) targetTypes[entry.path] = entry.type;
  check(plan.upToDate <= plan.total, "up to date is part of the total");
  // An entry absent from an incomplete source may just not have been listed, so its absence is no
  // ground for a removal.
  const bool mayRemove = rules.prune && source.complete && target.complete;
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const TreeStep& step = plan.steps[i];
    switch (step.kind) {
      case TreeStep::Kind::Remove:
        check(mayRemove, "removals only when pruning may remove");
        check(targetTypes.count(step.path) != 0, "only the target's entries are removed");
        check(!excludedInTree(rules.excludes, step.path, step.directory),
              "excluded entries are never removed");
        // Looks ahead: a later removal inside this path means the directory went first.
        for (std::size_t j = i + 1; j < plan.steps.size(); ++j) {
          check(!(plan.steps[j].kind == TreeStep::Kind::Remove &&
                  inside(plan.steps[j].path, step.path)),
                "a directory is removed after everything inside it");
        }
        break;
      case TreeStep::Kind::Transfer:
      case TreeStep::Kind::SetTime:
        // The count comes first because operator[] would insert a missing path.
        check(sourceTypes.count(step.path) != 0 && sourceTypes[step.path] == EntryType::File,
              "only the source's files are transferred");
        check(!excludedInTree(rules.excludes, step.path, false),
              "excluded entries are never transferred");
        break;
      case TreeStep::Kind::MakeDirectory:
        check(sourceTypes.count(step.path) != 0 && sourceTypes[step.path] == EntryType::Directory,
              "only the source's directories are made");
        // Looks back over steps of every kind, so even a removal inside the directory may not come
        // before it is made.
        for (std::size_t j = 0; j < i; ++j) {
          check(!inside(plan.steps[j].path, step.path),
                "a directory is made before anything inside it");
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

// The input is read in a fixed order: flags, pattern, source, target, then glob and text. Adding
// or moving a read changes what every saved input means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputBytes input(data, size);
  pellux::TreeRules rules;
  // Each option has its own bit: 11 is 1 + 2 + 8, an upload that prunes under Windows names, to a
  // target that does not keep times.
  const std::uint8_t flags = input.byte();
  rules.direction = flags & 1 ? pellux::TreeDirection::Upload : pellux::TreeDirection::Download;
  rules.prune = flags & 2;
  rules.targetKeepsTimes = flags & 4;
  rules.localNames = flags & 8 ? pellux::LocalNameRules::Windows : pellux::LocalNameRules::Posix;
  std::string patternText;
  // The length, 0 to 5, is read once in the initializer; in the condition it would take a byte
  // each round.
  for (std::size_t i = 0, n = input.byte() % 6; i < n; ++i) {
    patternText += kPatternCharacters[input.byte() % kPatternCharacters.size()];
  }
  // A pattern that does not parse is left out, and the plan is still checked without excludes.
  if (const auto pattern = pellux::ExcludePattern::parse(patternText)) {
    rules.excludes.push_back(*pattern);
  }
  const TreeSide source = buildSide(input, input.byte() % 12);
  const TreeSide target = buildSide(input, input.byte() % 12);
  const pellux::TreePlan plan = pellux::planTree(source, target, rules);
  checkPlan(plan, source, target, rules);

  // The walk's order of finding entries does not matter.
  TreeSide reversedSource = source, reversedTarget = target;
  // The sides were sorted by path, so reversed they list children ahead of their directories.
  std::reverse(reversedSource.entries.begin(), reversedSource.entries.end());
  std::reverse(reversedTarget.entries.begin(), reversedTarget.entries.end());
  const pellux::TreePlan again = pellux::planTree(reversedSource, reversedTarget, rules);
  // Steps are compared in sequence, so the same steps in another order also fail.
  check(again.steps == plan.steps && again.total == plan.total && again.upToDate == plan.upToDate &&
            again.pruneRefused == plan.pruneRefused,
        "the plan does not depend on the order entries were found in");

  // Globs on the rest of the input: "*" and "?" never reach across a "/".
  const std::string_view rest = input.rest();
  // With an odd length the text gets the extra byte: 5 bytes split into 2 and 3.
  const std::size_t split = rest.size() / 2;
  const std::string_view glob = rest.substr(0, split);
  const std::string_view text = rest.substr(split);
  const bool matched = pellux::globMatches(glob, text);
  // This covers bracket sets too: "[^a]" must not match "/".
  if (glob.find('/') == std::string_view::npos && text.find('/') != std::string_view::npos) {
    check(!matched, "a glob without / never matches a path that holds one");
  }
  // "]" is not in the list, so alone it counts as an ordinary character. Empty input tests that an
  // empty glob matches an empty text.
  if (glob.find_first_of("*?[\\") == std::string_view::npos) {
    check(matched == (glob == text), "a glob without wildcards matches itself only");
  }
  return 0;
}
