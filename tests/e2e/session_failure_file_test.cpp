// The stop path of a critical failure: "Aborting further commands.", the failure file with
// the session's state and the commands as they were written, exit code 3, and a later run
// that resumes from it.
#include <algorithm>
#include <string>

#include "scripted_run.h"

namespace pellux::test {
namespace {

using SessionRun = ScriptedRun;

/// What a successful download of a small file prints, with the type already set.
std::string downloadLines(const std::string& name, std::size_t size) {
  return "Retrieving file size... Done (" + std::to_string(size) +
         " bytes)\n"
         "Connecting data socket in passive mode... Done\n"
         "Downloading binary file \"" +
         name +
         "\" from server.\n"
         "Transfer complete - " +
         std::to_string(size) +
         " bytes in * seconds (* bytes/sec).\n"
         "Getting last modification date & time... Done\n";
}
const std::string kSettingBinary = "Setting binary transfer mode... Done\n";

TEST_F(SessionRun, ACriticalFailureWritesTheFailureFileAndALaterRunResumesFromIt) {
  server.setDirectory("work");
  server.setFile("work/a.txt", "first\n");
  server.setFile("work/b.txt", "second\n");
  const RunResult first =
      runPellux({url("work"), "/cmdfail:resume.cmd", "/get:a.txt", "/!get:c.txt", "/get:b.txt"});
  EXPECT_EQ(first.exitCode, 3);
  EXPECT_EQ(masked(first), kBanner + loginLines("u") +
                               "Changing to remote directory \"work\"... Done\n" +
                               readyLines(scriptedDisplay("work")) + "[1] \"get:a.txt\"\n" +
                               kSettingBinary + downloadLines("a.txt", 6) +
                               "[2] \"!get:c.txt\"\nRetrieving file size... Failed\n"
                               "Connecting data socket in passive mode... Done\n"
                               "Downloading binary file \"c.txt\" from server.\n"
                               "RETR command failed; response = 550\n"
                               "\nAborting further commands.\n"
                               "\nWriting remaining commands to \"resume.cmd\"... Done\n" +
                               kLogout);
  const std::string local = localDirectory();
  EXPECT_EQ(read("resume.cmd"),
            "cwd:/work\n" + failureFileState(local) + "!get:c.txt\nget:b.txt\n");
  EXPECT_EQ(read("a.txt"), "first\n");
  EXPECT_FALSE(fs::exists(path("b.txt")));

  server.setFile("work/c.txt", "third\n");
  const RunResult second = runPellux({url(), "/cmd:resume.cmd"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(masked(second),
            kOpening +
                "[1] \"cmd:resume.cmd\"\nInserting commands from \"resume.cmd\":\n"
                "Complete success: 14 command(s) added.\n"
                "[2] \"cwd:/work\"\nChanging to remote directory \"/work\"... Done\n" +
                restoredState(3, local) + "[14] \"!get:c.txt\"\n" + kSettingBinary +
                downloadLines("c.txt", 6) + "[15] \"get:b.txt\"\n" + downloadLines("b.txt", 7) +
                kLogout);
  EXPECT_EQ(read("c.txt"), "third\n");
  EXPECT_EQ(read("b.txt"), "second\n");
}

TEST_F(SessionRun, TheFailureFileKeepsTheCommandAsWritten) {
  const RunResult first = runPellux({url(), "/cmdfail:resume.cmd", "/!get:a%3Db=c"});
  EXPECT_EQ(first.exitCode, 3);
  EXPECT_TRUE(first.output.find("[1] \"!get:a%3Db=c\"\n") != std::string::npos) << first.output;
  EXPECT_EQ(read("resume.cmd"),
            "cwd:/\n" + failureFileState(fs::canonical(path(".")).string()) + "!get:a%3Db=c\n");

  // Resumed, the command acts on the same remote file: a=b, not a.
  server.setFile("a=b", "escaped\n");
  server.setFile("a", "wrong file\n");
  const RunResult second = runPellux({url(), "/cmd:resume.cmd"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(read("c"), "escaped\n");
  const Lines transcript = server.transcript();
  EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "RETR a=b"), 2);
}

TEST_F(SessionRun, AFailureFileThatCannotBeOpenedOrWritten) {
  const std::string bad = "no-such-dir/resume.cmd";
  RunResult result = runPellux({url(), "/cmdfail:" + bad, "/!cwd:nowhere", "/type:a"});
  EXPECT_EQ(masked(result), kOpening +
                                "[1] \"!cwd:nowhere\"\n"
                                "Changing to remote directory \"nowhere\"... Failed\n"
                                "\nAborting further commands.\n"
                                "\nError opening file: " +
                                bad + "\n" + kLogout);
  EXPECT_EQ(result.exitCode, 3);

  result = runPellux({url(), "/cmdfail:/dev/full", "/!cwd:nowhere", "/type:a"});
  EXPECT_EQ(masked(result), kOpening +
                                "[1] \"!cwd:nowhere\"\n"
                                "Changing to remote directory \"nowhere\"... Failed\n"
                                "\nAborting further commands.\n"
                                "\nWriting remaining commands to \"/dev/full\"... Failed\n"
                                "Error writing to file.\n" +
                                kLogout);
  EXPECT_EQ(result.exitCode, 3);
}

TEST_F(SessionRun, WithoutAKnownDirectoryTheFailureFileStartsWithAComment) {
  server.on("PWD").reply("550 Not telling.\r\n");
  const RunResult first =
      runPellux({url(), "/cmdfail:resume.cmd", "/passive:no", "/!loccwd:absent", "/status:no"});
  EXPECT_EQ(first.exitCode, 3);
  const std::string local = fs::canonical(path(".")).string();
  EXPECT_EQ(read("resume.cmd"), "# last working directory unknown\n" +
                                    failureFileState(local, {"passive:no"}) +
                                    "!loccwd:absent\nstatus:no\n");

  fs::create_directory(path("absent"));
  const RunResult second = runPellux({url(), "/appcmd:resume.cmd"});
  EXPECT_EQ(masked(second), kOpening +
                                "[1] \"appcmd:resume.cmd\"\nAdding commands from \"resume.cmd\":\n"
                                "Complete success: 13 command(s) added.\n" +
                                restoredState(2, local, false) +
                                "[13] \"!loccwd:absent\"\n"
                                "Changing local directory to \"absent\"... Done\n"
                                "[14] \"status:no\"\nStatus display disabled.\n" +
                                kLogout);
  EXPECT_EQ(second.exitCode, 0);
}

TEST_F(SessionRun, EachSwitchVariablePresetsItsOwnStateLine) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"PELLUX_NOPASSIVE", "passive:no"},   {"PELLUX_NORESTART", "restart:no"},
      {"PELLUX_UPDATE", "update:yes"},      {"PELLUX_CHKDATE", "chkdate:yes"},
      {"PELLUX_NOTIMESTAMP", "tmstamp:no"}, {"PELLUX_UTCSTAMP", "utcstamp:yes"},
      {"PELLUX_EPSV", "epsv:yes"},          {"PELLUX_PIPELINE", "pipeline:yes"}};
  const std::string local = fs::canonical(path(".")).string();
  for (const auto& [variable, line] : cases) {
    SCOPED_TRACE(variable);
    const RunResult run =
        runPellux({url(), "/cmdfail:resume.cmd", "/!loccwd:absent"}, {{variable, "0"}});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(read("resume.cmd"), "cwd:/\n" + failureFileState(local, {line}) + "!loccwd:absent\n");
  }
}

}  // namespace
}  // namespace pellux::test
