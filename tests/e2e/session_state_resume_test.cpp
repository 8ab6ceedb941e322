// A stopped batch resumed from its failure file runs as the uninterrupted batch would have:
// the file restores every switch and the local directory. Per switch, one run stops on a
// critical failure, a second resumes from the file, and a third runs the same batch without
// the stop; the dialogue from the failed command on, its console and the resulting file of
// the second and third runs must agree.
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

/// The console from the failed command's announcement on, the command numbers masked.
std::string fromCommand(const std::string& output, const std::string& rendered) {
  static const std::regex number(R"(\[[0-9]+\] ")");
  const std::size_t at = output.find("\"" + rendered + "\"\n");
  if (at == std::string::npos) return "(no " + rendered + " in) " + output;
  return std::regex_replace(output.substr(at), number, "[N] \"");
}

/// The session's commands without the change back to the remote directory.
Lines withoutCwd(Lines lines) {
  std::erase(lines, "CWD /");
  return lines;
}

class SessionStateResume : public FaultRun {
 protected:
  // No summer time, so that utcstamp shows as a fixed five hours in the files' times.
  const std::vector<std::pair<std::string, std::string>> kZone{{"TZ", "EST5"}};
};

TEST_F(SessionStateResume, TheFailureFileRestoresTheSwitchesAndTheLocalDirectory) {
  const std::string data = randomBytes(20000, 7);
  server.setFile("data.bin", data);
  server.setFile("crlf.txt", "line one\r\nline two\r\n");
  struct Case {
    std::string name;
    std::vector<std::string> switches;
    std::string command;
    std::string result;  // the file the command leaves, relative to the batch's directory
    std::function<void(const fs::path&)> prepare;
    bool statusDisplay = false;
    bool stamped = true;  // the file gets the server's time, so both runs give it the same
  };
  const std::vector<Case> cases{
      {"type", {"/type:a"}, "get:crlf.txt=x.txt", "x.txt", nullptr},
      {"passive", {"/passive:n"}, "get:data.bin", "data.bin", nullptr},
      {"restart",
       {"/restart:n"},
       "get:data.bin",
       "data.bin",
       [&](const fs::path& dir) { writeFile(dir / "data.bin", data.substr(0, 5000)); }},
      {"update",
       {"/update:y"},
       "get:data.bin",
       "data.bin",
       [&](const fs::path& dir) { writeFile(dir / "data.bin", randomBytes(data.size(), 8)); },
       false,
       false},
      {"chkdate", {"/chkdate:y"}, "get:data.bin", "data.bin", nullptr},
      {"tmstamp", {"/tmstamp:n"}, "get:data.bin", "data.bin", nullptr, false, false},
      {"utcstamp", {"/utcstamp:y"}, "get:data.bin", "data.bin", nullptr},
      {"status", {"/status:n"}, "get:data.bin", "data.bin", nullptr, true},
      {"loccwd",
       {"/loccwd:sub"},
       "get:data.bin",
       "sub/data.bin",
       [](const fs::path& dir) { fs::create_directory(dir / "sub"); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const fs::path stopped = fs::absolute(path(row.name));
    const fs::path straight = stopped / "straight";
    fs::create_directories(straight);
    if (row.prepare) {
      row.prepare(stopped);
      row.prepare(straight);
    }
    const std::string missing = "missing-" + row.name;
    const auto batch = [&](const fs::path& directory) {
      std::vector<std::string> arguments{url(), "/loccwd:" + directory.string()};
      arguments.insert(arguments.end(), row.switches.begin(), row.switches.end());
      arguments.push_back("/!get:" + missing);
      arguments.push_back("/" + row.command);
      return arguments;
    };

    std::vector<std::string> first = batch(stopped);
    first.insert(first.begin() + 1, "/cmdfail:" + (stopped / "resume.cmd").string());
    ASSERT_EQ(runPellux(first, kZone, row.statusDisplay).exitCode, 3);
    server.setFile(missing, "now here\n");
    const RunResult resumed =
        runPellux({url(), "/cmd:" + (stopped / "resume.cmd").string()}, kZone, row.statusDisplay);
    EXPECT_EQ(resumed.exitCode, 0);
    const Lines resumedDialogue = withoutCwd(lastSession());
    const RunResult uninterrupted = runPellux(batch(straight), kZone, row.statusDisplay);
    EXPECT_EQ(uninterrupted.exitCode, 0);

    EXPECT_EQ(resumedDialogue, withoutCwd(lastSession()));
    EXPECT_EQ(fromCommand(masked(resumed), "!get:" + missing),
              fromCommand(masked(uninterrupted), "!get:" + missing));
    ASSERT_TRUE(fs::exists(stopped / row.result));
    ASSERT_TRUE(fs::exists(straight / row.result));
    EXPECT_EQ(sha256(readFile(stopped / row.result)), sha256(readFile(straight / row.result)));
    if (row.stamped) {
      EXPECT_EQ(fs::last_write_time(stopped / row.result),
                fs::last_write_time(straight / row.result));
    }
  }
}

TEST_F(SessionStateResume, TheStateLinesFollowTheRemoteDirectoryAsCommands) {
  const RunResult result =
      runPellux({url(), "/cmdfail:f.cmd", "/type:a", "/passive:n", "/restart:no", "/update:y",
                 "/chkdate:y", "/tmstamp:n", "/utcstamp:y", "/status:y", "/epsv:y", "/pipeline:y",
                 "/!get:missing", "/get:crlf.txt=x.txt"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(readFile(path("f.cmd")),
            "cwd:/\n"
            "type:ASCII\n"
            "passive:no\n"
            "restart:no\n"
            "update:yes\n"
            "chkdate:yes\n"
            "tmstamp:no\n"
            "utcstamp:yes\n"
            "status:yes\n"
            "epsv:yes\n"
            "pipeline:yes\n"
            "loccwd:" +
                fs::canonical(directory()).string() +
                "\n"
                "!get:missing\n"
                "get:crlf.txt=x.txt\n");
}

}  // namespace
}  // namespace pellux::test
