/*
 * Turns the entries of two trees into an ordered list of steps. Entries are paired by path and
 * sorted into walk order, then one pass over the pairs emits the steps. Ordinary removals are
 * collected during that pass and appended in reverse at its end. Paths that are skipped, failed or
 * replaced go into a shared held set, which silences everything below them. The time functions
 * feed this: listed times become UTC intervals, and comparing two intervals decides whether a file
 * of equal size is transferred, left alone or asked about.
 */
#include "exec/tree_plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/civil_time.h"

namespace pellux {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kQuarterHour = 900;

std::int64_t widthOf(ListedTime::Precision precision) {
  switch (precision) {
    case ListedTime::Precision::Second:
      return 1;
    case ListedTime::Precision::Minute:
      return 60;
    case ListedTime::Precision::Day:
      return kDay;
  }
  return kDay;
}

// The month's length is the distance between the first days of two neighbouring months, so leap
// years come from the calendar itself: 29 February passes in 2024 and fails in 2023. Only the day
// is range-checked here.
bool dateExists(int year, int month, int day) {
  const auto first = platform::civil::daysFromCivil(year, static_cast<unsigned>(month), 1);
  const auto next = month == 12
                        ? platform::civil::daysFromCivil(year + 1, 1, 1)
                        : platform::civil::daysFromCivil(year, static_cast<unsigned>(month + 1), 1);
  return day >= 1 && day <= next - first;
}

// Times before 1970 round down, not towards zero: -1 gives (-1 - 86400 + 1) / 86400 = -1 day,
// which is in 1969.
int yearOf(std::int64_t seconds) {
  // The civil year of a time: from the days, by the same calendar.
  std::int64_t days = seconds >= 0 ? seconds / kDay : (seconds - kDay + 1) / kDay;
  // Dividing by 366 gives a guess that the two loops correct. Day 19723 (1 January 2024) gives
  // 1970 + 53 = 2023, and the first loop moves it to 2024; the second serves days before 1970.
  int year = static_cast<int>(1970 + days / 366);
  while (platform::civil::daysFromCivil(year + 1, 1, 1) <= days) ++year;
  while (platform::civil::daysFromCivil(year, 1, 1) > days) --year;
  return year;
}

// The parts are views into the caller's text. An empty path gives one empty part, not none.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    path.remove_prefix(slash + 1);
  }
}

std::string_view lastName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The slash test keeps "ab" from counting as inside "a", and the size test before it makes that
// index valid. A directory is not inside itself.
bool isInside(std::string_view path, std::string_view directory) {
  return path.size() > directory.size() && path.starts_with(directory) &&
         path[directory.size()] == '/';
}

// The walk's order: a directory before its contents, and in each directory the files first,
// then the subdirectories, each in byte order of their names.
bool walksBefore(std::string_view a, bool aIsDirectory, std::string_view b, bool bIsDirectory) {
  const auto left = components(a);
  const auto right = components(b);
  for (std::size_t i = 0;; ++i) {
    // One path is the start of the other, so the shorter, the parent, goes first. Equal paths give
    // false, as std::sort requires of its comparison.
    if (i == left.size() || i == right.size()) return left.size() < right.size();
    if (left[i] == right[i]) continue;
    // A name that is not the last of its path must be a directory, whatever the entry's own type.
    // So "b.txt" against "a/x" compares a file with a directory, and "b.txt" goes first although
    // "a" is the smaller name.
    const bool leftFile = i + 1 == left.size() && !aIsDirectory;
    const bool rightFile = i + 1 == right.size() && !bIsDirectory;
    if (leftFile != rightFile) return leftFile;
    return left[i] < right[i];
  }
}

// An entry is excluded when it or a directory above it matches.
bool excludedInTree(const std::vector<ExcludePattern>& excludes, std::string_view path,
                    bool isDirectory) {
  if (isExcluded(excludes, path, isDirectory)) return true;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (isExcluded(excludes, path.substr(0, slash), true)) return true;
  }
  return false;
}

// At least one side is set, and isDirectory() relies on that. The pointers lead into the caller's
// TreeSide entries, which must outlive the pair.
struct Pair {
  const TreeEntry* source = nullptr;
  const TreeEntry* target = nullptr;
  // Where the walk puts it: as the source has it, else as the target has it.
  bool isDirectory() const {
    return (source ? source->type : target->type) == EntryType::Directory;
  }
};

// Built for a single run(): the constructor pairs and sorts the entries and settles whether
// anything may be removed, and run() then fills plan_ and held_ as it goes.
class Planner {
 public:
  Planner(const TreeSide& source, const TreeSide& target, const TreeRules& rules) : rules_(rules) {
    add(source, &Pair::source);
    add(target, &Pair::target);
    // Each Pair is copied, so both sides must have been added by now. The paths are views of the
    // map's keys, which stay put because nothing is inserted later.
    for (auto& [path, pair] : pairs_) ordered_.push_back({path, pair});
    std::sort(ordered_.begin(), ordered_.end(), [](const auto& a, const auto& b) {
      return walksBefore(a.first, a.second.isDirectory(), b.first, b.second.isDirectory());
    });
    // Judged after the exclusions: a source whose entries are all excluded counts as empty too,
    // and would otherwise let pruning clear the target.
    const bool sourceEmpty = std::none_of(pairs_.begin(), pairs_.end(),
                                          [](const auto& entry) { return entry.second.source; });
    if (rules.prune && (!source.complete || !target.complete)) {
      plan_.pruneRefused = exec_text::kTreePruneAfterCutListing;
    } else if (rules.prune && sourceEmpty) {
      plan_.pruneRefused = exec_text::kTreePruneEmptySource;
    }
    mayRemove_ = rules.prune && plan_.pruneRefused.empty();
  }

  TreePlan run() {
    // With an empty source there is nothing to copy either, so the plan has no steps. After a cut
    // listing the pass still runs and plans the transfers, just without removals.
    if (plan_.pruneRefused == exec_text::kTreePruneEmptySource) return plan_;
    std::vector<std::string_view> removals;
    for (const auto& [path, pair] : ordered_) {
      if (isHeld(path)) continue;
      if (!pair.source) {
        if (mayRemove_) removals.push_back(path);
        continue;
      }
      planEntry(path, *pair.source, pair.target);
    }
    // The walk puts a directory before its contents, so going backwards empties it first: "a",
    // "a/x" is removed as "a/x", "a".
    for (auto it = removals.rbegin(); it != removals.rend(); ++it) {
      plan_.steps.push_back({TreeStep::Kind::Remove, std::string(*it),
                             pairs_.at(std::string(*it)).isDirectory(),
                             exec_text::kTreeNotInSource});
    }
    return plan_;
  }

 private:
  void add(const TreeSide& side, const TreeEntry* Pair::*which) {
    for (const TreeEntry& entry : side.entries) {
      // Applied to both sides, so an excluded target entry gets no removal step of its own.
      if (excludedInTree(rules_.excludes, entry.path, entry.type == EntryType::Directory)) {
        continue;
      }
      // The first side creates the pair and the second fills its other half. If one side names a
      // path twice, the later entry wins.
      pairs_[entry.path].*which = &entry;
    }
  }

  void step(TreeStep::Kind kind, std::string_view path, bool directory, std::string_view reason) {
    plan_.steps.push_back({kind, std::string(path), directory, reason});
  }

  // Nothing below this path is planned or removed: it was skipped, failed or replaced.
  void hold(std::string_view path) { held_.insert(std::string(path)); }
  // Looks at the directories above the path, not the path itself: "a/b/c" tests "a" and "a/b".
  // This works because the walk order visits, and may hold, a directory before its contents.
  bool isHeld(std::string_view path) const {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      if (held_.count(std::string(path.substr(0, slash))) != 0) return true;
    }
    return false;
  }

  void planEntry(std::string_view path, const TreeEntry& source, const TreeEntry* target) {
    const bool sourceIsFile = source.type == EntryType::File;
    // Counted before any check that can fail, so refused and blocked files are part of the total.
    if (sourceIsFile) ++plan_.total;
    if (source.type == EntryType::Link || source.type == EntryType::Other) {
      step(
          TreeStep::Kind::Skip, path, false,
          source.type == EntryType::Link ? exec_text::kTreeSymbolicLink : exec_text::kTreeNotAFile);
      // Also protects the target: if a directory stands there under the link's name, its contents
      // are not pruned.
      hold(path);
      return;
    }
    // Testing the last name is enough for nested entries, since a directory refused here holds all
    // that lies below it.
    if (rules_.direction == TreeDirection::Download &&
        !isSafeEntryName(lastName(path), rules_.localNames)) {
      step(TreeStep::Kind::Fail, path, !sourceIsFile, exec_text::kTreeRefusedName);
      hold(path);
      return;
    }
    if (target && target->type != source.type && !clearTheWay(path, source, *target)) return;
    // The way has been cleared, so the entry is now planned as missing. A source file "x" over a
    // target directory "x" gives the removals, then a transfer of "x".
    if (target && target->type != source.type) target = nullptr;
    if (!sourceIsFile) {
      if (!target) step(TreeStep::Kind::MakeDirectory, path, true, exec_text::kTreeMissing);
      return;
    }
    planFile(path, source, target);
  }

  // A target entry of another kind stands where the source's goes: removed when pruning may
  // remove, else the source's entry fails.
  bool clearTheWay(std::string_view path, const TreeEntry& source, const TreeEntry& target) {
    const bool targetIsDirectory = target.type == EntryType::Directory;
    if (!mayRemove_) {
      step(TreeStep::Kind::Fail, path, source.type == EntryType::Directory,
           targetIsDirectory ? exec_text::kTreeDirectoryInTheWay : exec_text::kTreeFileInTheWay);
      hold(path);
      return false;
    }
    if (targetIsDirectory) {
      // Everything inside first, deepest first.
      std::vector<std::string_view> inside;
      for (const auto& [other, pair] : ordered_) {
        if (pair.target && isInside(other, path)) inside.push_back(other);
      }
      for (auto it = inside.rbegin(); it != inside.rend(); ++it) {
        step(TreeStep::Kind::Remove, *it,
             pairs_.at(std::string(*it)).target->type == EntryType::Directory,
             exec_text::kTreeReplaced);
      }
      // The contents already have their removal steps; without the hold, run() would meet them
      // again and list them a second time.
      hold(path);
    }
    step(TreeStep::Kind::Remove, path, targetIsDirectory, exec_text::kTreeReplaced);
    return true;
  }

  void planFile(std::string_view path, const TreeEntry& source, const TreeEntry* target) {
    std::string_view reason = exec_text::kTreeMissing;
    // A different size settles it without looking at the times, so a missing or coarse time
    // matters only between files of equal size.
    if (target && target->size != source.size) {
      reason = exec_text::kTreeSizeDiffers;
    } else if (target) {
      const TimeVerdict verdict =
          source.time && target->time
              ? compareTimes(*source.time, *target->time, targetKeepsTimes())
              : TimeVerdict::Undecided;
      if (verdict == TimeVerdict::Same) {
        ++plan_.upToDate;
        return;
      }
      if (verdict == TimeVerdict::Undecided) {
        step(TreeStep::Kind::AskTime, path, false, exec_text::kTreeTimeUnknown);
        return;
      }
      reason = exec_text::kTreeTimeDiffers;
    }
    step(TreeStep::Kind::Transfer, path, false, reason);
    if (targetKeepsTimes()) step(TreeStep::Kind::SetTime, path, false, reason);
  }

  // A download counts as keeping times whatever the rule says; the rule is consulted only for
  // uploads.
  bool targetKeepsTimes() const {
    return rules_.direction == TreeDirection::Download || rules_.targetKeepsTimes;
  }

  const TreeRules& rules_;
  std::map<std::string, Pair> pairs_;
  std::vector<std::pair<std::string_view, Pair>> ordered_;
  std::set<std::string> held_;
  bool mayRemove_ = false;
  TreePlan plan_;
};

}  // namespace

std::optional<TreeTime> resolveListedTime(const ListedTime& time, std::int64_t serverNowLocal,
                                          std::int64_t offsetSeconds) {
  if (time.utc) {
    const auto seconds = epochSeconds(time);
    if (!seconds) return std::nullopt;
    return TreeTime{*seconds, time.precision};
  }
  ListedTime dated = time;
  if (dated.year == 0) {
    // Within the six months before the server's now, with a day of slack for clocks that
    // differ: this year, or else the one before (29 February may only fit that one).
    const int thisYear = yearOf(serverNowLocal);
    dated.year = thisYear;
    // The date is checked first because epochSeconds() is dereferenced right after. With a server
    // clock at 10 January 2024, "20 December" would lie far ahead in 2024 and becomes 2023.
    if (!dateExists(thisYear, time.month, time.day) ||
        *epochSeconds(dated) > serverNowLocal + kDay) {
      dated.year = thisYear - 1;
    }
  }
  // Covers dates that came with a year as well as 29 February when neither candidate year has one.
  if (!dateExists(dated.year, dated.month, dated.day)) return std::nullopt;
  // A zone east of UTC is ahead of it, so the offset is subtracted: 14:00 at +3600 is 13:00 UTC.
  return TreeTime{*epochSeconds(dated) - offsetSeconds, time.precision};
}

std::int64_t learnedOffset(std::int64_t listedLocalSeconds, std::int64_t mdtmUtcSeconds) {
  // The listing shows the minute the file's time falls in.
  const std::int64_t difference = listedLocalSeconds - (mdtmUtcSeconds - mdtmUtcSeconds % 60);
  const std::int64_t half = kQuarterHour / 2;
  // Integer division cuts towards zero, so negative differences are rounded as positive ones and
  // negated. For -18000 this gives -(18450 / 900) = -20 quarters, the full -18000; adding the half
  // directly would end at -17100.
  return (difference >= 0 ? (difference + half) / kQuarterHour
                          : -((-difference + half) / kQuarterHour)) *
         kQuarterHour;
}

TimeVerdict compareTimes(const TreeTime& source, const TreeTime& target, bool targetKeepsTimes) {
  // Each time stands for the interval it may lie in; a second either way is the same time.
  const std::int64_t sourceEnd = source.seconds + widthOf(source.precision);
  const std::int64_t targetEnd = target.seconds + widthOf(target.precision);
  const bool coarse = std::max(widthOf(source.precision), widthOf(target.precision)) > 60;
  if (!targetKeepsTimes) {
    // Up to date when the target's copy is not older than the source.
    if (targetEnd <= source.seconds - 1) return TimeVerdict::Differs;
    // Only a day counts as coarse. A source at 1000 s and a target listed for the minute from 960
    // are the same, but a target listed for the day from 0 stays undecided.
    if (target.seconds >= source.seconds - 1 || !coarse) return TimeVerdict::Same;
    return TimeVerdict::Undecided;
  }
  // The ends are included, which gives the second of tolerance: exact times 100 and 101 touch and
  // match, 100 and 102 do not.
  const bool overlap = source.seconds <= targetEnd && target.seconds <= sourceEnd;
  if (!overlap) return TimeVerdict::Differs;
  return coarse ? TimeVerdict::Undecided : TimeVerdict::Same;
}

TreePlan planTree(const TreeSide& source, const TreeSide& target, const TreeRules& rules) {
  return Planner(source, target, rules).run();
}

}  // namespace pellux
