// del, ren, mkd, rmd and their local twins: action lines, outcome words, list summaries and
// the failure entries each handler adds to the client's.
#include <string>
#include <vector>

#include "handler_test_fixture.h"
#include "platform/platform.h"

namespace pellux::test {
namespace {

using Lines = std::vector<std::string>;

const std::string kNoEntry = platform::errorText(2);

using FileCommandTest = HandlerTest;

TEST_F(FileCommandTest, LocalSingleActions) {
  startLogging();
  writeFile(path("gone.txt"), "x");
  writeFile(path("old.txt"), "y");
  fs::create_directory(path("empty"));
  struct Case {
    const char* name;
    Handler handler;
    const char* command;
    bool result;
    std::string console;
    Lines log;
  };
  const std::vector<Case> cases = {
      {"locdel",
       deleteFiles,
       "locdel:gone.txt",
       true,
       "Deleting local file \"gone.txt\"... Done\n",
       {}},
      {"locdel missing",
       deleteFiles,
       "locdel:gone.txt",
       false,
       "Deleting local file \"gone.txt\"... Failed\n",
       {"Execution failed: unable to delete file; error code = 2", kNoEntry}},
      {"locren",
       renameFiles,
       "locren:old.txt=new.txt",
       true,
       "Renaming local file \"old.txt\" to \"new.txt\"... Done\n",
       {}},
      {"locren missing",
       renameFiles,
       "locren:old.txt=x.txt",
       false,
       "Renaming local file \"old.txt\" to \"x.txt\"... Failed\n",
       {"Execution failed: unable to rename file; error code = 2", kNoEntry}},
      {"locmkd",
       makeDirectories,
       "locmkd:made",
       true,
       "Creating local directory \"made\"... Done\n",
       {}},
      {"locmkd existing",
       makeDirectories,
       "locmkd:made",
       true,
       "Creating local directory \"made\"... Skipped\nDirectory already exists.\n",
       {"Directory already exists."}},
      {"locmkd over a file",
       makeDirectories,
       "locmkd:new.txt",
       false,
       "Creating local directory \"new.txt\"... Failed\nPathname already exists as a file.\n",
       {"Execution failed: unable to create path; error code = 0",
        "Pathname already exists as a file."}},
      {"locmkd no parent",
       makeDirectories,
       "locmkd:a/b",
       false,
       "Creating local directory \"a/b\"... Failed\n",
       {"Execution failed: unable to create path; error code = 2", kNoEntry}},
      {"locrmd",
       removeDirectories,
       "locrmd:empty",
       true,
       "Removing local directory \"empty\"... Done\n",
       {}},
      {"locrmd missing",
       removeDirectories,
       "locrmd:empty",
       false,
       "Removing local directory \"empty\"... Failed\n",
       {"Execution failed: unable to remove directory; error code = 2", kNoEntry}},
  };
  std::size_t logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.handler, c.command), c.result);
    EXPECT_EQ(output, c.console);
    const Lines log = logAfterOpening();
    EXPECT_EQ(Lines(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end()), c.log);
    logged = log.size();
  }
  EXPECT_TRUE(fs::is_directory(path("made")));
  EXPECT_EQ(readFile(path("new.txt")), "y");
  EXPECT_FALSE(fs::exists(path("gone.txt")));
}

TEST_F(FileCommandTest, RemoteSingleActionsAddEntriesOnlyForDirectories) {
  startLogging();
  server.setFile("a.txt", "a");
  server.setDirectory("dir");
  ASSERT_TRUE(run(renameFiles, "ren:a.txt=b.txt"));
  EXPECT_EQ(output, "Renaming remote file \"a.txt\" to \"b.txt\"... Done\n");
  ASSERT_TRUE(run(deleteFiles, "del:b.txt"));
  EXPECT_EQ(output, "Deleting remote file \"b.txt\"... Done\n");
  ASSERT_TRUE(run(makeDirectories, "mkd:made"));
  EXPECT_EQ(output, "Creating remote directory \"made\"... Done\n");
  ASSERT_TRUE(run(removeDirectories, "rmd:dir"));
  EXPECT_EQ(output, "Removing remote directory \"dir\"... Done\n");
  EXPECT_EQ(commands(), (Lines{"RNFR a.txt", "RNTO b.txt", "DELE b.txt", "MKD made", "RMD dir"}));
  EXPECT_TRUE(logAfterOpening().empty());

  // A refused delete: the client's entry is the only one.
  EXPECT_FALSE(run(deleteFiles, "del:a.txt"));
  EXPECT_EQ(output, "Deleting remote file \"a.txt\"... Failed\n");
  Lines log = logAfterOpening();
  EXPECT_EQ(log, (Lines{"Execution failed: FTP command failure (server response = 550)", "a.txt"}));

  // A refused MKD: the client's entry, then the handler's, whose detail is the server's reply
  // and not an error number some earlier call left.
  EXPECT_FALSE(run(makeDirectories, "mkd:made"));
  EXPECT_EQ(output, "Creating remote directory \"made\"... Failed\n");
  log = logAfterOpening();
  EXPECT_EQ(Lines(log.begin() + 2, log.end()),
            (Lines{"Execution failed: FTP command failure (server response = 550)", "made",
                   "Execution failed: unable to create path; error code = 550"}));
  EXPECT_EQ(failure.failure.cause, FailureCause::CreatePathFailure);
}

TEST_F(FileCommandTest, DeleteListCountsAndContinuesAfterAFailure) {
  startLogging();
  writeFile(path("one"), "1");
  writeFile(path("three"), "3");
  writeFile(path("list.txt"), "one\n  # skip me\ntwo\r\n\nthree");
  EXPECT_FALSE(run(deleteFiles, "locdel:@list.txt"));
  EXPECT_EQ(output,
            "Reading files to delete from \"list.txt\":\n"
            "Deleting local file \"one\"... Done\n"
            "Deleting local file \"two\"... Failed\n"
            "Deleting local file \"three\"... Done\n"
            "3 files total; 2 successful; 1 failed.\n");
  EXPECT_EQ(logAfterOpening(),
            (Lines{"Execution failed: unable to delete file; error code = 2", "two", kNoEntry}));
  EXPECT_FALSE(fs::exists(path("three")));
}

TEST_F(FileCommandTest, RemoteListEntriesFollowEachHandlersEntryRules) {
  startLogging();
  writeFile(path("del.txt"), "gone.txt\n");
  EXPECT_FALSE(run(deleteFiles, "del:@del.txt"));
  EXPECT_EQ(logAfterOpening(),
            (Lines{"Execution failed: FTP command failure (server response = 550)", "gone.txt"}));

  writeFile(path("rmd.txt"), "nodir\n");
  EXPECT_FALSE(run(removeDirectories, "rmd:@rmd.txt"));
  EXPECT_EQ(output,
            "Reading directories to remove from \"rmd.txt\":\n"
            "Removing remote directory \"nodir\"... Failed\n"
            "1 directories total; 0 successful; 1 failed.\n");
  const Lines log = logAfterOpening();
  EXPECT_EQ(Lines(log.begin() + 2, log.end()),
            (Lines{"Execution failed: FTP command failure (server response = 550)", "nodir",
                   "Execution failed: unable to remove directory; error code = 550", "nodir"}));
}

TEST_F(FileCommandTest, RenameListReportsInvalidLinesAndFails) {
  startLogging();
  server.setFile("a", "1");
  server.setFile("d", "2");
  writeFile(path("ren.txt"), "a=b\nc\nd=e\n");
  EXPECT_FALSE(run(renameFiles, "ren:@ren.txt"));
  EXPECT_EQ(output,
            "Reading files to rename from \"ren.txt\":\n"
            "Renaming remote file \"a\" to \"b\"... Done\n"
            "\nInvalid rename command: c\n"
            "Renaming remote file \"d\" to \"e\"... Done\n"
            "3 files total; 2 successful; 0 failed.\n");
  EXPECT_EQ(logAfterOpening(),
            (Lines{"Execution failed: bad command syntax", "Bad rename syntax:", "c"}));
  EXPECT_EQ(server.file("b"), "1");
  EXPECT_EQ(server.file("e"), "2");
}

TEST_F(FileCommandTest, LocmkdListCountsExistingDirectoriesAsSuccess) {
  fs::create_directory(path("exists"));
  writeFile(path("file"), "f");
  writeFile(path("dirs.txt"), "new\nexists\nfile\n");
  EXPECT_FALSE(run(makeDirectories, "locmkd:@dirs.txt"));
  EXPECT_EQ(output,
            "Reading directories to create from \"dirs.txt\":\n"
            "Creating local directory \"new\"... Done\n"
            "Creating local directory \"exists\"... Skipped\nDirectory already exists.\n"
            "Creating local directory \"file\"... Failed\nPathname already exists as a file.\n"
            "3 directories total; 2 successful; 1 failed.\n");
  EXPECT_TRUE(fs::is_directory(path("new")));
}

TEST_F(FileCommandTest, ListEdgeCases) {
  // Only comments and blank lines: three zero counts and success.
  writeFile(path("empty.txt"), "# nothing\n\n   \n\t# more\n");
  ASSERT_TRUE(run(removeDirectories, "locrmd:@empty.txt"));
  EXPECT_EQ(output,
            "Reading directories to remove from \"empty.txt\":\n"
            "0 directories total; 0 successful; 0 failed.\n");

  // An empty list name: the heading, then nothing.
  EXPECT_FALSE(run(deleteFiles, "locdel:"));
  EXPECT_EQ(output, "Reading files to delete from \"\":\n");

  // A line over 1022 characters ends the reading after the entries before it.
  writeFile(path("one"), "1");
  writeFile(path("long.txt"), "one\n" + std::string(1023, 'n') + "\ntwo\n");
  EXPECT_FALSE(run(deleteFiles, "locdel:@long.txt"));
  EXPECT_EQ(output,
            "Reading files to delete from \"long.txt\":\n"
            "Deleting local file \"one\"... Done\n"
            "Error reading file.\n"
            "1 files total; 1 successful; 0 failed.\n");
  EXPECT_EQ(failure.failure.cause, FailureCause::LocalReadFailure);
}

}  // namespace
}  // namespace pellux::test
