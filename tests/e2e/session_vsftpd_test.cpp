// A whole session against vsftpd: the URL's directories, the session commands that talk to
// the server, a critical stop with its failure file, and the run that resumes from it.
#include <fstream>
#include <string>

#include "session_fixture.h"
#include "support/vsftpd_server.h"

namespace pellux::test {
namespace {

class SessionVsftpdTest : public SessionRunTest {
 protected:
  void SetUp() override {
    SessionRunTest::SetUp();
    if (!VsftpdServer::available()) GTEST_SKIP() << "vsftpd is not installed";
    ASSERT_TRUE(vsftpd.running()) << vsftpd.error();
  }

  std::string remote(const std::string& name) const { return vsftpd.root() + "/" + name; }
  std::string vsftpdOpening() const {
    return banner() + "Connecting to host 127.0.0.1 on port " + std::to_string(vsftpd.port()) +
           "... Done\nLogging in as anonymous... Done\n";
  }
  /// The anonymous user is left out of the display form.
  std::string vsftpdDisplay(const std::string& directories) const {
    return "ftp://127.0.0.1:" + std::to_string(vsftpd.port()) + "/" + directories;
  }

  VsftpdServer vsftpd;
};

TEST_F(SessionVsftpdTest, SessionCommandsAndAResumedBatch) {
  fs::create_directory(remote("data"));
  std::ofstream(remote("data/f.txt"), std::ios::binary) << "seven!\n";
  write("remote.txt", "NOOP=200\nSTAT=211=stat.txt\n");

  const RunResult first =
      run({vsftpd.url("data/missing"), "/cdelay:0", "/cmdfail:resume.cmd", "/pwd:where.txt",
           "/size:f.txt=size.txt", "/rcmd:@remote.txt", "/!cwd:later", "/type:a"});
  const std::string data = vsftpd.root() + "/data";
  EXPECT_EQ(first.output,
            vsftpdOpening() +
                "Changing to remote directory \"data\"... Done\n"
                "Changing to remote directory \"missing\"... Failed\n" +
                ready(vsftpdDisplay("data/missing")) +
                "[1] \"pwd:where.txt\"\nRetrieving present working directory... Done\n"
                "PWD (\"" +
                data +
                "\") written to where.txt.\n"
                "[2] \"size:f.txt=size.txt\"\nRetrieving file size... Done (7 bytes)\n"
                "Size of \"f.txt\" written to size.txt.\n"
                "[3] \"rcmd:@remote.txt\"\nReading remote commands from \"remote.txt\"...\n"
                "Executing remote command: \"NOOP\"... Done\n"
                "Executing remote command: \"STAT\"... Done\n"
                "Command reponse written to \"stat.txt\".\n"
                "[4] \"!cwd:later\"\nChanging to remote directory \"later\"... Failed\n"
                "\nAborting further commands.\n"
                "\nWriting remaining commands to \"resume.cmd\"... Done\n" +
                logout());
  EXPECT_EQ(first.exitCode, 3);
  EXPECT_EQ(read("where.txt"), data + "\n");
  EXPECT_EQ(read("size.txt"), "7\n");
  EXPECT_TRUE(read("stat.txt").starts_with("211-")) << read("stat.txt");
  EXPECT_EQ(read("resume.cmd"), "cwd:" + data + "\n!cwd:later\ntype:ASCII\n");

  fs::create_directory(remote("data/later"));
  const RunResult second = run({vsftpd.url(), "/cdelay:0", "/cmd:resume.cmd", "/pwd:now.txt"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.output,
            vsftpdOpening() + ready(vsftpdDisplay("")) +
                "[1] \"cmd:resume.cmd\"\nInserting commands from \"resume.cmd\":\n"
                "Complete success: 3 command(s) added.\n"
                "[2] \"cwd:" +
                data + "\"\nChanging to remote directory \"" + data +
                "\"... Done\n"
                "[3] \"!cwd:later\"\nChanging to remote directory \"later\"... Done\n"
                "[4] \"type:ASCII\"\nTransfer mode set to ASCII.\n"
                "[5] \"pwd:now.txt\"\nRetrieving present working directory... Done\n"
                "PWD (\"" +
                data + "/later\") written to now.txt.\n" + logout());
}

}  // namespace
}  // namespace pellux::test
