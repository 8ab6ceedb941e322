/*
 * Checks the walk over a remote tree without any connection. The walker hands out one directory at
 * a time through next(), and the caller answers with its listing through take() or with failed().
 * What the listings contain decides which directories follow, and whatever goes wrong is collected
 * as a problem. At the end side() gives the entries as one side of a plan, with the times resolved
 * and a flag that says whether the tree was seen whole.
 */
#include "exec/tree_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace pellux {
namespace {

Listing mlsd(const std::string& text, bool complete = true) {
  return readListing(text, ListingFormat::Mlsd, complete);
}

// Walks with the listings given per directory; a directory without one fails to list.
std::vector<std::string> walk(RemoteTreeWalk& walker,
                              const std::map<std::string, Listing>& listings) {
  std::vector<std::string> listed;
  // Each directory is answered before the next one is asked for, because its listing may add
  // directories that must come first. The root is the empty path.
  while (const auto directory = walker.next()) {
    listed.push_back(*directory);
    const auto found = listings.find(*directory);
    if (found == listings.end()) {
      walker.failed(*directory);
    } else {
      walker.take(*directory, found->second);
    }
  }
  return listed;
}

std::vector<std::string> problems(const RemoteTreeWalk& walker) {
  std::vector<std::string> lines;
  for (const auto& problem : walker.problems()) {
    // The raw listing line is shown in brackets, but only for problems that carry one.
    lines.push_back(problem.path + ": " + std::string(problem.reason) +
                    (problem.line.empty() ? "" : " [" + problem.line + "]"));
  }
  return lines;
}

std::vector<std::string> paths(const TreeSide& side) {
  std::vector<std::string> out;
  for (const TreeEntry& entry : side.entries) out.push_back(entry.path);
  return out;
}

TEST(RemoteTreeWalk, ListsEveryDirectoryDepthFirstInByteOrderAndStopsAtLoops) {
  RemoteTreeWalk walker({});
  // The "unique" fact identifies a directory whatever its name. The root announces itself as R in
  // its cdir line, so a directory R found below a/deep is the root again, and A inside b is the
  // directory already seen as a.
  const std::vector<std::string> listed = walk(
      walker, {{"", mlsd("type=cdir;unique=R; .\r\ntype=dir;unique=B; b\r\ntype=file;size=1; f\r\n"
                         "type=dir;unique=A; a\r\n")},
               {"a", mlsd("type=dir;unique=AD; deep\r\ntype=dir;unique=R; back to the root\r\n")},
               {"a/deep", mlsd("type=file;size=2;modify=20261231100000; g\r\n")},
               {"b", mlsd("type=dir;unique=A; same as a\r\n")}});
  EXPECT_EQ(listed, (std::vector<std::string>{"", "a", "a/deep", "b"}));
  EXPECT_EQ(problems(walker),
            (std::vector<std::string>{"a/back to the root: a directory reached twice",
                                      "b/same as a: a directory reached twice"}));
  const TreeSide side = walker.side(0, 0);
  // The entries keep the order of the listings, so b comes before a although a was entered first.
  // The two repeated directories are left out, and that makes the side incomplete.
  EXPECT_EQ(paths(side), (std::vector<std::string>{"b", "f", "a", "a/deep", "a/deep/g"}));
  EXPECT_FALSE(side.complete);
  ASSERT_TRUE(side.entries.back().time.has_value());
  // An MLSD time is already UTC and has its year, so the clock and offset of 0 passed to side() do
  // not matter.
  EXPECT_EQ(side.entries.back().time->seconds, *epochSeconds({2026, 12, 31, 10, 0, 0}));
  EXPECT_EQ(side.entries.back().size, 2u);
}

TEST(RemoteTreeWalk, AnEndlessChainOfNewDirectoriesEndsBelowTheDepthBound) {
  RemoteTreeWalk walker({});
  std::size_t listings = 0;
  while (const auto directory = walker.next()) {
    // Every reply has a new unique value, so the loop check never applies and only the depth bound
    // can end the walk. This fatal check keeps the test itself from running forever.
    ASSERT_LE(++listings, kTreeDepthMax + 1);
    walker.take(*directory, mlsd("type=dir;unique=u" + std::to_string(listings) + "; d\r\n"));
  }
  // The root and kTreeDepthMax levels below it are listed. The directory one level deeper is
  // reported and not entered; its path has kTreeDepthMax + 1 parts and so kTreeDepthMax slashes.
  EXPECT_EQ(listings, kTreeDepthMax + 1);
  ASSERT_EQ(walker.problems().size(), 1u);
  EXPECT_EQ(walker.problems()[0].reason, exec_text::kWalkTooDeep);
  EXPECT_EQ(std::count(walker.problems()[0].path.begin(), walker.problems()[0].path.end(), '/'),
            static_cast<long>(kTreeDepthMax));
}

TEST(RemoteTreeWalk, WhatCannotBeReadOrUsedIsAProblemAndLeavesTheSideIncomplete) {
  RemoteTreeWalk walker({});
  // The listing of "cut" is passed as complete, but its text stops in the middle of a line. That
  // gives two problems, the unreadable line and the cut itself, while the entry x before it is
  // kept.
  walk(walker,
       {{"", readListing("-rw-r--r-- 1 o g 1 Jan 1 2020 ok\r\nnonsense\r\n"
                         "-rw-r--r-- 1 o g 1 Jan 1 2020 a\rb\r\n"
                         "drwxr-xr-x 2 o g 1 Jan 1 2020 ../up\r\n"
                         "drwxr-xr-x 2 o g 1 Jan 1 2020 unlisted\r\n"
                         "drwxr-xr-x 2 o g 1 Jan 1 2020 cut\r\n",
                         ListingFormat::List, true)},
        {"cut", readListing("-rw-r--r-- 1 o g 1 Jan 1 2020 x\r\n-rw-r--r-- 1 o g 1 Jan 1 20",
                            ListingFormat::List, true)}});
  EXPECT_EQ(problems(walker),
            (std::vector<std::string>{
                ": a listing line that cannot be read [nonsense]",
                "a\rb: a name that cannot name an entry", "../up: a name that cannot name an entry",
                "cut: a listing line that cannot be read [-rw-r--r-- 1 o g 1 "
                "Jan 1 20]",
                "cut: the listing was cut", "unlisted: the directory cannot be listed"}));
  // "unlisted" stays as an entry even though its contents are unknown. The incomplete flag is what
  // tells a plan not to take them for missing.
  EXPECT_EQ(paths(walker.side(0, 0)), (std::vector<std::string>{"ok", "unlisted", "cut", "cut/x"}));
  EXPECT_FALSE(walker.side(0, 0).complete);

  RemoteTreeWalk clean({});
  walk(clean, {{"", mlsd("type=file;size=1; only\r\n")}});
  EXPECT_TRUE(clean.side(0, 0).complete);
  RemoteTreeWalk refused({});
  // Every line is readable here, so only the flag passed with the listing makes the side
  // incomplete.
  walk(refused, {{"", mlsd("type=file;size=1; f\r\n", false)}});
  EXPECT_FALSE(refused.side(0, 0).complete);
}

TEST(RemoteTreeWalk, ExcludedDirectoriesAreNotEnteredAndListTimesAreResolvedAtTheEnd) {
  RemoteTreeWalk walker({*ExcludePattern::parse("cache/"), *ExcludePattern::parse("*.o")});
  const std::vector<std::string> listed =
      walk(walker, {{"", readListing("drwxr-xr-x 2 o g 1 Jan 1 2020 cache\r\n"
                                     "-rw-r--r-- 1 o g 1 Jan  5 04:56 a.o\r\n"
                                     "-rw-r--r-- 1 o g 7 Dec 31 10:00 a.c\r\n",
                                     ListingFormat::List, true)}});
  EXPECT_EQ(listed, (std::vector<std::string>{""}));
  // Of the three lines only a.c is left: cache is never handed out by next(), and a.o is dropped
  // from the files too.
  ASSERT_EQ(walker.listedFiles().size(), 1u);
  EXPECT_EQ(walker.listedFiles()[0].path, "a.c");
  const std::int64_t now = *epochSeconds({2027, 1, 5, 4, 56, 0});
  const TreeSide side = walker.side(now, 3600);
  ASSERT_EQ(paths(side), (std::vector<std::string>{"a.c"}));
  // 31 December without a year, seen from January 2027, is 2026, and the hour's offset turns 10:00
  // into 09:00 UTC.
  EXPECT_EQ(side.entries[0].time,
            (TreeTime{*epochSeconds({2026, 12, 31, 9, 0, 0}), ListedTime::Precision::Minute}));
  // Leaving out excluded entries is not a problem, so the side still counts as complete and may be
  // pruned against.
  EXPECT_TRUE(side.complete);
}

TEST(IsWalkableRemoteName, NamesThatStayInsideTheListedDirectory) {
  // A backslash is an ordinary character in a remote name, and "..." is a name like any other;
  // only "." and ".." are special.
  for (const std::string name : {"a", " lead", "trail ", "-dash", "back\\slash", "..."}) {
    EXPECT_TRUE(isWalkableRemoteName(name)) << name;
  }
  // The length is given for the last name, because without it the string would end before the zero
  // byte and become the usable name "nul".
  const std::vector<std::string> unusable = {
      "", ".", "..", "../x", "/abs", "a/b", "cr\r", "lf\n", std::string("nul\0", 4)};
  for (const std::string& name : unusable) {
    EXPECT_FALSE(isWalkableRemoteName(name)) << name;
  }
}

}  // namespace
}  // namespace pellux
