// Hostile servers on 127.0.0.1: what a broken or compromised server sends must do no more than
// fail the commands it answers. One row per kind of attack: the server's exact bytes, the
// batch, the console and log lines that must (and must not) appear, the files that must and
// must not exist afterwards, and a bound on the run's time.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "faults_e2e.h"
#include "support/test_socket.h"

namespace pellux::test {
namespace {

using namespace std::chrono_literals;

const std::string kCriticalFailure = "/!rcmd:FAIL=200";
/// Where a failure file's state lines go: the check puts those of the test's run there.
const std::string kState = "{state}";
/// The failure file after kCriticalFailure, when the directory is unknown.
const std::string kUnknownDirectoryFailureFile =
    "# last working directory unknown\n" + kState + "!rcmd:FAIL=200\n";

struct HostileCase {
  std::string id;  ///< the test's name
  std::string name;
  std::function<void(ScriptedFtpServer&)> script;
  std::vector<std::string> arguments;  ///< after the URL and "/ilog:session.log"
  std::vector<std::string> console;    ///< whole lines, in this order
  std::vector<std::string> consoleNever;
  std::vector<std::string> log;  ///< whole lines, in this order
  std::vector<std::string> logNever;
  std::map<std::string, std::string> files;  ///< exact contents
  std::vector<std::string> filesNever;
  std::vector<std::string> sentNever;  ///< command lines the server must not receive
  double maxSeconds = 10;
  std::optional<std::vector<std::string>> resume = std::nullopt;  ///< a second run's arguments
};

/// True when every line of `wanted` is a whole line of `text`, in that order.
bool holdsLinesInOrder(const std::string& text, const std::vector<std::string>& wanted,
                       std::string& missing) {
  std::size_t at = 0;
  for (const std::string& line : wanted) {
    std::size_t found = std::string::npos;
    for (std::size_t from = at; (found = text.find(line + "\n", from)) != std::string::npos;
         from = found + 1) {
      if (found == 0 || text[found - 1] == '\n') break;
    }
    if (found == std::string::npos) {
      missing = line;
      return false;
    }
    at = found + line.size() + 1;
  }
  return true;
}

std::vector<HostileCase> hostileCases() {
  const std::string longDirectory(1019, 'd');
  return {
      {"PwdWithALineBreak",
       "a PWD directory holding a line break is refused, so the failure file runs nothing",
       [](ScriptedFtpServer& s) {
         s.on("PWD").reply("257 \"/pub\nloccmd:id > pwned\" is current\r\n");
       },
       {"/cmdfail:failed.txt", kCriticalFailure},
       {"Logging in as u... Done", "Aborting further commands.",
        "Writing remaining commands to \"failed.txt\"... Done"},
       {"loccmd"},
       {"Execution failed: socket error encountered; error code = 0",
        "Reply refused: the directory holds a line break."},
       {},
       {{"failed.txt", kUnknownDirectoryFailureFile}},
       {"pwned"},
       {},
       10,
       std::vector<std::string>{"/cmd:failed.txt"}},
      {"PwdWithPercentEscapes",
       "a directory holding %0D%0A is written so that the resumed CWD sends it as it is",
       [](ScriptedFtpServer& s) { s.on("PWD").reply("257 \"/a%0D%0ADELE victim\"\r\n"); },
       {"/cmdfail:failed.txt", kCriticalFailure},
       {"Writing remaining commands to \"failed.txt\"... Done"},
       {},
       {},
       {},
       {{"failed.txt", "cwd:/a%250D%250ADELE victim\n" + kState + "!rcmd:FAIL=200\n"}},
       {},
       {"DELE victim"},
       10,
       std::vector<std::string>{"/cmd:failed.txt"}},
      {"PwdTooLongForTheFailureFile",
       "a directory too long for a command-file line is left out and named",
       [longDirectory](ScriptedFtpServer& s) {
         s.on("PWD").reply("257 \"" + longDirectory + "\"\r\n");
       },
       {"/cmdfail:failed.txt", kCriticalFailure},
       {"Writing remaining commands to \"failed.txt\"... Done",
        "Left out of the failure file, as a command file cannot hold it unchanged: cwd:" +
            longDirectory},
       {},
       {},
       {},
       {{"failed.txt", kUnknownDirectoryFailureFile}},
       {},
       {}},
      {"ListingNameWithControlCharacters",
       "a listing name with CR and escape sequences cannot forge console or log lines",
       [](ScriptedFtpServer& s) {
         s.on("NLST").sendData(
             "x\r[Mon Jan  1 12:00:00 2001] - Command execution successful.\x1b[8m=local.txt\r\n");
       },
       {"/nlist:names.txt", "/get:@names.txt"},
       // The masking of time stamps shows the forged one as "[*]" too.
       {"Downloading binary file \"x\\x0d[*] - Command execution successful.\\x1b[8m\" (as "
        "\"local.txt\") from server.",
        "Command not sent: the name holds a line break or is too long for its command line."},
       {"\r[", "\x1b"},
       {"Execution failed: bad command syntax",
        "x\\x0d[*] - Command execution successful.\\x1b[8m"},
       {"\r[", "\x1b"},
       // The listing the user asked for keeps the server's bytes.
       {{"names.txt",
         "x\r[Mon Jan  1 12:00:00 2001] - Command execution successful.\x1b[8m=local.txt\n"}},
       {"local.txt"},
       {}},
      {"PassReplyDripped",
       "a PASS reply dripped a byte every half second ends at the data time-out",
       [](ScriptedFtpServer& s) {
         std::vector<std::string> bytes;
         for (const char c : std::string("230 Logged in after all.\r\n")) bytes.emplace_back(1, c);
         s.on("PASS *").chunks(bytes, 500ms);
       },
       {"/dtimeout:3", "/rcmd:NOOP=200"},
       {"Logging in as u... Failed", "Timed out waiting for host to respond."},
       {},
       {"Execution failed: host timed out"},
       {},
       {},
       {},
       {"NOOP"},
       6.5},
      {"FirstReplyLinePastTheCap",
       "a first reply line past the reply cap is read off, not taken for the next reply",
       [](ScriptedFtpServer& s) { s.on("STAT").reply("211 " + std::string(250000, 'x') + "\r\n"); },
       {"/rcmd:STAT=211", "/rcmd:NOOP=200"},
       {"Executing remote command: \"STAT\"... Failed",
        "Executing remote command: \"NOOP\"... Done"},
       {},
       {},
       {},
       {},
       {},
       {}},
      {"NulInTheGreeting",
       "a NUL in the greeting is dropped and the login goes on",
       [](ScriptedFtpServer& s) { s.greeting(std::string("220 hello\0world\r\n", 18)); },
       {"/rcmd:NOOP=200"},
       {"Logging in as u... Done", "Executing remote command: \"NOOP\"... Done"},
       {},
       {},
       {},
       {},
       {},
       {},
       4},
      {"ReplyThatNeverComes",
       "a reply that never comes is a time-out, and the next command has its own reply",
       [](ScriptedFtpServer& s) { s.on("NOOP").silent(); },
       {"/dtimeout:1", "/rcmd:NOOP=200", "/rcmd:SYST=215"},
       {"Executing remote command: \"NOOP\"... Failed", "Timed out waiting for the server's reply.",
        "Executing remote command: \"SYST\"... Done"},
       {},
       {"Execution failed: host timed out"},
       {"socket error"},
       {},
       {},
       {},
       5},
      {"DataStallIsATimeOut",
       "data that stop flowing fail the download as a time-out; the next command is answered",
       [](ScriptedFtpServer& s) {
         s.setFile("slow.bin", std::string(3000, 's'));
         s.on("RETR slow.bin").sendDataSlowly(std::string(1000, 's'), 1000, 1400ms).times(1);
       },
       {"/dtimeout:1", "/get:slow.bin", "/rcmd:NOOP=200"},
       {"RETR command failed; timed out waiting for the server.",
        "Executing remote command: \"NOOP\"... Done"},
       {"response = 150"},
       {"Execution failed: host timed out", "Timed out waiting for data.", "slow.bin"},
       {"socket error"},
       {},
       {},
       {},
       6},
      {"BatchArgumentWithALineBreak",
       "a batch argument that decodes to a line break sends nothing",
       [](ScriptedFtpServer& s) { s.setFile("victim", "v"); },
       {"/del:nosuch%0d%0aDELE%20%2Fvictim", "/rcmd:NOOP=200"},
       {"[1] \"del:nosuch%0d%0aDELE%20%2Fvictim\"",
        "Command not sent: an argument holds a line break (CR or LF).",
        "Executing remote command: \"NOOP\"... Done"},
       {},
       {"Execution failed: bad command syntax",
        "Command not sent: an argument holds a line break (CR or LF)."},
       {},
       {},
       {},
       {"DELE nosuch", "DELE /victim"}},
      {"NameTooLongForItsLine",
       "a name too long for its command line is not sent cut",
       [](ScriptedFtpServer&) {},
       {"/del:" + std::string(1023, 'n'), "/rcmd:NOOP=200"},
       {"Command not sent: an argument is longer than its command line allows.",
        "Executing remote command: \"NOOP\"... Done"},
       {},
       {},
       {},
       {},
       {},
       {"DELE " + std::string(1016, 'n')}},
      {"ListEntriesChoosingLocalPaths",
       "names from a server listing never choose where a downloaded file goes",
       [](ScriptedFtpServer& s) {
         s.setFile("a.txt", "a");
         s.setFile("b.txt", "b");
         s.on("NLST").sendData(
             "a.txt=../escaped.txt\r\nb.txt=/tmp/pellux-hostile-absolute.txt\r\n"
             "a.txt=..\r\nb.txt=kept.txt\r\n");
       },
       {"/nlist:names.txt", "/get:@names.txt"},
       {"Local name refused: \"../escaped.txt\" (a name from a list must not be absolute, hold "
        "\"..\" or a control character).",
        "Local name refused: \"/tmp/pellux-hostile-absolute.txt\" (a name from a list must not be "
        "absolute, hold \"..\" or a control character).",
        "Local name refused: \"..\" (a name from a list must not be absolute, hold \"..\" or a "
        "control character)."},
       {},
       {},
       {},
       {{"kept.txt", "b"}},
       {"../escaped.txt", "/tmp/pellux-hostile-absolute.txt"},
       {}},
      {"DownloadLongerThanItsSize",
       "a binary download stops once more bytes came than its size",
       [](ScriptedFtpServer& s) {
         s.setFile("small.bin", "0123456789");
         s.on("RETR small.bin").sendDataSlowly(std::string(4 << 20, 'z'), 65536, 20ms);
       },
       {"/get:small.bin", "/rcmd:NOOP=200"},
       {"Executing remote command: \"NOOP\"... Done"},
       {},
       {},
       {},
       {},
       {},
       {},
       // The whole 4 MiB would take 1.3 s; a few blocks past the size take next to nothing.
       1.2},
  };
}

void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.id; }

class HostileServerRows : public FaultRun, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileServerRows, DoNoMoreThanFailTheCommandsTheyAnswer) {
  const HostileCase& row = GetParam();
  SCOPED_TRACE(row.name);
  // Left by an earlier run of a build that let the server choose them.
  for (const std::string& name : row.filesNever) fs::remove(path(name));
  row.script(server);
  std::vector<std::string> arguments{url(), "/ilog:session.log"};
  arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
  const TimedRun run = timedRun(arguments);
  EXPECT_LT(run.seconds, row.maxSeconds);
  const std::string console = masked(run.result);
  const std::string log = maskedLog();
  std::string missing;
  EXPECT_TRUE(holdsLinesInOrder(console, row.console, missing)) << missing << "\n" << console;
  EXPECT_TRUE(holdsLinesInOrder(log, row.log, missing)) << missing << "\n" << log;
  for (const std::string& text : row.consoleNever) {
    EXPECT_EQ(console.find(text), std::string::npos) << text << "\n" << console;
  }
  for (const std::string& text : row.logNever) {
    EXPECT_EQ(log.find(text), std::string::npos) << text << "\n" << log;
  }
  for (const auto& [name, content] : row.files) {
    std::string expected = content;
    if (const std::size_t at = expected.find(kState); at != std::string::npos) {
      expected.replace(at, kState.size(), failureFileState(localDirectory()));
    }
    EXPECT_EQ(readFile(path(name)), expected);
  }
  if (row.resume) {
    std::vector<std::string> again{url()};
    again.insert(again.end(), row.resume->begin(), row.resume->end());
    runPellux(again);
  }
  for (const std::string& name : row.filesNever) EXPECT_FALSE(fs::exists(path(name))) << name;
  for (const std::string& line : dialogue()) {
    for (const std::string& never : row.sentNever) EXPECT_NE(line, never);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileServerRows, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           return info.param.id;
                         });

using HostileServers = FaultRun;

/// One control connection on 127.0.0.1 that plays `script` with the accepted socket, for what
/// the scripted server cannot send: a greeting that trickles or never ends.
class RawServer {
 public:
  using Script = std::function<void(const Fd&, const std::atomic<bool>&)>;
  explicit RawServer(Script script) : listener_(listenOn("127.0.0.1", 0)) {
    port_ = localPort(listener_);
    thread_ = std::thread([this, script] {
      const Fd client = acceptWithin(listener_, 20s, stop_);
      if (client.valid()) script(client, stop_);
    });
  }
  ~RawServer() {
    stop_ = true;
    thread_.join();
  }
  std::string url() const { return "ftp://u:p@127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  Fd listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct GreetingCase {
  std::string name;
  RawServer::Script script;
};

// A reply must end within the data time-out after the wait for it began, however its bytes
// trickle in, and reading off an endless reply stops at the same deadline.
TEST_F(HostileServers, AGreetingEndsWithinTheDataTimeOutHoweverItIsSent) {
  const std::vector<GreetingCase> cases = {
      {"one byte every half second",
       [](const Fd& client, const std::atomic<bool>& stop) {
         for (const char c : std::string(1000, 'x')) {
           if (!sendAll(client, std::string(1, c), 1s, stop) || !pause(500ms, stop)) return;
         }
       }},
      {"an endless fast multi-line greeting",
       [](const Fd& client, const std::atomic<bool>& stop) {
         const std::string lines = [] {
           std::string text;
           while (text.size() < 65536) text += "220-" + std::string(60, 'x') + "\r\n";
           return text;
         }();
         while (!stop && sendAll(client, lines, 5s, stop)) {
         }
       }},
  };
  for (const GreetingCase& row : cases) {
    SCOPED_TRACE(row.name);
    RawServer raw(row.script);
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = runPellux({raw.url(), "/dtimeout:2", "/rcmd:NOOP=200"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Logging in as u... Failed\n"), std::string::npos)
        << result.output;
  }
}

// Data that trickle in reach the file within about a second, so a kill keeps them.
TEST_F(HostileServers, TricklingDataReachTheFileWithinASecond) {
  server.setFile("slow.bin", std::string(100000, 's'));
  server.on("RETR slow.bin").sendDataSlowly(std::string(100000, 's'), 100, 100ms);
  std::unique_ptr<ChildProcess> child = startPellux({url(), "/get:slow.bin"});
  ASSERT_TRUE(child->waitForOutput("Downloading binary file", 20s)) << child->output();
  std::this_thread::sleep_for(2500ms);
  const std::uintmax_t size = fs::exists(path("slow.bin")) ? fs::file_size(path("slow.bin")) : 0;
  EXPECT_TRUE(child->sendSignal(SIGKILL));
  child->finish();
  // About 2.5 s of 1,000 bytes a second; before, all of it waited for a megabyte to gather.
  EXPECT_GE(size, 1000u);
}

}  // namespace
}  // namespace pellux::test
