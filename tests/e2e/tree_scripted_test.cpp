// getdir against the scripted server, in its MLSD and its LIST form: a nested tree copied,
// then only what changed on the server moved again, then nothing; hostile listings and a
// listing cut in the middle.
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scripted_run.h"

namespace pellux::test {
namespace {

/// "YYYYMMDDhhmmss" of a time `minutes` before now, in UTC, on a whole minute (a LIST time
/// shows no seconds).
std::string stampBefore(long minutes) {
  const std::time_t when = (std::time(nullptr) / 60 - minutes) * 60;
  std::tm fields{};
  ::gmtime_r(&when, &fields);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &fields);
  return text;
}

std::time_t epochOf(const std::string& stamp) {
  std::tm fields{};
  ::strptime(stamp.c_str(), "%Y%m%d%H%M%S", &fields);
  return ::timegm(&fields);
}

std::time_t localTime(const fs::path& path) {
  return std::chrono::system_clock::to_time_t(
      std::chrono::file_clock::to_sys(fs::last_write_time(path)));
}

struct Mode {
  std::string name;
  bool mlsd;
};

class TreeRun : public ScriptedRun, public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    ScriptedRun::SetUp();
    server.serveTreeListings(GetParam().mlsd);
    server.setDirectory("tree");
    server.setDirectory("tree/sub");
    server.setDirectory("tree/sub/deep");
    server.setDirectory("tree/empty");
    put("tree/a.txt", "alpha\n", 300);
    put("tree/z.txt", "zulu zulu\n", 200);
    put("tree/sub/b.txt", "bravo\n", 100);
    put("tree/sub/deep/c.txt", "charlie\n", 90);
    put("tree/sub/deep/d.txt", "delta delta\n", 80);
  }
  void put(const std::string& name, const std::string& content, long minutesAgo) {
    server.setFile(name, content);
    server.setFileTime(name, stamps_[name] = stampBefore(minutesAgo));
  }
  RunResult run(std::vector<std::string> batch) {
    batch.insert(batch.begin(), {url(), "/cdelay:0"});
    return runPellux(batch);
  }
  int sent(const std::string& prefix) const {
    int count = 0;
    for (const std::string& line : server.transcript()) count += line.rfind(prefix, 0) == 0;
    return count;
  }
  static std::vector<std::string> downloaded(const std::string& output) {
    static const std::string kOpening = "Downloading binary file \"";
    std::vector<std::string> names;
    for (std::size_t at = output.find(kOpening); at != std::string::npos;
         at = output.find(kOpening, at + 1)) {
      const std::size_t start = at + kOpening.size();
      names.push_back(output.substr(start, output.find('"', start) - start));
    }
    return names;
  }
  /// The local copy holds what the server holds, with the server's times.
  void expectCopy(const std::vector<std::string>& files) {
    for (const std::string& name : files) {
      const fs::path local = path("copy" + name.substr(4));
      EXPECT_EQ(read("copy" + name.substr(4)), *server.file(name)) << name;
      EXPECT_EQ(localTime(local), epochOf(stamps_.at(name))) << name;
    }
  }
  std::map<std::string, std::string> stamps_;
};

TEST_P(TreeRun, CopiesATreeThenOnlyWhatChangedThenNothing) {
  RunResult first = run({"/getdir:/tree=copy"});
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("Downloading directory tree \"/tree\" to \"copy\":\n"),
            std::string::npos)
      << first.output;
  EXPECT_NE(first.output.find("5 files total; 5 transferred; 0 up to date; 0 failed.\n"),
            std::string::npos)
      << first.output;
  EXPECT_NE(first.output.find("Making directory \"sub/deep\"\n"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(path("copy/empty")));
  // A tree's file is named by its path below the root alone.
  EXPECT_NE(first.output.find("Downloading binary file \"sub/deep/c.txt\" from server"),
            std::string::npos)
      << first.output;
  expectCopy(
      {"tree/a.txt", "tree/z.txt", "tree/sub/b.txt", "tree/sub/deep/c.txt", "tree/sub/deep/d.txt"});

  put("tree/a.txt", "ALPHA, changed\n", 50);  // another size
  put("tree/sub/b.txt", "BRAVO\n", 40);       // the same size, another time
  put("tree/sub/deep/d.txt", "delta delta!\n", 30);
  put("tree/sub/new.txt", "new\n", 20);
  server.deleteFile("tree/z.txt");
  RunResult second = run({"/getdir:/tree=copy"});
  ASSERT_EQ(second.exitCode, 0) << second.output;
  // Exactly the changed and the new files, in the walk's order: a directory's files first.
  EXPECT_EQ(downloaded(second.output),
            (std::vector<std::string>{"a.txt", "sub/b.txt", "sub/new.txt", "sub/deep/d.txt"}))
      << second.output;
  EXPECT_NE(second.output.find("5 files total; 4 transferred; 1 up to date; 0 failed.\n"),
            std::string::npos)
      << second.output;
  // Without pruning the file the server lost stays.
  EXPECT_TRUE(fs::exists(path("copy/z.txt")));
  expectCopy({"tree/a.txt", "tree/sub/b.txt", "tree/sub/deep/c.txt", "tree/sub/deep/d.txt",
              "tree/sub/new.txt"});

  const int beforeThird = sent("RETR");
  const int mdtmBefore = sent("MDTM");
  const std::size_t commandsBefore = server.transcript().size();
  RunResult third = run({"/getdir:/tree=copy"});
  ASSERT_EQ(third.exitCode, 0) << third.output;
  EXPECT_EQ(sent("RETR"), beforeThird);
  EXPECT_NE(third.output.find("5 files total; 0 transferred; 5 up to date; 0 failed.\n"),
            std::string::npos)
      << third.output;
  // Unchanged: listings only (the LIST form learns the server's zone with one MDTM).
  EXPECT_LE(sent("MDTM") - mdtmBefore, GetParam().mlsd ? 0 : 1);
  const std::size_t commands = server.transcript().size() - commandsBefore;
  EXPECT_LE(commands, 12u + 8u * 4u) << commands;
  RecordProperty("unchanged_rerun_commands", static_cast<int>(commands));
}

/// prune:yes removes what the server lost, files first and each directory after its contents;
/// preview:yes names every step and changes nothing; exclude leaves entries out of both.
TEST_P(TreeRun, PrunesPreviewsAndExcludes) {
  ASSERT_EQ(run({"/getdir:/tree=copy"}).exitCode, 0);
  server.deleteFile("tree/z.txt");
  server.deleteFile("tree/sub/deep/d.txt");
  put("tree/a.txt", "ALPHA, changed\n", 50);
  const auto before = fs::last_write_time(path("copy/a.txt"));

  const int retrBefore = sent("RETR");
  const RunResult preview = run({"/prune:yes", "/preview:yes", "/getdir:/tree=copy"});
  ASSERT_EQ(preview.exitCode, 0) << preview.output;
  EXPECT_NE(preview.output.find("Would download \"a.txt\" (size differs).\n"
                                "Would remove file \"sub/deep/d.txt\" (not in the source).\n"
                                "Would remove file \"z.txt\" (not in the source).\n"),
            std::string::npos)
      << preview.output;
  EXPECT_NE(
      preview.output.find("3 files total; 1 transferred; 2 up to date; 0 failed; 2 removed.\n"),
      std::string::npos)
      << preview.output;
  EXPECT_EQ(sent("RETR"), retrBefore);
  EXPECT_EQ(read("copy/a.txt"), "alpha\n");
  EXPECT_EQ(fs::last_write_time(path("copy/a.txt")), before);
  EXPECT_TRUE(fs::exists(path("copy/z.txt")));

  // Excluded entries are neither moved nor removed nor counted.
  const RunResult excluded =
      run({"/prune:yes", "/exclude:z.txt", "/exclude:/a.txt", "/getdir:/tree=copy"});
  ASSERT_EQ(excluded.exitCode, 0) << excluded.output;
  EXPECT_NE(excluded.output.find("Removing file \"sub/deep/d.txt\"\n"), std::string::npos)
      << excluded.output;
  EXPECT_NE(
      excluded.output.find("2 files total; 0 transferred; 2 up to date; 0 failed; 1 removed.\n"),
      std::string::npos)
      << excluded.output;
  EXPECT_TRUE(fs::exists(path("copy/z.txt")));
  EXPECT_EQ(read("copy/a.txt"), "alpha\n");
  EXPECT_FALSE(fs::exists(path("copy/sub/deep/d.txt")));

  // "exclude:" clears them: now both go.
  const RunResult pruned = run({"/exclude:z.txt", "/exclude:", "/prune:yes", "/getdir:/tree=copy"});
  ASSERT_EQ(pruned.exitCode, 0) << pruned.output;
  EXPECT_NE(
      pruned.output.find("3 files total; 1 transferred; 2 up to date; 0 failed; 1 removed.\n"),
      std::string::npos)
      << pruned.output;
  EXPECT_FALSE(fs::exists(path("copy/z.txt")));
  EXPECT_EQ(read("copy/a.txt"), "ALPHA, changed\n");
}

/// Pruning against a source that has nothing left refuses to empty the target, and fails.
TEST_P(TreeRun, PruningNeverEmptiesTheTarget) {
  ASSERT_EQ(run({"/getdir:/tree=copy"}).exitCode, 0);
  const RunResult result = run({"/prune:yes", "/exclude:*", "/!getdir:/tree=copy"});
  EXPECT_NE(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("Nothing removed: the source has no entries, so the target is not "
                               "emptied.\n"),
            std::string::npos)
      << result.output;
  EXPECT_TRUE(fs::exists(path("copy/a.txt")));
  EXPECT_TRUE(fs::exists(path("copy/sub/deep/c.txt")));
}

/// The failure file keeps the tree switches and patterns, after "exclude:" clears the old ones.
TEST_P(TreeRun, TheFailureFileKeepsPruneAndTheExcludePatterns) {
  const RunResult first = run({"/cmdfail:resume.cmd", "/prune:yes", "/exclude:*.tmp",
                               "/exclude:a=b", "/!loccwd:absent", "/getdir:/tree=copy"});
  EXPECT_NE(first.exitCode, 0);
  EXPECT_NE(read("resume.cmd")
                .find("pipeline:no\nprune:yes\nexclude:\nexclude:*.tmp\n"
                      "exclude:a=b\nloccwd:"),
            std::string::npos)
      << read("resume.cmd");
  const RunResult preset = runPellux({url(), "/cdelay:0", "/cmdfail:resume.cmd", "/!loccwd:absent"},
                                     {{"PELLUX_PREVIEW", "1"}});
  EXPECT_NE(preset.exitCode, 0);
  EXPECT_NE(read("resume.cmd").find("pipeline:no\npreview:yes\nloccwd:"), std::string::npos)
      << read("resume.cmd");
}

class HostileTreeRun : public PelluxRun {};

/// Names a server could use to reach outside the tree, or that no command could name, fail as
/// entries; a listing cut in the middle fails the command, and what it listed before is still
/// moved. Nothing is written outside the local root.
TEST_F(HostileTreeRun, RefusesNamesOutsideTheTreeAndReportsACutListing) {
  struct Row {
    std::string name;
    std::string listing;
    std::optional<std::size_t> cutAfter;
    std::vector<std::string> lines;
    std::string summary;
  };
  const std::string stamp = stampBefore(60);
  const std::string ok = "type=file;size=3;modify=" + stamp + ";unique=1; ok.txt\r\n";
  const std::string other = "type=file;size=3;modify=" + stamp + ";unique=2; zz.txt\r\n";
  const std::vector<Row> table = {
      {"hostile names",
       "type=cdir;unique=r; .\r\ntype=file;size=3;modify=" + stamp +
           ";unique=3; ../x\r\ntype=file;size=3;modify=" + stamp +
           ";unique=4; /abs\r\ntype=file;size=3;modify=" + stamp + ";unique=5; c\rr\r\n" + ok,
       std::nullopt,
       {"Failed: \"../x\" (a name that cannot name an entry).",
        "Failed: \"/abs\" (a name that cannot name an entry).",
        "Failed: \"c\\x0dr\" (a name that cannot name an entry)."},
       "1 files total; 1 transferred; 0 up to date; 3 failed."},
      {"a listing cut in the middle",
       ok + other,
       ok.size() + 10,
       {"Failed: \".\" (a listing line that cannot be read: type=file;).",
        "Failed: \".\" (the listing was cut)."},
       "1 files total; 1 transferred; 0 up to date; 2 failed."},
      {"a last line without its end",
       ok + other.substr(0, other.size() - 2),
       std::nullopt,
       {"Failed: \".\" (the listing was cut)."},
       "1 files total; 1 transferred; 0 up to date; 2 failed."},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    ScriptedFtpServer hostile;
    hostile.serveTreeListings(true);
    hostile.setDirectory("tree");
    hostile.setFile("tree/ok.txt", "ok\n");
    hostile.setFileTime("tree/ok.txt", stamp);
    hostile.setFile("tree/zz.txt", "zz\n");
    hostile.setFileTime("tree/zz.txt", stamp);
    Rule& rule = hostile.on("MLSD").sendData(row.listing);
    if (row.cutAfter) rule.cutDataAfter(*row.cutAfter);
    fs::remove_all(path("copy"));
    const RunResult result = runPellux({hostile.url("u", "p"), "/cdelay:0", "/!getdir:/tree=copy"});
    // A tree with a failed entry fails its command: critical, it ends the run.
    EXPECT_NE(result.exitCode, 0) << result.output;
    for (const std::string& line : row.lines) {
      EXPECT_NE(result.output.find("\n" + line + "\n"), std::string::npos) << line << "\n"
                                                                           << result.output;
    }
    EXPECT_NE(result.output.find("\n" + row.summary + "\n"), std::string::npos) << result.output;
    EXPECT_EQ(read("copy/ok.txt"), "ok\n");
    // Only the tree's own files, nothing beside or above it.
    for (const auto& entry : fs::recursive_directory_iterator(path(""))) {
      if (!entry.is_regular_file()) continue;
      const std::string name = fs::relative(entry.path(), path("")).string();
      EXPECT_TRUE(name == "copy/ok.txt" || name == "copy/zz.txt") << name;
    }
    EXPECT_FALSE(fs::exists(path("x")));
    EXPECT_FALSE(fs::exists("/abs"));
  }
}

INSTANTIATE_TEST_SUITE_P(Listings, TreeRun,
                         ::testing::Values(Mode{"Mlsd", true}, Mode{"List", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pellux::test
