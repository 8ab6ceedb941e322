// Every path on which a server's text reaches the console or the log, with each kind of control
// character in that text: it is shown as \xNN on its line, and neither output holds a control
// byte but its own line ends (no backspace, escape, C1 control or carriage return that a
// terminal would act on).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scripted_run.h"

namespace pellux::test {
namespace {

struct ControlCase {
  std::string id;
  std::string raw;    ///< inside the server's text
  std::string shown;  ///< as the console and the log must show it
};

const std::vector<ControlCase> kControls = {
    {"Backspace", "\b\b", "\\x08\\x08"},
    {"Escape", "\x1b[2J", "\\x1b[2J"},
    // U+009B, the one-character form of ESC [, in UTF-8.
    {"C1InUtf8",
     "\xc2\x9b"
     "2J",
     "\\xc2\\x9b2J"},
    {"CarriageReturn", "\r", "\\x0d"},
};

/// Stands for the server's text, as shown, in the expected lines.
const std::string kShown = "{shown}";

struct PathCase {
  std::string id;
  /// Makes the server send `text` on this path.
  std::function<void(ScriptedFtpServer&, const std::string& text)> script;
  std::vector<std::string> arguments;  ///< after the URL and "/ilog:session.log"
  std::string console;                 ///< a whole console line, empty for none
  std::string log;                     ///< a whole log line, empty for none
  /// A directory holding a line break is refused before it is shown anywhere.
  bool refusesLineBreaks = false;
  /// The console line for the controls whose line differs, by the control's id.
  std::map<std::string, std::string> consoleFor = {};
};

const std::string kDirectoryRefused = "Reply refused: the directory holds a line break.";

std::vector<PathCase> pathCases() {
  // A listed name to download under a name of the user's choosing.
  const auto listedName = [](ScriptedFtpServer& s, const std::string& text) {
    s.on("NLST").sendData("a" + text + "b=local.txt\r\n");
  };
  return {
      {"PwdLine",
       [](ScriptedFtpServer& s, const std::string& text) {
         s.on("PWD").reply("257 \"/pub" + text + "FAKE\" is current\r\n");
       },
       {"/pwd:p.txt"},
       "PWD (\"/pub" + kShown + "FAKE\") written to p.txt.",
       "",
       true},
      {"ListedNameAsALocalName",
       [](ScriptedFtpServer& s, const std::string& text) {
         s.on("NLST").sendData("a" + text + "b\r\n");
       },
       {"/nlist:names.txt", "/get:@names.txt"},
       "Local name refused: \"a" + kShown +
           "b\" (a name from a list must not be absolute, hold \"..\" or a control character).",
       "",
       false,
       // A local file name may hold U+009B: the name is taken, and shown on the next line.
       {{"C1InUtf8", "Downloading binary file \"a" + kShown + "b\" from server."}}},
      {"ListedName",
       listedName,
       {"/nlist:names.txt", "/get:@names.txt"},
       "Downloading binary file \"a" + kShown + "b\" (as \"local.txt\") from server.",
       "a" + kShown + "b"},
      {"ListedNameInAParallelList",
       listedName,
       {"/nlist:names.txt", "/parallel:2", "/get:@names.txt"},
       "Downloading binary file \"a" + kShown + "b\" (as \"local.txt\") from server.",
       "a" + kShown + "b"},
      {"EpsvReply",
       [](ScriptedFtpServer& s, const std::string& text) {
         s.setFile("f.txt", "f");
         s.on("EPSV").reply("229 Entering" + text + " (|||x|)\r\n");
       },
       {"/epsv:yes", "/get:f.txt"},
       "",
       "Invalid EPSV reply: 229 Entering" + kShown + " (|||x|)"},
      {"DirectoryReturnedToAfterAReconnect",
       [](ScriptedFtpServer& s, const std::string& text) {
         s.setFile("f.txt", "f");
         s.on("PWD").reply("257 \"/pub" + text + "FAKE\"\r\n").times(1);
         s.on("RETR f.txt").closeControl().times(1);
       },
       {"/retry:1,0", "/get:f.txt"},
       "Changing to remote directory \"/pub" + kShown + "FAKE\"... Failed",
       "",
       true},
  };
}

struct ShownCase {
  PathCase path;
  ControlCase control;
};

std::vector<ShownCase> shownCases() {
  std::vector<ShownCase> cases;
  for (const PathCase& path : pathCases()) {
    for (const ControlCase& control : kControls) cases.push_back({path, control});
  }
  return cases;
}

void PrintTo(const ShownCase& row, std::ostream* out) {
  *out << row.path.id << "/" << row.control.id;
}

std::string withShown(std::string line, const std::string& shown) {
  if (const std::size_t at = line.find(kShown); at != std::string::npos) {
    line.replace(at, kShown.size(), shown);
  }
  return line;
}

bool holdsLine(const std::string& text, const std::string& line) {
  return text.starts_with(line + "\n") || text.find("\n" + line + "\n") != std::string::npos;
}

/// The first byte a terminal would act on, other than the line end, as "offset: \xNN"; empty
/// when there is none.
std::string firstControl(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool c1 = byte == 0xc2 && at + 1 < text.size() &&
                    static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[at + 1]) <= 0x9f;
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f || c1) {
      return std::to_string(at) + ": byte " + std::to_string(byte);
    }
  }
  return {};
}

class ServerTextShown : public PelluxRun, public ::testing::WithParamInterface<ShownCase> {
 protected:
  // Sessions served at once, for the list over several sessions.
  ScriptedFtpServer server{{.concurrentSessions = true}};
};

TEST_P(ServerTextShown, AsEscapesAndNeverAsAControlCharacter) {
  const PathCase& path = GetParam().path;
  const ControlCase& control = GetParam().control;
  path.script(server, control.raw);
  std::vector<std::string> arguments{server.url(), "/ilog:session.log"};
  arguments.insert(arguments.end(), path.arguments.begin(), path.arguments.end());
  const RunResult result = runPellux(arguments);
  const std::string console = maskRun(result.output, server.port());
  const std::string log = maskRun(read("session.log"), server.port());
  EXPECT_EQ(firstControl(console), "") << console;
  EXPECT_EQ(firstControl(log), "") << log;
  if (path.refusesLineBreaks && control.raw.find('\r') != std::string::npos) {
    EXPECT_TRUE(holdsLine(log, kDirectoryRefused)) << log;
    return;
  }
  const auto own = path.consoleFor.find(control.id);
  if (const std::string& expected = own != path.consoleFor.end() ? own->second : path.console;
      !expected.empty()) {
    const std::string line = withShown(expected, control.shown);
    EXPECT_TRUE(holdsLine(console, line)) << line << "\n" << console;
  }
  if (!path.log.empty()) {
    const std::string line = withShown(path.log, control.shown);
    EXPECT_TRUE(holdsLine(log, line)) << line << "\n" << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ServerTextShown, ::testing::ValuesIn(shownCases()),
                         [](const ::testing::TestParamInfo<ShownCase>& info) {
                           return info.param.path.id + "_" + info.param.control.id;
                         });

}  // namespace
}  // namespace pellux::test
