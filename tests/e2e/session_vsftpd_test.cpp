// A whole session against vsftpd: the URL's directories, the session commands that talk to
// the server, a critical stop with its failure file, and the run that resumes from it.
#include <string>

#include "vsftpd_run.h"

namespace pellux::test {
namespace {

using SessionVsftpd = VsftpdRun;

TEST_F(SessionVsftpd, SessionCommandsAndAResumedBatch) {
  fs::create_directory(remote("data"));
  writeFile(remote("data/f.txt"), "seven!\n");
  write("remote.txt", "NOOP=200\nSTAT=211=stat.txt\n");

  const RunResult first =
      runPellux({url("data/missing"), "/cmdfail:resume.cmd", "/pwd:where.txt",
                 "/size:f.txt=size.txt", "/rcmd:@remote.txt", "/!cwd:later", "/type:a"});
  const std::string data = server->root() + "/data";
  EXPECT_EQ(masked(first),
            kBanner + loginLines("anonymous") +
                "Changing to remote directory \"data\"... Done\n"
                "Changing to remote directory \"missing\"... Failed\n" +
                readyLines(vsftpdDisplay("data/missing")) +
                "[1] \"pwd:where.txt\"\nRetrieving present working directory... Done\n"
                "PWD (\"" +
                data +
                "\") written to where.txt.\n"
                "[2] \"size:f.txt=size.txt\"\nSetting binary transfer mode... Done\n"
                "Retrieving file size... Done (7 bytes)\n"
                "Size of \"f.txt\" written to size.txt.\n"
                "[3] \"rcmd:@remote.txt\"\nReading remote commands from \"remote.txt\"...\n"
                "Executing remote command: \"NOOP\"... Done\n"
                "Executing remote command: \"STAT\"... Done\n"
                "Command reponse written to \"stat.txt\".\n"
                "[4] \"!cwd:later\"\nChanging to remote directory \"later\"... Failed\n"
                "\nAborting further commands.\n"
                "\nWriting remaining commands to \"resume.cmd\"... Done\n" +
                kLogout);
  EXPECT_EQ(first.exitCode, 3);
  EXPECT_EQ(read("where.txt"), data + "\n");
  EXPECT_EQ(read("size.txt"), "7\n");
  EXPECT_TRUE(read("stat.txt").starts_with("211-")) << read("stat.txt");
  const std::string local = fs::canonical(path(".")).string();
  EXPECT_EQ(read("resume.cmd"),
            "cwd:" + data + "\n" + failureFileState(local) + "!cwd:later\ntype:ASCII\n");

  fs::create_directory(remote("data/later"));
  const RunResult second = runPellux({url(), "/cmd:resume.cmd", "/pwd:now.txt"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(masked(second),
            kVsftpdOpening +
                "[1] \"cmd:resume.cmd\"\nInserting commands from \"resume.cmd\":\n"
                "Complete success: 14 command(s) added.\n"
                "[2] \"cwd:" +
                data + "\"\nChanging to remote directory \"" + data + "\"... Done\n" +
                restoredState(3, local) +
                "[14] \"!cwd:later\"\nChanging to remote directory \"later\"... Done\n"
                "[15] \"type:ASCII\"\nTransfer mode set to ASCII.\n"
                "[16] \"pwd:now.txt\"\nRetrieving present working directory... Done\n"
                "PWD (\"" +
                data + "/later\") written to now.txt.\n" + kLogout);
}

}  // namespace
}  // namespace pellux::test
