/*
 * Checks how two listed trees become an ordered list of steps, and how the times behind those
 * decisions are compared and resolved. Most tests build a source and a target with side(), set the
 * direction, pruning and exclusions with rules(), and compare the rendered plan line by line, so
 * the order of steps is checked along with their reasons. The later tests go below the plan:
 * compareTimes judges two times by their precision, resolveListedTime turns a listing's time into
 * UTC seconds, and learnedOffset finds the server's zone.
 */
#include "exec/tree_plan.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace pellux {
namespace {

using Precision = ListedTime::Precision;

// A side from lines "f path size seconds[m|d]" (a file; m: the minute's precision, d: the
// day's), "f path size" (no time), "d path", "l path", "o path".
TreeSide side(const std::vector<std::string>& lines, bool complete = true) {
  // Lines are taken in the order given and not checked against each other, so a test can hand over
  // unsorted entries. The complete flag says whether the listing was whole, which decides if
  // pruning is allowed.
  TreeSide result;
  result.complete = complete;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string kind, path, time;
    in >> kind >> path;
    // The stream splits at blanks, so a blank inside a path has to be written as another character
    // and put back here.
    std::replace(path.begin(), path.end(), '+', ' ');  // "+" stands for a blank
    TreeEntry entry;
    entry.path = path;
    if (kind == "d") entry.type = EntryType::Directory;
    if (kind == "l") entry.type = EntryType::Link;
    if (kind == "o") entry.type = EntryType::Other;
    if (kind == "f") {
      in >> entry.size >> time;
      // With the time left out, as in "f no-time 1", entry.time stays unset, which is not the same
      // as a time of 0.
      if (!time.empty()) {
        Precision precision = Precision::Second;
        if (time.back() == 'm') precision = Precision::Minute;
        if (time.back() == 'd') precision = Precision::Day;
        // stoll stops at the first character that is not a digit, so "960m" gives 960 and the
        // letter serves only to choose the precision.
        entry.time = TreeTime{std::stoll(time), precision};
      }
    }
    result.entries.push_back(entry);
  }
  return result;
}

// The plan as lines "transfer a/b.txt (size differs)", and its counts.
std::vector<std::string> render(const TreePlan& plan) {
  // Indexed by the numeric value of step.kind, so the words must stand in the order of that enum.
  // A kind added in the middle would silently shift the names after it.
  const char* kinds[] = {"mkdir", "transfer", "settime", "remove", "skip", "ask", "fail"};
  std::vector<std::string> lines;
  for (const TreeStep& step : plan.steps) {
    lines.push_back(std::string(kinds[static_cast<int>(step.kind)]) + " " + step.path +
                    (step.directory ? "/" : "") + " (" + std::string(step.reason) + ")");
  }
  // The counts always form the last line, even for a plan without steps, so an empty plan still
  // renders as one line. The refusal is added only when there is one.
  lines.push_back(
      "total " + std::to_string(plan.total) + ", up to date " + std::to_string(plan.upToDate) +
      (plan.pruneRefused.empty() ? "" : ", prune refused: " + std::string(plan.pruneRefused)));
  return lines;
}

TreeRules rules(TreeDirection direction, bool prune = false,
                std::vector<std::string> excludes = {}) {
  TreeRules result;
  result.direction = direction;
  result.prune = prune;
  // The parse result is dereferenced without a check, so tests must pass only patterns that parse.
  for (const std::string& text : excludes) result.excludes.push_back(*ExcludePattern::parse(text));
  return result;
}

// The entries are out of order: top.txt before B.txt, b before a, a/y.txt before a/x.txt. The
// sorted plan expected below therefore has to come from planTree and not from the input.
const std::vector<std::string> kRemote = {
    "f top.txt 10 1000", "d b",      "f b/z.txt 4 1000",      "d a",     "f a/y.txt 3 1000",
    "f a/x.txt 3 1000",  "d a/deep", "f a/deep/q.txt 1 1000", "d empty", "f B.txt 2 1000"};

// Within a directory the files come first, in byte order ("B.txt" before "top.txt", as capitals
// sort lower), then each subdirectory with its contents. Each settime directly follows its
// transfer. The total of 6 counts the files and leaves out the four directories.
TEST(PlanTree, AFirstDownloadMakesEveryDirectoryBeforeItsContentsInTheWalksOrder) {
  EXPECT_EQ(
      render(planTree(side(kRemote), side({}), rules(TreeDirection::Download))),
      (std::vector<std::string>{
          "transfer B.txt (missing on the target)", "settime B.txt (missing on the target)",
          "transfer top.txt (missing on the target)", "settime top.txt (missing on the target)",
          "mkdir a/ (missing on the target)", "transfer a/x.txt (missing on the target)",
          "settime a/x.txt (missing on the target)", "transfer a/y.txt (missing on the target)",
          "settime a/y.txt (missing on the target)", "mkdir a/deep/ (missing on the target)",
          "transfer a/deep/q.txt (missing on the target)",
          "settime a/deep/q.txt (missing on the target)", "mkdir b/ (missing on the target)",
          "transfer b/z.txt (missing on the target)", "settime b/z.txt (missing on the target)",
          "mkdir empty/ (missing on the target)", "total 6, up to date 0"}));
}

TEST(PlanTree, ARerunMovesExactlyWhatChangedAndPruneRemovesWhatIsGone) {
  // Since the first run: a/x.txt grew, a/y.txt and b/z.txt were touched, new.txt added,
  // B.txt deleted; the local copies have the times of the first run.
  const TreeSide remote = side({"f top.txt 10 1000", "d b", "f b/z.txt 4 5000", "d a",
                                "f a/y.txt 3 1002", "f a/x.txt 4 1000", "d a/deep",
                                "f a/deep/q.txt 1 1000", "d empty", "f new.txt 1 3000"});
  // The first run's remote tree serves as the local side, as if that download had copied
  // everything with its times.
  const TreeSide local = side(kRemote);
  // a/x.txt has the same time but went from 3 to 4 bytes, so size alone is enough. a/y.txt moved
  // from 1000 to 1002, one second beyond the tolerance. top.txt and a/deep/q.txt are unchanged and
  // make the 2 up to date.
  const std::vector<std::string> changes = {
      "transfer new.txt (missing on the target)", "settime new.txt (missing on the target)",
      "transfer a/x.txt (size differs)",          "settime a/x.txt (size differs)",
      "transfer a/y.txt (time differs)",          "settime a/y.txt (time differs)",
      "transfer b/z.txt (time differs)",          "settime b/z.txt (time differs)"};
  std::vector<std::string> expected = changes;
  expected.push_back("total 6, up to date 2");
  EXPECT_EQ(render(planTree(remote, local, rules(TreeDirection::Download))), expected);
  // Pruning adds only the removal of B.txt, placed after the transfers. The counts stay as they
  // were, because a file the source lacks is not part of the total.
  expected = changes;
  expected.push_back("remove B.txt (not in the source)");
  expected.push_back("total 6, up to date 2");
  EXPECT_EQ(render(planTree(remote, local, rules(TreeDirection::Download, true))), expected);
  // A third run finds the trees equal: a second either way is the same time.
  const TreeSide after = side({"f top.txt 10 1001", "d b", "f b/z.txt 4 4999", "d a",
                               "f a/y.txt 3 1002", "f a/x.txt 4 1000", "d a/deep",
                               "f a/deep/q.txt 1 1000", "d empty", "f new.txt 1 3000"});
  // top.txt is one second later than its source and b/z.txt one second earlier, and neither causes
  // a step. B.txt is gone from the local side, so pruning has nothing left to do.
  EXPECT_EQ(render(planTree(remote, after, rules(TreeDirection::Download, true))),
            (std::vector<std::string>{"total 6, up to date 6"}));
}

TEST(PlanTree, PruningNeverActsOnACutListingNorEmptiesTheTarget) {
  const TreeSide remote = side({"f keep.txt 1 1000"});
  const TreeSide local = side({"f keep.txt 1 1000", "f gone.txt 1 1000", "d old", "f old/x 1 1"});
  // Removals run in the reverse of the walk's order: old/x goes before old/, since a directory
  // must be empty before it can be removed.
  EXPECT_EQ(render(planTree(remote, local, rules(TreeDirection::Download, true))),
            (std::vector<std::string>{
                "remove old/x (not in the source)", "remove old/ (not in the source)",
                "remove gone.txt (not in the source)", "total 1, up to date 1"}));
  // The flags are opposite in each round, so exactly one side is cut at a time. Either one is
  // enough to refuse pruning: an entry absent from a cut source may still exist there. The
  // transfer of "new" is planned all the same.
  for (const bool sourceComplete : {false, true}) {
    SCOPED_TRACE(sourceComplete ? "the target's listing was cut" : "the source's was");
    EXPECT_EQ(render(planTree(side({"f keep.txt 1 1000", "f new 1 1"}, sourceComplete),
                              side({"f keep.txt 1 1000", "f gone.txt 1 1000"}, !sourceComplete),
                              rules(TreeDirection::Download, true))),
              (std::vector<std::string>{
                  "transfer new (missing on the target)", "settime new (missing on the target)",
                  "total 2, up to date 1, prune refused: a listing of the tree failed or was cut, "
                  "so nothing is removed"}));
  }
  // A missing or empty source (or one with nothing left after exclusion) removes nothing.
  for (const auto& source : {side({}), side({"f only.tmp 1 1"})}) {
    EXPECT_EQ(render(planTree(source, local, rules(TreeDirection::Download, true, {"*.tmp"}))),
              (std::vector<std::string>{
                  "total 0, up to date 0, prune refused: the source has no entries, so the target "
                  "is not emptied"}));
  }
  // Without prune the same trees plan no removal and nothing is refused.
  EXPECT_EQ(render(planTree(side({}), local, rules(TreeDirection::Download))),
            (std::vector<std::string>{"total 0, up to date 0"}));
}

TEST(PlanTree, ExcludedEntriesAreNeitherTransferredNorRemovedNorCounted) {
  const TreeSide remote = side({"f a.o 1 1", "f a.c 1 1", "d cache", "f cache/big 9 1", "d src",
                                "f src/b.o 1 1", "d src/cache", "f src/cache/c 1 1"});
  const TreeSide local =
      side({"f stale.o 1 1", "d cache", "f cache/old 1 1", "f notes 1 1", "d logs"});
  // "*.o" also matches below the root (src/b.o), and "cache/" takes a directory with its contents
  // at both depths. On the target, stale.o, cache/old and logs stay although the source lacks
  // them, which leaves notes as the only removal. src/ is still created, though everything in it
  // is excluded, and a.c alone makes the total of 1.
  EXPECT_EQ(render(planTree(remote, local,
                            rules(TreeDirection::Download, true, {"*.o", "cache/", "/logs"}))),
            (std::vector<std::string>{
                "transfer a.c (missing on the target)", "settime a.c (missing on the target)",
                "mkdir src/ (missing on the target)", "remove notes (not in the source)",
                "total 1, up to date 0"}));
}

TEST(PlanTree, LinksAreSkippedOnceAndWhatTheTargetHasBehindThemStays) {
  const TreeSide remote = side({"l link", "o fifo", "d d", "l d/loop", "f d/f 1 1"});
  const TreeSide local = side({"d link", "f link/inside 1 1", "f fifo 5 5", "d d"});
  // The target has a real directory where the source has a link. Pruning is on, yet link/inside is
  // not removed, because the skipped link still accounts for what lies under that name. Skipped
  // entries sort among the files, so "link" comes before the contents of "d", and they stay out of
  // the total.
  EXPECT_EQ(render(planTree(remote, local, rules(TreeDirection::Download, true))),
            (std::vector<std::string>{
                "skip fifo (neither a file nor a directory)", "skip link (symbolic link)",
                "transfer d/f (missing on the target)", "settime d/f (missing on the target)",
                "skip d/loop (symbolic link)", "total 1, up to date 0"}));
}

TEST(PlanTree, NamesThatCannotBeLocalNamesFailAndWhatIsInTheWayIsReplacedOnlyWhenPruning) {
  TreeRules windows = rules(TreeDirection::Download);
  windows.localNames = LocalNameRules::Windows;
  const TreeSide remote =
      side({"f con.txt 1 1", "f a\\b 1 1", "d dot.", "f dot./x 1 1", "f fine 1 1"});
  // Under the Windows rules a device name, a backslash and a trailing dot each fail. dot./x gets
  // no line of its own, since its directory has already failed, and it is not counted either: the
  // total of 3 is a\b, con.txt and fine.
  EXPECT_EQ(render(planTree(remote, side({}), windows)),
            (std::vector<std::string>{
                "fail a\\b (a name that cannot be a local name)",
                "fail con.txt (a name that cannot be a local name)",
                "transfer fine (missing on the target)", "settime fine (missing on the target)",
                "fail dot./ (a name that cannot be a local name)", "total 3, up to date 0"}));
  // Uploads send local names as they are.
  EXPECT_EQ(render(planTree(side({"f con.txt 1 1"}), side({}), rules(TreeDirection::Upload))),
            (std::vector<std::string>{"transfer con.txt (missing on the target)",
                                      "settime con.txt (missing on the target)",
                                      "total 1, up to date 0"}));

  const TreeSide source = side({"f x 1 1", "d y", "f y/in 1 1"});
  const TreeSide target = side({"d x", "f x/old 1 1", "d x/sub", "f x/sub/deeper 1 1", "f y 1 1"});
  // Without pruning nothing may be deleted to make room, so both conflicts fail. x still counts as
  // a file, while y/in drops out together with its failed directory, which gives a total of 1.
  EXPECT_EQ(render(planTree(source, target, rules(TreeDirection::Download))),
            (std::vector<std::string>{"fail x (a directory is in the way)",
                                      "fail y/ (a file is in the way)", "total 1, up to date 0"}));
  // These removals stand right before the step that needs the name, not at the end of the plan: x
  // must be emptied from the bottom up and removed before the file x can be transferred. With y/
  // now created, y/in counts again and the total is 2.
  EXPECT_EQ(render(planTree(source, target, rules(TreeDirection::Download, true))),
            (std::vector<std::string>{
                "remove x/sub/deeper (replaced by the source's entry)",
                "remove x/sub/ (replaced by the source's entry)",
                "remove x/old (replaced by the source's entry)",
                "remove x/ (replaced by the source's entry)", "transfer x (missing on the target)",
                "settime x (missing on the target)", "remove y (replaced by the source's entry)",
                "mkdir y/ (missing on the target)", "transfer y/in (missing on the target)",
                "settime y/in (missing on the target)", "total 2, up to date 0"}));
}

TEST(PlanTree, UploadsToAServerThatKeepsNoTimesCompareAge) {
  TreeRules upload = rules(TreeDirection::Upload);
  // This has two effects: no settime follows a transfer, and a target newer than its source counts
  // as up to date, since its time is only that of its upload.
  upload.targetKeepsTimes = false;
  const TreeSide local = side({"f same 5 1000", "f older-there 5 1000", "f restored 5 1000",
                               "f listed 5 1000", "f dated 5 1000"});
  // The server's copies have the times of their upload, from its listing.
  const TreeSide remote = side({"f same 5 2000", "f older-there 5 900", "f restored 5 5000",
                                "f listed 5 960m", "f dated 5 0d"});
  // The source time is 1000 throughout. Targets at 2000 and 5000 are newer, and 960m reaches to
  // 1019, so these three are up to date. 900 is older and is transferred. 0d covers 0 to 86399,
  // which may lie before or after 1000, so the exact time has to be asked for.
  EXPECT_EQ(
      render(planTree(local, remote, upload)),
      (std::vector<std::string>{"ask dated (the listing's time cannot decide)",
                                "transfer older-there (time differs)", "total 5, up to date 3"}));
}

TEST(PlanTree, ListingTimesDecideWithinTheirPrecisionOrAskForTheExactTime) {
  const TreeSide local = side({"f minute 1 1030", "f minute-off 1 1090", "f day 1 50000",
                               "f day-off 1 200000", "f no-time 1 5"});
  const TreeSide remote = side(
      {"f minute 1 1020m", "f minute-off 1 1020m", "f day 1 0d", "f day-off 1 0d", "f no-time 1"});
  // 1020m covers 1020 to 1079: 1030 lies inside, while 1090 is more than a second past the end.
  // The day from 0 to 86399 contains 50000, which is too coarse to settle it, but 200000 lies
  // outside and proves a difference. An entry without a time can only be asked about. Asked files
  // count in the total but not as up to date.
  EXPECT_EQ(render(planTree(remote, local, rules(TreeDirection::Download))),
            (std::vector<std::string>{
                "ask day (the listing's time cannot decide)", "transfer day-off (time differs)",
                "settime day-off (time differs)", "transfer minute-off (time differs)",
                "settime minute-off (time differs)",
                "ask no-time (the listing's time cannot decide)", "total 5, up to date 1"}));
}

TEST(CompareTimes, IntervalsOfTheirPrecisionWithASecondEitherWay) {
  struct Case {
    TreeTime source, target;
    // Whether the target keeps the source's times. If not, only a target older than the source
    // differs.
    bool keeps;
    TimeVerdict verdict;
  };
  const TreeTime exact{1000, Precision::Second};
  // A minute's time t stands for t to t + 59, and a second is allowed at both ends. 940 therefore
  // reaches 999 + 1 = 1000 and still matches, while 939 stops at 999. At the other end 1001 - 1 =
  // 1000 matches and 1002 does not. A day that contains the other time stays undecided, but one
  // wholly before or after it gives an answer.
  const std::vector<Case> cases = {
      {exact, {1000, Precision::Second}, true, TimeVerdict::Same},
      {exact, {1001, Precision::Second}, true, TimeVerdict::Same},
      {exact, {999, Precision::Second}, true, TimeVerdict::Same},
      {exact, {1002, Precision::Second}, true, TimeVerdict::Differs},
      {exact, {998, Precision::Second}, true, TimeVerdict::Differs},
      {exact, {960, Precision::Minute}, true, TimeVerdict::Same},  // 16:00 covers 16:40
      {exact, {941, Precision::Minute}, true, TimeVerdict::Same},
      {exact, {940, Precision::Minute}, true, TimeVerdict::Same},  // a second after its end
      {exact, {939, Precision::Minute}, true, TimeVerdict::Differs},
      {exact, {1001, Precision::Minute}, true, TimeVerdict::Same},
      {exact, {1002, Precision::Minute}, true, TimeVerdict::Differs},
      {exact, {0, Precision::Day}, true, TimeVerdict::Undecided},
      {exact, {86400, Precision::Day}, true, TimeVerdict::Differs},
      {{960, Precision::Minute}, exact, true, TimeVerdict::Same},
      // The target keeps no times: not older is up to date.
      {exact, {5000, Precision::Second}, false, TimeVerdict::Same},
      {exact, {999, Precision::Second}, false, TimeVerdict::Same},
      {exact, {998, Precision::Second}, false, TimeVerdict::Differs},
      {exact, {960, Precision::Minute}, false, TimeVerdict::Same},
      {exact, {900, Precision::Minute}, false, TimeVerdict::Differs},
      {exact, {0, Precision::Day}, false, TimeVerdict::Undecided},
      {exact, {-86400, Precision::Day}, false, TimeVerdict::Differs},
      {exact, {86400, Precision::Day}, false, TimeVerdict::Same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source.seconds) + " against " + std::to_string(c.target.seconds) +
                 (c.keeps ? "" : " (no times kept)"));
    EXPECT_EQ(compareTimes(c.source, c.target, c.keeps), c.verdict);
  }
}

TEST(ResolveListedTime, TheYearOfAnHourMinuteEntryAndTheServersZone) {
  // The server's clock reads 2027-01-05 04:56 in its zone, two hours east of UTC.
  const std::int64_t now = *epochSeconds({2027, 1, 5, 4, 56, 0});
  const std::int64_t east = 7200;
  struct Case {
    // A year of 0 means that the listing gave none. The last field, where present, marks a time
    // that is already UTC.
    ListedTime listed;
    std::optional<TreeTime> resolved;
  };
  // 6 January 01:00 is about 20 hours ahead of the clock and keeps 2027; less two hours it becomes
  // 5 January 23:00 UTC. 31 December would be almost a year ahead, so it falls back to 2026. Times
  // of day precision are shifted too, which moves 1 June 2020 to 31 May 22:00. The MLSD entry is
  // not shifted.
  const std::vector<Case> cases = {
      {{0, 1, 5, 4, 56, 0, Precision::Minute},
       TreeTime{*epochSeconds({2027, 1, 5, 2, 56, 0}), Precision::Minute}},
      {{0, 1, 6, 1, 0, 0, Precision::Minute},  // within a day ahead: still this year
       TreeTime{*epochSeconds({2027, 1, 5, 23, 0, 0}), Precision::Minute}},
      {{0, 12, 31, 10, 0, 0, Precision::Minute},
       TreeTime{*epochSeconds({2026, 12, 31, 8, 0, 0}), Precision::Minute}},
      {{0, 2, 29, 12, 0, 0, Precision::Minute}, std::nullopt},  // 2026 has none
      {{2020, 6, 1, 0, 0, 0, Precision::Day},
       TreeTime{*epochSeconds({2020, 5, 31, 22, 0, 0}), Precision::Day}},
      {{2021, 2, 29, 0, 0, 0, Precision::Day}, std::nullopt},
      {{2027, 1, 5, 14, 21, 0, Precision::Minute},  // the DOS form has its year
       TreeTime{*epochSeconds({2027, 1, 5, 12, 21, 0}), Precision::Minute}},
      {{2026, 12, 31, 10, 0, 0, Precision::Second, true},  // MLSD: UTC already
       TreeTime{*epochSeconds({2026, 12, 31, 10, 0, 0}), Precision::Second}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.listed.month) + "-" + std::to_string(c.listed.day));
    // A date that does not exist gives no time at all, rather than being moved to a neighbouring
    // day.
    EXPECT_EQ(resolveListedTime(c.listed, now, east), c.resolved);
  }
  // 29 February listed in a leap year's spring is that year's.
  const std::int64_t spring = *epochSeconds({2028, 3, 10, 0, 0, 0});
  // The date precedes 10 March 2028, so the year stays 2028, which has a 29 February. The offset
  // of 0 leaves the hour alone.
  EXPECT_EQ(resolveListedTime({0, 2, 29, 12, 0, 0, Precision::Minute}, spring, 0),
            (TreeTime{*epochSeconds({2028, 2, 29, 12, 0, 0}), Precision::Minute}));
}

TEST(LearnedOffset, TheDifferenceToTheQuarterHour) {
  // The exact UTC time has seconds, while the listed times below are cut to the minute, so even a
  // correct zone gives a difference that is up to a minute short.
  const std::int64_t mdtm = *epochSeconds({2027, 1, 5, 2, 56, 41});
  EXPECT_EQ(learnedOffset(*epochSeconds({2027, 1, 5, 2, 56, 0}), mdtm), 0);
  // The difference is 7159 seconds, or 7.95 quarter hours, and rounds to 8 × 900 = 7200. Cutting
  // instead of rounding would give 6300.
  EXPECT_EQ(learnedOffset(*epochSeconds({2027, 1, 5, 4, 56, 0}), mdtm), 7200);
  EXPECT_EQ(learnedOffset(*epochSeconds({2027, 1, 4, 21, 56, 0}), mdtm), -5 * 3600);
  // 5 h 44 min 19 s is 20659 seconds and rounds to 23 quarter hours, or 5:45. Zones that are not
  // whole hours are the reason for a step this fine.
  EXPECT_EQ(learnedOffset(*epochSeconds({2027, 1, 5, 8, 41, 0}), mdtm), 5 * 3600 + 2700);
  // A clock a few minutes off still gives the zone.
  EXPECT_EQ(learnedOffset(*epochSeconds({2027, 1, 5, 4, 59, 0}), mdtm), 7200);
}

}  // namespace
}  // namespace pellux
