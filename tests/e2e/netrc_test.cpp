// /netrc and PELLUX_NETRC against the scripted server: the login, password and account come
// from the file when the URL gives no password, and never show; the file's refusals end the
// run before anything is connected, its absence only says so.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scripted_run.h"

namespace pellux::test {
namespace {

constexpr const char* kPassword = "se cr\"et";
const std::string kEntry = "machine 127.0.0.1 login nu password \"se cr\\\"et\" account ac\n";

bool contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string block(const std::string& text) { return "\n" + text + "\n"; }

class Netrc : public ScriptedRun {
 protected:
  /// The URL without user or password (and optionally with a user).
  std::string bareUrl(const std::string& user = "") const {
    return "ftp://" + (user.empty() ? "" : user + "@") +
           "127.0.0.1:" + std::to_string(server.port()) + "/";
  }
  void writePrivate(const std::string& name, const std::string& content, mode_t mode = 0600) {
    write(name, content);
    ASSERT_EQ(::chmod(path(name).c_str(), mode), 0);
  }
  Lines logins() const {
    Lines lines;
    for (const std::string& line : dialogue()) {
      if (line.starts_with("USER ") || line.starts_with("PASS ") || line.starts_with("ACCT ")) {
        lines.push_back(line);
      }
    }
    return lines;
  }
};

TEST_F(Netrc, TheFileGivesLoginPasswordAndAccountThatNeverShow) {
  writePrivate("netrc", "default login anonymous password x@y\n" + kEntry);
  server.on("RETR absent").reply("550 No such file.\r\n");
  const RunResult result =
      runPellux({bareUrl(), "/netrc:netrc", "/ilog:session.log", "/cmdfail:failed.txt",
                 "/report:report.json", "/!get:absent"});
  EXPECT_EQ(result.exitCode, 3) << result.output;
  EXPECT_EQ(logins(), (Lines{"USER nu", std::string("PASS ") + kPassword, "ACCT ac"}));
  const std::string display = "ftp://nu:[password]@127.0.0.1:PORT/";
  EXPECT_NE(masked(result).find(kBanner + kLoggingStarted + loginLines("nu")), std::string::npos)
      << result.output;
  EXPECT_NE(masked(result).find(readyLines(display)), std::string::npos) << result.output;
  for (const std::string name : {"session.log", "failed.txt", "report.json"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read(name).empty());
    EXPECT_EQ(read(name).find("se cr"), std::string::npos);
  }
  EXPECT_EQ(result.output.find("se cr"), std::string::npos);
  EXPECT_NE(maskedLog().find(display), std::string::npos);
}

TEST_F(Netrc, TheDefaultFileFromTheOptionOrAnEmptyEnvironmentValue) {
  writePrivate(".netrc", kEntry);
  const std::vector<std::pair<std::vector<std::string>, Environment>> runs = {
      {{bareUrl(), "/netrc", "/pwd:dir.txt"}, {{"HOME", directory().string()}}},
      {{bareUrl(), "/pwd:dir.txt"}, {{"HOME", directory().string()}, {"PELLUX_NETRC", ""}}},
      {{bareUrl(), "/NETRC:", "/pwd:dir.txt"}, {{"HOME", directory().string() + "/"}}},
  };
  for (const auto& [arguments, environment] : runs) {
    SCOPED_TRACE(arguments[1]);
    const std::size_t before = logins().size();
    const RunResult result = runPellux(arguments, environment);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const Lines all = logins();
    EXPECT_EQ(Lines(all.begin() + static_cast<long>(before), all.end()),
              (Lines{"USER nu", std::string("PASS ") + kPassword, "ACCT ac"}));
  }
}

TEST_F(Netrc, TheUrlsUserPicksItsEntryAndAUrlPasswordWins) {
  writePrivate("netrc",
               "machine 127.0.0.1 login alice password pa\n"
               "machine 127.0.0.1 login bob\n"
               "default login carol password pc\n");
  struct Case {
    std::string url;
    Lines logins;
  };
  const std::vector<Case> cases = {
      {bareUrl("alice"), {"USER alice", "PASS pa"}},
      // A login without password: the empty password a URL with that user gets.
      {bareUrl("bob"), {"USER bob", "PASS "}},
      {bareUrl("carol"), {"USER carol", "PASS pc"}},
      {bareUrl(), {"USER alice", "PASS pa"}},
      // A password in the URL, even an empty one, leaves the file unread.
      {"ftp://alice:own@127.0.0.1:" + std::to_string(server.port()) + "/",
       {"USER alice", "PASS own"}},
      {"ftp://alice:@127.0.0.1:" + std::to_string(server.port()) + "/", {"USER alice", "PASS "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::size_t before = logins().size();
    const RunResult result = runPellux({c.url, "/netrc:netrc", "/pwd:dir.txt"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("netrc"), std::string::npos) << result.output;
    const Lines all = logins();
    EXPECT_EQ(Lines(all.begin() + static_cast<long>(before), all.end()), c.logins);
  }
}

TEST_F(Netrc, AnAccountOptionWinsOverTheFile) {
  writePrivate("netrc", kEntry);
  const RunResult result = runPellux({bareUrl(), "/acct:mine", "/netrc:netrc", "/pwd:dir.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(contains(dialogue(), "ACCT mine"));
  EXPECT_FALSE(contains(dialogue(), "ACCT ac"));
}

TEST_F(Netrc, WithoutAUsableFileTheRunGoesOnAnonymously) {
  writePrivate("other", "machine elsewhere login nu password p\n");
  std::filesystem::create_directory(path("folder"));
  struct Case {
    std::string option;
    Environment environment;
    std::string message;
  };
  const std::string here = path("").string();
  const std::vector<Case> cases = {
      {"/netrc:absent", {}, "No netrc file absent; logging in without it."},
      {"/netrc:folder",
       {},
       "Unable to read netrc file folder: Is a directory; logging in without it."},
      {"/netrc:other",
       {},
       "No entry for host 127.0.0.1 in netrc file other; logging in without it."},
      {"/netrc",
       {{"HOME", here + "empty"}},
       "No netrc file " + here + "empty/.netrc; logging in without it."},
      {"/pwd:again",
       {{"HOME", ""}},
       "No netrc file: the home directory is not known; logging in without it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Environment environment = c.environment;
    if (c.option == "/pwd:again") environment.emplace_back("PELLUX_NETRC", "");
    const std::size_t before = logins().size();
    const RunResult result = runPellux({bareUrl(), c.option, "/pwd:dir.txt"}, environment);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.output.starts_with(block(c.message) + kBanner)) << result.output;
    const Lines all = logins();
    EXPECT_EQ(Lines(all.begin() + static_cast<long>(before), all.end()),
              (Lines{"USER anonymous", "PASS pellux@example.com"}));
  }
}

TEST_F(Netrc, RefusalsEndTheRunBeforeAnyConnection) {
  writePrivate("shared", kEntry, 0640);
  writePrivate("world", kEntry, 0604);
  writePrivate("broken", "machine 127.0.0.1 login nu password \"a\\r\\nDELE x\"\n");
  writePrivate("broken-account", "machine 127.0.0.1 login nu account \"a\nb\"\n");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"shared",
       "Netrc file shared can be read by group or others and holds a password; refused (make it "
       "private: chmod 600 shared)."},
      {"world",
       "Netrc file world can be read by group or others and holds a password; refused (make it "
       "private: chmod 600 world)."},
      {"broken",
       "Netrc file broken: the entry for host 127.0.0.1 holds a line break (CR or LF); nothing "
       "sent."},
      {"broken-account",
       "Netrc file broken-account: the entry for host 127.0.0.1 holds a line break (CR or LF); "
       "nothing sent."},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file);
    const RunResult result =
        runPellux({bareUrl(), "/netrc:" + file, "/report:report.json", "/pwd:dir.txt"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, block(message));
  }
  EXPECT_EQ(server.connectionsAccepted(), 0);
  EXPECT_FALSE(std::filesystem::exists(path("report.json")));
}

TEST_F(Netrc, AReadableFileWhoseEntryHoldsNoPasswordIsTaken) {
  writePrivate("shared", "machine 127.0.0.1 login bob\n", 0644);
  const RunResult result = runPellux({bareUrl(), "/netrc:shared", "/pwd:dir.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(logins(), (Lines{"USER bob", "PASS "}));
}

}  // namespace
}  // namespace pellux::test
