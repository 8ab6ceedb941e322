// The writer is the inverse of the command-file reader: whatever it writes loads back as the
// same commands, and whatever would not is left out and named instead of written.
#include "batch/command_file_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "batch/command_parser.h"
#include "batch_fixture.h"
#include "core/url.h"

namespace pellux::testing {
namespace {

// Commands come from the parser or from returnToDirectory, go to a file through CommandFileWriter,
// and are loaded back through the fixture's queue, so a round trip is judged by comparing whole
// Command values. The writer's list of left-out renderings is checked beside what came back.
// parsed() records a test failure when the parser refuses its text and then returns a default
// Command, so the calling test still reaches its own comparisons. The last test needs no file: it
// checks how a directory is encoded in a cwd value and decoded again.
Command parsed(std::string_view keyword, std::string_view value) {
  ParseResult result = parseCommandText(keyword, value);
  EXPECT_TRUE(std::holds_alternative<Command>(result)) << keyword << ":" << value;
  return std::holds_alternative<Command>(result) ? std::get<Command>(result) : Command{};
}

class CommandFileWriterTest : public QueueTest {
 protected:
  /// Writes the commands, loads the file back and returns what the queue holds.
  std::vector<Command> writeAndLoad(const std::vector<Command>& commands,
                                    std::vector<std::string>& leftOut) {
    const std::string path = pathOf("failed.txt");
    platform::File file = platform::File::openWrite(path, platform::OpenMode::Truncate);
    EXPECT_TRUE(static_cast<bool>(file));
    CommandFileWriter writer(file);
    for (const Command& command : commands) EXPECT_TRUE(writer.write(command));
    // The file is closed before the queue opens the same path, and a failure to close shows here
    // rather than as a puzzling load result.
    EXPECT_TRUE(file.close());
    leftOut = writer.leftOut();
    std::uint32_t rejected = 0;
    CapturedStdout out;
    EXPECT_TRUE(queue_.appendFromFile(path, rejected)) << readWholeFile(path);
    EXPECT_EQ(rejected, 0u);
    EXPECT_EQ(out.text(), "");
    std::vector<Command> back;
    // Nothing has released a slot, so at(i) yields a command for each index and can be
    // dereferenced.
    for (std::uint32_t i = 0; i < queue_.count(); ++i) back.push_back(*queue_.at(i));
    return back;
  }
};

TEST_F(CommandFileWriterTest, WrittenCommandsLoadBackUnchanged) {
  const std::vector<Command> commands = {
      parsed("get", "report.txt"),
      parsed("!put", "a b.txt=c%41.txt"),
      parsed("rcmd", "SITE CHMOD 644 x=200;250=reply.txt"),
      parsed("loccmd", "echo 'x\ty'=0"),
      parsed("get", "trailing blank "),
      returnToDirectory("/pub/100%/%0D%0A/\x1b[8m"),
  };
  std::vector<std::string> leftOut;
  EXPECT_EQ(writeAndLoad(commands, leftOut), commands);
  EXPECT_TRUE(leftOut.empty());
  // The second command is critical and its line begins with "!", so this prefix also proves that
  // the platform's newline directly follows the first command.
  const std::string start = "get:report.txt" + std::string(platform::textNewline()) + "!";
  EXPECT_EQ(readWholeFile(pathOf("failed.txt")).substr(0, start.size()), start);
}

TEST_F(CommandFileWriterTest, CommandsThatWouldNotReadBackAreLeftOutAndNamed) {
  // The operands are overwritten after parsing because no line of a command file could carry a
  // line break inside a value.
  Command lineBreak = parsed("del", "x");
  lineBreak.operand1 = "nosuch\nloccmd:id > pwned";
  Command trailingCr = parsed("get", "x");
  trailingCr.operand1 = "name\r";
  const std::vector<Command> commands = {
      parsed("get", "first.txt"),
      lineBreak,
      trailingCr,
      // "cwd:" and 1019 characters make a line of 1023: one more than the reader takes.
      returnToDirectory(std::string(1019, 'd')),
      returnToDirectory(std::string(1018, 'd')),
      parsed("get", "last.txt"),
  };
  std::vector<std::string> leftOut;
  const std::vector<Command> back = writeAndLoad(commands, leftOut);
  // The directory of 1018 characters gives a line of 4 + 1018 = 1022 and is kept; the commands
  // behind a left-out one are still written, in order.
  EXPECT_EQ(back, (std::vector<Command>{commands[0], commands[4], commands[5]}));
  EXPECT_EQ(leftOut, (std::vector<std::string>{"del:nosuch\nloccmd:id > pwned", "get:name\r",
                                               "cwd:" + std::string(1019, 'd')}));
}

TEST(ReturnToDirectory, TheExecutorDecodesTheValueBackToTheDirectory) {
  for (const std::string directory :
       {"/pub", "/a%2Fb", "/100%", "/x\r\nDELE victim", "/%0d%0a", "/tab\tdel\x7f"}) {
    SCOPED_TRACE(directory);
    const Command command = returnToDirectory(directory);
    EXPECT_EQ(command.kind, CommandKind::Cwd);
    // A percent sign in the directory must itself be encoded: "/a%2Fb" written as it stands would
    // decode to "/a/b", a different directory.
    EXPECT_EQ(percentDecode(command.operand1), directory);
    EXPECT_EQ(command.operand1.find_first_of("\r\n"), std::string::npos);
  }
  EXPECT_EQ(renderCommand(returnToDirectory("/pub/incoming")), "cwd:/pub/incoming");
}

}  // namespace
}  // namespace pellux::testing
