// Sentences built from fragments, each against the whole sentence it must print.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "batch/switch_table.h"
#include "exec/messages.h"

namespace pellux {
namespace {

TEST(Sentences, EachSwitchSaysWhatItTurned) {
  const std::map<std::string, std::string> subjects{
      {"passive", "Passive mode transfers "},
      {"restart", "Transfer restart attempts "},
      {"update", "Skipping of same-size file transfers "},
      {"chkdate", "Skipping of same date/time file transfers "},
      {"tmstamp", "Downloaded file timestamping "},
      {"utcstamp", "UTC timestamp conversion "},
      {"status", "Status display "},
      {"epsv", "EPSV and EPRT on IPv4 "},
      {"pipeline", "Pipelined commands "},
      {"verify", "Transfer verification "},
      {"atomic", "Atomic transfers "},
      {"prune", "Removal of what a tree's source lacks "},
      {"preview", "Preview of tree commands "}};
  // Equal sizes catch a row added to or dropped from kSwitches without its subject here. The check
  // is fatal, so the lookups below start only when both sides hold the same number of entries.
  ASSERT_EQ(subjects.size(), kSwitches.size());
  for (const SwitchRow& row : kSwitches) {
    SCOPED_TRACE(row.keyword);
    // at() throws for a keyword the map lacks, which fails the test. Each subject ends in a blank,
    // so "Status display " and "enabled." join to "Status display enabled."
    const std::string subject = subjects.at(std::string(row.keyword));
    EXPECT_EQ(exec_text::switchLine(row.announcement, true), subject + "enabled.");
    EXPECT_EQ(exec_text::switchLine(row.announcement, false), subject + "disabled.");
  }
}

TEST(Sentences, AParallelRunSaysHowManySessionsItGoesOnWith) {
  // The sessions that remain come first and the total second, so swapped arguments would show as
  // "4 of 2".
  EXPECT_EQ(exec_text::parallelRefusalLine(2, 4),
            "Going on with 2 of 4 sessions: the others could not log in.");
  EXPECT_EQ(exec_text::parallelRefusalLine(1, 16),
            "Going on with 1 of 16 sessions: the others could not log in.");
}

}  // namespace
}  // namespace pellux
