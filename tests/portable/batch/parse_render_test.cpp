// Every kind and value form: the parsed fields, the rendering, and the round trip.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "batch/command.h"
#include "batch/command_parser.h"
#include "batch/keyword_table.h"
#include "batch/switch_table.h"

namespace pellux {
namespace {

using CK = CommandKind;

// Each row serves three checks: keyword and value must parse to expected, expected must render to
// rendering, and the parsed command must survive being rendered and parsed again. The rendering is
// the normal form, not a copy of the input: "TYPE" with "Image" comes back as "type:binary", and
// "log" with no value as "log:pellux.log".
struct Case {
  std::string keyword;
  std::string value;
  // Fields a row does not set keep the defaults of Command, so the row also demands that the
  // parser left them alone.
  Command expected;
  std::string rendering;
};

/// The expected command, field by field.
struct Build {
  // Sets the kind alone. Every setter returns the same object, so a row chains just the fields
  // that differ from a default Command.
  explicit Build(CK kind) { command.kind = kind; }
  Build& op1(std::string text) {
    command.operand1 = std::move(text);
    return *this;
  }
  Build& op2(std::string text) {
    command.operand2 = std::move(text);
    return *this;
  }
  Build& op3(std::string text) {
    command.operand3 = std::move(text);
    return *this;
  }
  // The meaning depends on the kind: the app form of cmd, get, put and dgcmd, binary for type, yes
  // for a switch, and logging on for log, where nolog leaves it unset.
  Build& flag() {
    command.flag = true;
    return *this;
  }
  /// The switch of this keyword.
  Build& setting(std::string_view keyword) {
    // A switch is stored as its row number in kSwitches, so the expected value follows the table
    // when rows move. The comparison is exact, which is why rows pass "passive" here even when
    // their input reads "PASSIVE". A keyword not found leaves the default setting.
    for (std::size_t row = 0; row < kSwitches.size(); ++row) {
      if (kSwitches[row].keyword == keyword) command.setting = static_cast<std::uint8_t>(row);
    }
    return *this;
  }
  // Stands for the '!' in front of the keyword, which is kept apart from the kind: "!GET" and
  // "get" share CK::Get.
  Build& critical() {
    command.critical = true;
    return *this;
  }
  // Codes are kept as texts, not numbers, so "25x" has to come back unchanged.
  Build& codes(std::vector<std::string> entries) {
    command.successCodes.entries = std::move(entries);
    return *this;
  }
  // Implicit on purpose: the rows below and the initialisation of a Command from a chain rely on
  // it. It returns a copy, so the temporary Build may end with the expression.
  operator Command() const { return command; }
  Command command;
};

// Long enough that a pair reaches the field limit inside its second half: of 1023 characters, 1000
// go to the name and 1 to the '=', which leaves 22 for the rest.
const std::string k1000(1000, 'a');

// The table is built on the first call and lives until the program ends, so all tests share it by
// reference. It uses k1000, which is already initialised by then because tests run after the
// constants of this file are set up.
const std::vector<Case>& cases() {
  // For kinds with a list form, '@' moves the name to operand2 and leaves operand1 empty:
  // "get:@files.txt". Elsewhere, as in cwd, list or size, the '@' stays in operand1. Only the
  // first '=' splits a pair, so "a=b=c" gives "a" and "b=c". An rcmd splits twice: "A=200=x=y"
  // gives "A", the code 200 and "x=y". A loccmd without codes gets the code 0, so its rendering
  // gains "=0".
  static const std::vector<Case> table{
      {"cmd", "more.cmd", Build(CK::Cmd).op1("more.cmd"), "cmd:more.cmd"},
      {"appcmd", "more.cmd", Build(CK::Cmd).op1("more.cmd").flag(), "appcmd:more.cmd"},
      {"CMD", "", Build(CK::Cmd), "cmd:"},
      {"get", "report.txt", Build(CK::Get).op1("report.txt"), "get:report.txt"},
      {"!GET", "a=b", Build(CK::Get).op1("a").op2("b").critical(), "!get:a=b"},
      {"get", "a=b=c", Build(CK::Get).op1("a").op2("b=c"), "get:a=b=c"},
      {"get", "@files.txt", Build(CK::Get).op2("files.txt"), "get:@files.txt"},
      {"get", "a.txt ", Build(CK::Get).op1("a.txt "), "get:a.txt "},
      {"get", "a%3Db=c", Build(CK::Get).op1("a%3Db").op2("c"), "get:a%3Db=c"},
      {"appget", "@l.txt", Build(CK::Get).op2("l.txt").flag(), "appget:@l.txt"},
      {"AppGet", "x=y", Build(CK::Get).op1("x").op2("y").flag(), "appget:x=y"},
      {"put", "local", Build(CK::Put).op1("local"), "put:local"},
      {"put", "@up.lst", Build(CK::Put).op2("up.lst"), "put:@up.lst"},
      {"appput", "x", Build(CK::Put).op1("x").flag(), "appput:x"},
      {"!appput", "l=r", Build(CK::Put).op1("l").op2("r").flag().critical(), "!appput:l=r"},
      {"list", "dir.txt", Build(CK::List).op1("dir.txt"), "list:dir.txt"},
      {"list", "dir.txt=*.c", Build(CK::List).op1("dir.txt").op2("*.c"), "list:dir.txt=*.c"},
      {"list", "@x", Build(CK::List).op1("@x"), "list:@x"},
      {"nlist", "names.txt=*.txt", Build(CK::Nlist).op1("names.txt").op2("*.txt"),
       "nlist:names.txt=*.txt"},
      {"type", "i", Build(CK::Type).flag(), "type:binary"},
      {"TYPE", "Image", Build(CK::Type).flag(), "type:binary"},
      {"type", "b", Build(CK::Type).flag(), "type:binary"},
      {"type", "BINARY", Build(CK::Type).flag(), "type:binary"},
      {"type", "ascii", Build(CK::Type), "type:ASCII"},
      {"type", "A", Build(CK::Type), "type:ASCII"},
      {"ren", "a=b", Build(CK::Ren).op1("a").op2("b"), "ren:a=b"},
      {"ren", "a=", Build(CK::Ren).op1("a"), "ren:a="},
      {"ren", "@x", Build(CK::Ren).op2("x"), "ren:@x"},
      {"locren", "x=y=z", Build(CK::Locren).op1("x").op2("y=z"), "locren:x=y=z"},
      {"locren", "@l", Build(CK::Locren).op2("l"), "locren:@l"},
      {"del", "f", Build(CK::Del).op1("f"), "del:f"},
      {"del", "@d.lst", Build(CK::Del).op2("d.lst"), "del:@d.lst"},
      {"locdel", "a=b", Build(CK::Locdel).op1("a=b"), "locdel:a=b"},
      {"locdel", "@l", Build(CK::Locdel).op2("l"), "locdel:@l"},
      {"cwd", "/pub", Build(CK::Cwd).op1("/pub"), "cwd:/pub"},
      {"cwd", "", Build(CK::Cwd), "cwd:"},
      {"cwd", "@x", Build(CK::Cwd).op1("@x"), "cwd:@x"},
      {"pwd", "pwd.txt", Build(CK::Pwd).op1("pwd.txt"), "pwd:pwd.txt"},
      {"loccwd", "/tmp", Build(CK::Loccwd).op1("/tmp"), "loccwd:/tmp"},
      {"sleep", "5", Build(CK::Sleep).op1("5"), "sleep:5"},
      {"sleep", "-3", Build(CK::Sleep).op1("-3"), "sleep:-3"},
      {"sleep", "5s", Build(CK::Sleep).op1("5s"), "sleep:5s"},
      {"sleep", " 7", Build(CK::Sleep).op1(" 7"), "sleep: 7"},
      {"passive", "YES", Build(CK::Switch).setting("passive").flag(), "passive:yes"},
      {"PASSIVE", "Y", Build(CK::Switch).setting("passive").flag(), "passive:yes"},
      {"passive", "n", Build(CK::Switch).setting("passive"), "passive:no"},
      {"epsv", "y", Build(CK::Switch).setting("epsv").flag(), "epsv:yes"},
      {"EPSV", "No", Build(CK::Switch).setting("epsv"), "epsv:no"},
      {"pipeline", "Yes", Build(CK::Switch).setting("pipeline").flag(), "pipeline:yes"},
      {"!Pipeline", "n", Build(CK::Switch).setting("pipeline").critical(), "!pipeline:no"},
      {"verify", "y", Build(CK::Switch).setting("verify").flag(), "verify:yes"},
      {"!VERIFY", "No", Build(CK::Switch).setting("verify").critical(), "!verify:no"},
      {"Atomic", "YES", Build(CK::Switch).setting("atomic").flag(), "atomic:yes"},
      {"prune", "y", Build(CK::Switch).setting("prune").flag(), "prune:yes"},
      {"Preview", "n", Build(CK::Switch).setting("preview"), "preview:no"},
      {"atomic", "n", Build(CK::Switch).setting("atomic"), "atomic:no"},
      {"update", "yes", Build(CK::Switch).setting("update").flag(), "update:yes"},
      {"chkdate", "No", Build(CK::Switch).setting("chkdate"), "chkdate:no"},
      {"tmstamp", "n", Build(CK::Switch).setting("tmstamp"), "tmstamp:no"},
      {"utcstamp", "y", Build(CK::Switch).setting("utcstamp").flag(), "utcstamp:yes"},
      {"status", "NO", Build(CK::Switch).setting("status"), "status:no"},
      {"!restart", "N", Build(CK::Switch).setting("restart").critical(), "!restart:no"},
      {"mkd", "d", Build(CK::Mkd).op1("d"), "mkd:d"},
      {"mkd", "@m", Build(CK::Mkd).op2("m"), "mkd:@m"},
      {"locmkd", "d", Build(CK::Locmkd).op1("d"), "locmkd:d"},
      {"locmkd", "@m", Build(CK::Locmkd).op2("m"), "locmkd:@m"},
      {"rmd", "d", Build(CK::Rmd).op1("d"), "rmd:d"},
      {"rmd", "@r", Build(CK::Rmd).op2("r"), "rmd:@r"},
      {"locrmd", "d", Build(CK::Locrmd).op1("d"), "locrmd:d"},
      {"locrmd", "@r", Build(CK::Locrmd).op2("r"), "locrmd:@r"},
      {"loccmd", "make all", Build(CK::Loccmd).op1("make all").codes({"0"}), "loccmd:make all=0"},
      {"loccmd", "make=0;2", Build(CK::Loccmd).op1("make").codes({"0", "2"}), "loccmd:make=0;2"},
      {"loccmd", "make=25x", Build(CK::Loccmd).op1("make").codes({"25x"}), "loccmd:make=25x"},
      {"loccmd", "@x", Build(CK::Loccmd).op1("@x").codes({"0"}), "loccmd:@x=0"},
      {"log", "", Build(CK::Log).op2("pellux.log").flag(), "log:pellux.log"},
      {"log", "my.log", Build(CK::Log).op2("my.log").flag(), "log:my.log"},
      {"nolog", "whatever", Build(CK::Log), "nolog"},
      {"!NOLOG", "", Build(CK::Log).critical(), "!nolog"},
      {"rcmd", "SITE IDLE 60=200", Build(CK::Rcmd).op1("SITE IDLE 60").codes({"200"}),
       "rcmd:SITE IDLE 60=200"},
      {"rcmd", "STAT=211;213=stat.txt",
       Build(CK::Rcmd).op1("STAT").op3("stat.txt").codes({"211", "213"}),
       "rcmd:STAT=211;213=stat.txt"},
      {"rcmd", "A=200=x=y", Build(CK::Rcmd).op1("A").op3("x=y").codes({"200"}), "rcmd:A=200=x=y"},
      {"rcmd", "=200", Build(CK::Rcmd).codes({"200"}), "rcmd:=200"},
      {"rcmd", "@cmds.lst", Build(CK::Rcmd).op2("cmds.lst"), "rcmd:@cmds.lst"},
      {"dgcmd", "RETR a=out", Build(CK::Dgcmd).op1("RETR a").op2("out"), "dgcmd:RETR a=out"},
      {"dgappcmd", "@cmds.txt=out", Build(CK::Dgcmd).op1("@cmds.txt").op2("out").flag(),
       "dgappcmd:@cmds.txt=out"},
      {"dpcmd", "@cmds.txt=out.dat", Build(CK::Dpcmd).op1("@cmds.txt").op2("out.dat"),
       "dpcmd:@cmds.txt=out.dat"},
      {"ifxq", "stop.sem", Build(CK::Ifxq).op1("stop.sem"), "ifxq:stop.sem"},
      {"ifxq", "@s", Build(CK::Ifxq).op1("@s"), "ifxq:@s"},
      {"size", "remote=local", Build(CK::Size).op1("remote").op2("local"), "size:remote=local"},
      {"size", "@r=l", Build(CK::Size).op1("@r").op2("l"), "size:@r=l"},
      {"getdir", "/pub/tree=copy", Build(CK::Getdir).op1("/pub/tree").op2("copy"),
       "getdir:/pub/tree=copy"},
      {"getdir", "tree", Build(CK::Getdir).op1("tree"), "getdir:tree"},
      {"exclude", "*.tmp", Build(CK::Exclude).op1("*.tmp"), "exclude:*.tmp"},
      {"exclude", "", Build(CK::Exclude), "exclude:"},
      // Fields hold 1023 characters; a pair is split after the value was cut.
      {"get", std::string(2000, 'x'), Build(CK::Get).op1(std::string(1023, 'x')),
       "get:" + std::string(1023, 'x')},
      {"get", k1000 + "=" + std::string(1500, 'b'),
       Build(CK::Get).op1(k1000).op2(std::string(22, 'b')),
       "get:" + k1000 + "=" + std::string(22, 'b')},
      {"put", "@" + std::string(1500, 'l'), Build(CK::Put).op2(std::string(1023, 'l')),
       "put:@" + std::string(1023, 'l')},
      {"log", std::string(1100, 'g'), Build(CK::Log).op2(std::string(1023, 'g')).flag(),
       "log:" + std::string(1023, 'g')},
  };
  return table;
}

// Returns a plain Command so that callers can compare at once. An ASSERT macro cannot be used in a
// function that returns a value, so a rejection is recorded with ADD_FAILURE and a default Command
// returned; the loop then goes on with the next row.
Command parsed(std::string_view keyword, std::string_view value) {
  ParseResult result = parseCommandText(keyword, value);
  if (const auto* rejection = std::get_if<ParseRejection>(&result)) {
    ADD_FAILURE() << "rejected: " << rejection->text;
    return {};
  }
  // The rejection was handled above; std::get would throw on a variant that holds the other type.
  return std::get<Command>(result);
}

/// The rendering split the way the command line and command files split it.
Command reparsed(const std::string& rendering) {
  // Only the first colon separates, so further colons would belong to the value.
  const std::size_t colon = rendering.find(':');
  // "nolog" and "!nolog" render without a colon. Without this branch npos + 1 would wrap to 0 and
  // the whole text would be passed as the value too.
  if (colon == std::string::npos) return parsed(rendering, "");
  return parsed(rendering.substr(0, colon), rendering.substr(colon + 1));
}

// Compares field by field with EXPECT rather than by one operator==, so a failure names each field
// that differs and shows both values.
void expectSame(const Command& actual, const Command& expected) {
  EXPECT_EQ(actual.kind, expected.kind);
  EXPECT_EQ(actual.operand1, expected.operand1);
  EXPECT_EQ(actual.operand2, expected.operand2);
  EXPECT_EQ(actual.operand3, expected.operand3);
  EXPECT_EQ(actual.flag, expected.flag);
  EXPECT_EQ(actual.setting, expected.setting);
  EXPECT_EQ(actual.successCodes.entries, expected.successCodes.entries);
  EXPECT_EQ(actual.critical, expected.critical);
}

// Some values run to 2501 characters; 40 are enough to recognise the row in a failure message.
std::string traceName(const Case& row) { return row.keyword + ":" + row.value.substr(0, 40); }

TEST(ParseRender, ParseGivesTheFieldsOfTheTable) {
  for (const Case& row : cases()) {
    SCOPED_TRACE(traceName(row));
    expectSame(parsed(row.keyword, row.value), row.expected);
  }
}

TEST(ParseRender, RenderGivesTheCommandSyntax) {
  for (const Case& row : cases()) {
    SCOPED_TRACE(traceName(row));
    // Renders the expected command instead of a parsed one, so a fault in the parser cannot cause
    // or hide a failure here.
    EXPECT_EQ(renderCommand(row.expected), row.rendering);
  }
}

TEST(ParseRender, ParsingTheRenderingGivesTheSameCommand) {
  for (const Case& row : cases()) {
    SCOPED_TRACE(traceName(row));
    const Command command = parsed(row.keyword, row.value);
    // Cut values must be stable as well: 2000 times 'x' is kept as 1023, and the rendering of
    // those 1023 parses to the same field with nothing more to cut.
    EXPECT_EQ(reparsed(renderCommand(command)), command);
  }
}

// Checks one direction: each keyword in kTable needs a row in cases(). A keyword added to the
// table fails here until a row uses it, and so the three tests above cover it too.
TEST(ParseRender, TheCasesCoverEveryKeywordOfTheTable) {
  std::set<std::string> written;
  for (const Case& row : cases()) {
    std::string keyword = row.keyword;
    // Brings the input to the form kTable uses, without the mark and in lower case: "!Pipeline"
    // counts as "pipeline".
    if (!keyword.empty() && keyword.front() == '!') keyword.erase(0, 1);
    // std::tolower is undefined for negative values, which a plain char may hold, hence the cast
    // to unsigned char first.
    for (char& c : keyword) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    written.insert(keyword);
  }
  for (const keywords::KeywordRow& row : keywords::kTable) {
    EXPECT_TRUE(written.count(std::string(row.keyword))) << row.keyword;
  }
}

TEST(ParseRender, RenderingUsesTheFieldsAsTheyStand) {
  // The executor works on a decoded copy, so what is rendered is what was written; nothing
  // is escaped or decoded here.
  const Command command = Build(CK::Put).op1("a b").op2("c%20d");
  EXPECT_EQ(renderCommand(command), "put:a b=c%20d");
  const Command loccmd = Build(CK::Loccmd).op1("make");
  // Without codes no '=' is written. Parsing would have filled in the code 0, so this command can
  // only be built by hand, and its rendering would read back with that code.
  EXPECT_EQ(renderCommand(loccmd), "loccmd:make");
}

}  // namespace
}  // namespace pellux
