// size asks SIZE in the transfer type in effect: a fresh session is in ASCII type, where some
// servers refuse SIZE, so a binary session sets TYPE I first, once, as the transfers do.
#include <string>
#include <vector>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

class SizeType : public FaultRun {};

TEST_F(SizeType, SizeSetsTheBinaryTypeInEffectBeforeAsking) {
  struct Case {
    std::string name;
    std::vector<std::string> commands;
    std::string console;  // after the opening, before the logout
    Lines dialogue;
    bool written;
  };
  const std::string kSizeDone =
      "Retrieving file size... Done (5 bytes)\nSize of \"f.bin\" written to s.txt.\n";
  const std::vector<Case> cases{
      {"fresh session",
       {"/size:f.bin=s.txt"},
       "[1] \"size:f.bin=s.txt\"\nSetting binary transfer mode... Done\n" + kSizeDone,
       {"TYPE I", "SIZE f.bin"},
       true},
      {"after a binary transfer, no second TYPE",
       {"/tmstamp:no", "/get:f.bin=copy.bin", "/size:f.bin=s.txt"},
       "[1] \"tmstamp:no\"\nDownloaded file timestamping disabled.\n"
       "[2] \"get:f.bin=copy.bin\"\nSetting binary transfer mode... Done\n"
       "Retrieving file size... Done (5 bytes)\n"
       "Connecting data socket in passive mode... Done\n"
       "Downloading binary file \"f.bin\" (as \"copy.bin\") from server.\n"
       "Transfer complete - 5 bytes in * seconds (* bytes/sec).\n"
       "[3] \"size:f.bin=s.txt\"\n" +
           kSizeDone,
       {"TYPE I", "SIZE f.bin", "PASV", "RETR f.bin", "SIZE f.bin"},
       true},
      // ASCII is the type in effect: SIZE is asked in it, and this server refuses.
      {"ASCII in effect",
       {"/type:a", "/size:f.bin=s.txt"},
       "[1] \"type:ASCII\"\nTransfer mode set to ASCII.\n"
       "[2] \"size:f.bin=s.txt\"\nRetrieving file size... Failed\n"
       "Unable to determine file size.\n",
       {"SIZE f.bin"},
       false},
  };
  server.refuseSizeInAscii();
  server.setFile("f.bin", "12345");
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(path("s.txt"));
    std::vector<std::string> arguments{url()};
    arguments.insert(arguments.end(), row.commands.begin(), row.commands.end());
    const RunResult result = runPellux(arguments);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(masked(result), kOpening + row.console + kLogout);
    EXPECT_EQ(lastSession(), row.dialogue);
    EXPECT_EQ(readFile(path("s.txt")), row.written ? "5\n" : "");
  }
}

}  // namespace
}  // namespace pellux::test
