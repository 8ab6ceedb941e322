// Runs the built program and compares its whole standard output and exit code for the
// start-up paths: usage, diagnostics, the URL in its two forms, options and environment.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "pellux_run.h"
#include "support/scripted_ftp_server.h"

namespace pellux::test {
namespace {

/// The usage text, written out line by line, for a program called "pellux".
const std::string kUsageAsPellux = R"(
Pellux v0.96 - FTP batch command utility.

Usage:  pellux <URL> [<sw><option(s)>] <sw>[!]<command(s)>

URL - FTP URL specifying the user and host (and optionally directory)
sw - switch character (/ or -)

[Options]

acct:<string> - account string if required for logon or write operations
url:<filename> - read URL from filename instead of command line
cdelay:<#> - milliseconds to sleep between FTP commands (default=50)
ctimeout:<#> - connection timeout in seconds (default=30)
dtimeout:<#> - receive data timeout in seconds (default=60)
interval:<#> - byte threshold for status display update (default=10240)
cmdfail:<filename> - write remaining commands to filename on failure
ilog[:<filename>] - enable logging immediately (default filename: pellux.log)

[Commands]

Remote server commands:

get:<filename[=<localname>]> | @<filename> - get the specified file(s)
appget:<filename[=<localname>]> | @<filename> - get, appending data locally
put:<filename[=<remotename>]> | @<filename> - put the specified file(s)
appput:<filename[=<remotename>]> | @<filename> - put, appending data remotely
del:<filename> | @<filename> - delete file(s) on remote server
ren:<filename>=<newname> | @<filename> - rename file(s) on remote server
pwd:<filename> - write present working directory to filename
size:<remote name>=<log name> - write remote file size to file
cwd:<path> - change to specified path
mkd:<path> | @<filename> - create directory, or list of directories on server
rmd:<path> | @<filename> - remove directory, or list of directories on server
list:<filename>[=<mask>] - store listing (optionally of mask) in filename
nlist:<filename>[=<mask>] - store name listing (optionally of mask) in filename
type:<A[SCII] | B[INARY] | I[MAGE]> - set transfer mode (image = binary)
rcmd:<cmd>=<#1[;#n]>[=<filename>] | @<cmdlist> - execute remote command, or
list of commands; #'s specify one or more success codes; filename stores
    captured server response.
dpcmd:[@]<cmd>=<filename> - create data connection and execute remote
    command(s); 125/150 response from command preceded by "*" results in
    filename being transferred over data connection
dgcmd:[@]<cmd>=<filename> - create data connection and execute remote
    command(s); 125/150 response from command preceded by "*" results in data
    connection transfer to filename
dgappcmd:[@]<cmd>=<filename> - create data connection and execute remote
    command(s); 125/150 response from command preceded by "*" results in data
    connection transfer appended to filename

Local machine commands:

cmd:<filename> - load commands from filename, insert into command queue
appcmd:<filename> - load commands from filename, add onto end of command queue
locdel:<filename> | @<filename> - delete local file(s)
locren:<filename=newname> | @<filename> - rename local file(s)
loccwd:<path> - change local working directory to path
locmkd:<path> | @<filename> - create local directory or directories
locrmd:<path> | @<filename> - remove local directory or directories
loccmd:<cmd>[=<#1[;#n]>] - execute local command; #'s specify one or more
    success codes (default = 0)
ifxq:<filename> - quit program if filename exists
log[:<filename>] - enable logging (default filename: pellux.log)
nolog - disable logging
sleep:<#> - sleep # seconds

State modifying commands:

update:<y[es]|n[o]> - if yes, skip transfers when local and remote sizes match
chkdate:<y[es]|[n[o]> - if yes, skip transfers when last modification date
    and time are the same for local and remote files
tmstamp:<y[es]|[n[o]> - if yes, retrieved files have last modification date
    set to that of server copy (if MDTM command supported; default=enabled)
utcstamp:<y[es]|[n[o]> - if yes, server timestamps are assumed to be UTC, and
    converted to local time (default=disabled)
restart:<y[es]|n[o]> - set transfer resume attempts (default=enabled)
status:<y[es]|n[o]> - set transfer status display (default=enabled)
passive:<y[es]|n[o]> - set passive data transfer mode (default=enabled)

Commands prefixed with "!" cause program abort upon failure.

)";

/// The usage text as the test's binary prints it: the name it was called by is in line 4.
const std::string kUsage = [] {
  std::string text = kUsageAsPellux;
  const std::string line = "\nUsage:  pellux ";
  return text.replace(text.find(line), line.size(), "\nUsage:  " + programPath() + " ");
}();

const std::string kBannerStart = "\nPellux v0.96 - FTP batch command utility.\n\n";

std::string block(const std::string& text) { return "\n" + text + "\n"; }

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

/// A closed port on 127.0.0.1: bound once, then released.
std::string closedPortUrl() {
  ScriptedFtpServer server;
  const std::string port = std::to_string(server.port());
  server.stop();
  return "ftp://u:p@127.0.0.1:" + port + "/";
}

/// The program as a user starts it: the fixture adds nothing to the environment, so the
/// status display and the command delay keep their defaults.
class Startup : public PelluxRun {
 protected:
  static Start asUser(Environment environment = {}) {
    return Start{
        .environment = std::move(environment), .statusDisplay = true, .commandDelay = true};
  }
  RunResult run(std::vector<std::string> arguments, Environment environment = {}) {
    return runWith(std::move(arguments), asUser(std::move(environment)));
  }
};

// ---- Usage and diagnostics ---------------------------------------------------------------------

TEST_F(Startup, NoArgumentsPrintsTheUsageText) {
  const RunResult result = run({});
  EXPECT_EQ(result.output, kUsage);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(std::count(kUsageAsPellux.begin(), kUsageAsPellux.end(), '\n'), 81);
}

TEST_F(Startup, RejectedCommandsPrintTheParserMessageThenTheUsage) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"/h"}, "Invalid command: h:\n"},
      {{"-h"}, "Invalid command: h:\n"},
      {{"/?"}, "Invalid command: ?:\n"},
      {{"-?"}, "Invalid command: ?:\n"},
      {{"ftp://host", "/xyz:1"}, "Invalid command: xyz:1\n"},
      // Option names without a colon are commands, and no command has these names.
      {{"ftp://host", "/acct"}, "Invalid command: acct:\n"},
      {{"ftp://host", "/cdelay"}, "Invalid command: cdelay:\n"},
      {{"ftp://host", "/url"}, "Invalid command: url:\n"},
      {{"ftp://host", "/ren:a"}, "Invalid command syntax: ren:a\n"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments.back());
    const RunResult result = run(arguments);
    EXPECT_EQ(result.output, message + kUsage);
    EXPECT_EQ(result.exitCode, 1);
  }
}

TEST_F(Startup, ArgumentsThatAreNeitherUrlNorSwitchPrintTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"word"},           {"ftp:/127.0.0.1", "/passive:y"}, {"ftp://host", "get:x"},
      {"ftp://host", ""}, {"ftp//host", "/passive:y"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.front() + " " + arguments.back());
    const RunResult result = run(arguments);
    EXPECT_EQ(result.output, kUsage);
    EXPECT_EQ(result.exitCode, 1);
  }
}

TEST_F(Startup, OnlyOptionsAndNoCommandPrintTheUsage) {
  const RunResult result = run({"ftp://host", "/cdelay:5", "/ilog", "/acct:x"});
  EXPECT_EQ(result.output, kUsage);
  EXPECT_EQ(result.exitCode, 1);
}

TEST_F(Startup, SecondUrlIsRejected) {
  writeFile(path("url.txt"), "ftp://host/\n");
  const std::string urlOption = "/url:" + path("url.txt").string();
  const std::vector<std::vector<std::string>> cases = {
      {"ftp://a", "ftp://b", "/passive:y"},
      {"FTP://a", "/passive:y", "Ftp://a"},
      {"ftp://a", urlOption, "/passive:y"},
      {urlOption, "ftp://a", "/passive:y"},
      {urlOption, "-URL:" + path("url.txt").string(), "/passive:y"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    const RunResult result = run(arguments);
    EXPECT_EQ(result.output, block("Multiple URL specifications not allowed.") + kUsage);
    EXPECT_EQ(result.exitCode, 1);
  }
}

TEST_F(Startup, InvalidUrlIsQuotedThenTheUsage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ftp://host:0/d", "ftp://host:0/d"},
      {"FTP://host:", "FTP://host:"},
      {"ftp://u:p@host:65536", "ftp://u:[password]@host:65536"},
      {"ftp://host:x", "ftp://host:x"},
  };
  for (const auto& [url, shown] : cases) {
    SCOPED_TRACE(url);
    const RunResult result = run({"/passive:y", url});
    EXPECT_EQ(result.output, block("Invalid URL: \"" + shown + "\"") + kUsage);
    EXPECT_EQ(result.exitCode, 1);
  }
}

// The password stays hidden also when the URL came from a file, the documented way to keep it
// private; a field that decodes to a line break makes the URL invalid before anything is sent.
TEST_F(Startup, InvalidUrlsShowNoPasswordAndLineBreaksAreInvalid) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ftp://u:s3cret@host:0/d", "ftp://u:[password]@host:0/d"},
      {"ftp://u:p@127.0.0.1/sub%0d%0aDELE%20%2Fvictim",
       "ftp://u:[password]@127.0.0.1/sub%0d%0aDELE%20%2Fvictim"},
      {"ftp://u%0d%0aDELE%20victim:p@127.0.0.1/",
       "ftp://u%0d%0aDELE%20victim:[password]@127.0.0.1/"},
  };
  for (const auto& [url, shown] : cases) {
    SCOPED_TRACE(url);
    writeFile(path("url.txt"), url + "\n");
    for (const std::string& argument : {url, "/url:" + path("url.txt").string()}) {
      const RunResult result = run({argument, "/passive:y"});
      EXPECT_EQ(result.output, block("Invalid URL: \"" + shown + "\"") + kUsage);
      EXPECT_EQ(result.exitCode, 1);
    }
  }
}

TEST_F(Startup, AnAccountHoldingALineBreakIsAnInvalidCommand) {
  const RunResult result = run({"ftp://u:p@127.0.0.1/", "/acct:x\r\nDELE victim", "/passive:y"});
  EXPECT_EQ(result.output, "Invalid command syntax: acct:x\\x0d\\x0aDELE victim\n" + kUsage);
  EXPECT_EQ(result.exitCode, 1);
}

TEST_F(Startup, OptionValueErrorsEndWithoutUsage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/cdelay:00", "Invalid command delay: \"00\""},
      {"/cdelay:abc", "Invalid command delay: \"abc\""},
      {"/cdelay:", "Invalid command delay: \"\""},
      {"-CDelay: 0x", "Invalid command delay: \" 0x\""},
      {"/cdelay:-5", "Invalid command delay: \"-5\""},
      {"/ctimeout:00", "Invalid connection timeout: \"00\""},
      {"/ctimeout:abc", "Invalid connection timeout: \"abc\""},
      {"/ctimeout:-1", "Invalid connection timeout: \"-1\""},
      {"/dtimeout:00", "Invalid data timeout: \"00\""},
      {"/dtimeout:x1", "Invalid data timeout: \"x1\""},
      {"/dtimeout:-60", "Invalid data timeout: \"-60\""},
      {"/interval:0", "Invalid status interval: \"0\""},
      {"/interval:abc", "Invalid status interval: \"abc\""},
      {"/interval:-1", "Invalid status interval: \"-1\""},
      {"/certsha256:abc", "Invalid certificate fingerprint: \"abc\""},
      {"/certsha256:", "Invalid certificate fingerprint: \"\""},
      {"/tlsverify:maybe", "Invalid TLS verification setting: \"maybe\""},
      // From 1 to 16 sessions, in digits alone.
      {"/parallel:0", "Invalid parallel setting: \"0\""},
      {"/parallel:17", "Invalid parallel setting: \"17\""},
      {"/parallel:100000000000000000000", "Invalid parallel setting: \"100000000000000000000\""},
      {"/parallel:x", "Invalid parallel setting: \"x\""},
      {"/parallel:-4", "Invalid parallel setting: \"-4\""},
      {"/parallel: 4", "Invalid parallel setting: \" 4\""},
      {"/parallel:4x", "Invalid parallel setting: \"4x\""},
      {"/parallel:", "Invalid parallel setting: \"\""},
      // Digits and at most one suffix k, m or g.
      {"/limit:", "Invalid bandwidth limit: \"\""},
      {"/limit:abc", "Invalid bandwidth limit: \"abc\""},
      {"/limit:1.5m", "Invalid bandwidth limit: \"1.5m\""},
      {"/limit:10kb", "Invalid bandwidth limit: \"10kb\""},
      {"/limit:-1k", "Invalid bandwidth limit: \"-1k\""},
      {"/limit: 5", "Invalid bandwidth limit: \" 5\""},
      {"/limit:99999999999999999999", "Invalid bandwidth limit: \"99999999999999999999\""},
  };
  for (const auto& [option, message] : cases) {
    SCOPED_TRACE(option);
    // The command before the option is queued already; the option still ends the run.
    const RunResult result = run({"ftp://host", "/passive:y", option, "/status:n"});
    EXPECT_EQ(result.output, block(message));
    EXPECT_EQ(result.exitCode, 1);
  }
}

// ---- The url option ----------------------------------------------------------------------------

TEST_F(Startup, UrlFileThatCannotBeOpened) {
  const std::string name = path("missing.txt").string();
  const RunResult result = run({"/url:" + name, "/passive:y"});
  EXPECT_EQ(result.output, block("Unable to open file " + name + " for reading."));
  EXPECT_EQ(result.exitCode, 1);
}

TEST_F(Startup, UrlFileWithoutReadableFirstLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"too long", "ftp://" + std::string(1017, 'h') + "\n"},
      {"too long without line feed", "ftp://" + std::string(1017, 'h')},
  };
  for (const auto& [label, content] : cases) {
    SCOPED_TRACE(label);
    writeFile(path("url.txt"), content);
    const std::string name = path("url.txt").string();
    const RunResult result = run({"/url:" + name, "/passive:y"});
    EXPECT_EQ(result.output, block("Error reading from file " + name + "."));
    EXPECT_EQ(result.exitCode, 1);
  }
}

TEST_F(Startup, UrlFileWithInvalidUrlQuotesTheLineWithoutItsLineEnd) {
  writeFile(path("url.txt"), "ftp://host:0/dir\r\nftp://second/\n");
  const RunResult result = run({"/url:" + path("url.txt").string(), "/passive:y"});
  EXPECT_EQ(result.output, block("Invalid URL: \"ftp://host:0/dir\"") + kUsage);
  EXPECT_EQ(result.exitCode, 1);
}

// ---- Runs that pass start-up -------------------------------------------------------------------

/// The output up to and including the display URL of a successful login.
std::string readyFor(const std::string& displayUrl) {
  return "Ready for operations at:\n\n" + displayUrl + "\n";
}

TEST_F(Startup, UrlFromFileGivesTheSameRunAsTheArgument) {
  ScriptedFtpServer server;
  const std::string url = server.url("bob", "secret", "a/%2Fb/");
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"argument", ""},
      {"file with CR LF", url + "\r\n"},
      {"file with LF", url + "\nignored second line\n"},
      {"file without line end", url},
      // The file's scheme is not compared, only skipped.
      {"file with another scheme", "xyz://" + url.substr(6) + "\r\n"},
  };
  std::optional<std::string> firstOut;
  for (const auto& [label, content] : forms) {
    SCOPED_TRACE(label);
    std::string where = url;
    if (!content.empty()) {
      writeFile(path("url.txt"), content);
      where = "/url:" + path("url.txt").string();
    }
    const std::size_t before = server.transcript().size();
    const RunResult result = run({where, "/passive:y"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string display =
        "ftp://bob:[password]@127.0.0.1:" + std::to_string(server.port()) + "/a/%2Fb";
    EXPECT_NE(result.output.find(readyFor(display)), std::string::npos) << result.output;
    if (!firstOut) firstOut = result.output;
    EXPECT_EQ(result.output, *firstOut);
    const std::vector<std::string> all = server.transcript();
    const std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
    EXPECT_TRUE(contains(lines, "USER bob"));
    EXPECT_TRUE(contains(lines, "PASS secret"));
    EXPECT_TRUE(contains(lines, "CWD a"));
    EXPECT_TRUE(contains(lines, "CWD /b"));
  }
}

TEST_F(Startup, AnonymousPasswordFromTheEnvironment) {
  ScriptedFtpServer server;
  const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port());
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "PASS pellux@example.com"},
      {"me%40example.org", "PASS me@example.org"},
  };
  for (const auto& [mail, pass] : cases) {
    SCOPED_TRACE(pass);
    Environment environment;
    if (mail) environment.emplace_back("PELLUX_EMAILADD", *mail);
    const std::size_t before = server.transcript().size();
    const RunResult result = run({url, "/passive:y"}, environment);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(
        result.output.find(readyFor("ftp://127.0.0.1:" + std::to_string(server.port()) + "/")),
        std::string::npos)
        << result.output;
    const std::vector<std::string> all = server.transcript();
    const std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
    EXPECT_TRUE(contains(lines, "USER anonymous"));
    EXPECT_TRUE(contains(lines, pass));
  }
}

TEST_F(Startup, AccountFromTheOptionIsSentWhenAsked) {
  ScriptedFtpServer server;
  server.on("PASS*").reply("332 Need account for login.\r\n");
  const RunResult result = run({server.url(), "/acct:x", "/ACCT:project7", "/passive:y"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(contains(server.transcript(), "ACCT project7"));
}

TEST_F(Startup, OnlyTheFirstColonSplitsKeywordAndValue) {
  ScriptedFtpServer server;
  server.setFile("a:b", "content");
  const RunResult result = run({server.url(), "/get:a:b"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(contains(server.transcript(), "RETR a:b"));
  // The local name is the base name of "a:b", the part after its last ":".
  EXPECT_EQ(readFile(path("b")), "content") << result.output;
}

TEST_F(Startup, RemotePortFromTheEnvironmentIsReducedTo16Bits) {
  ScriptedFtpServer server;
  const std::string port = std::to_string(server.port());
  const std::string wrapped = std::to_string(server.port() + 65536);
  const RunResult result = run({"ftp://127.0.0.1", "/passive:y"}, {{"PELLUX_REMOTEPORT", wrapped}});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find(readyFor("ftp://127.0.0.1:" + port + "/")), std::string::npos)
      << result.output;
  EXPECT_EQ(server.connectionsAccepted(), 1);

  // A URL port wins over the variable.
  const RunResult explicitPort =
      run({"ftp://127.0.0.1:" + port, "/passive:y"}, {{"PELLUX_REMOTEPORT", "1"}});
  EXPECT_EQ(explicitPort.exitCode, 0) << explicitPort.output;
}

TEST_F(Startup, RemotePortThatReducesToZeroGives21) {
  for (const std::string value : {"65536", "0", "abc", ""}) {
    SCOPED_TRACE(value);
    const RunResult result = run({"ftp://127.0.0.1", "/ctimeout:1", "/dtimeout:1", "/passive:y"},
                                 {{"PELLUX_REMOTEPORT", value}});
    EXPECT_EQ(result.output.rfind(kBannerStart + "Connecting to host 127.0.0.1 on port 21... ", 0),
              0u)
        << result.output;
  }
}

TEST_F(Startup, TlsSchemesHaveTheirOwnDefaultPortUnlessTheEnvironmentSetsOne) {
  struct Case {
    std::string url;
    std::optional<std::string> remotePort;
    std::string port;
  } cases[] = {
      {"ftps://127.0.0.1", std::nullopt, "990"}, {"ftpes://127.0.0.1", std::nullopt, "21"},
      {"ftps://127.0.0.1", "2121", "2121"},      {"ftps://127.0.0.1", "65536", "990"},
      {"ftpes://127.0.0.1", "0", "21"},          {"ftps://127.0.0.1:2990", "2121", "2990"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Environment environment;
    if (c.remotePort) environment.emplace_back("PELLUX_REMOTEPORT", *c.remotePort);
    const RunResult result = run({c.url, "/ctimeout:1", "/passive:y"}, environment);
    EXPECT_EQ(result.output.rfind(
                  kBannerStart + "Connecting to host 127.0.0.1 on port " + c.port + "... ", 0),
              0u)
        << result.output;
    EXPECT_EQ(result.exitCode, 1);
  }
}

TEST_F(Startup, AnUnreadableCaFileEndsTheRunBeforeAnyConnection) {
  ScriptedFtpServer server;
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    std::vector<std::string> options;
    Environment environment;
  } cases[] = {
      {"ftpes://127.0.0.1:" + port, {"/cacert:missing.pem"}, {}},
      {"ftps://127.0.0.1:" + port, {}, {{"PELLUX_CACERT", "missing.pem"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::vector<std::string> arguments{c.url};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("/get:x");
    const RunResult result = run(arguments, c.environment);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output,
              kBannerStart + block("Cannot read trusted certificates from missing.pem."));
  }
  EXPECT_EQ(server.connectionsAccepted(), 0);
}

TEST_F(Startup, CommandsWithoutUrlReachTheConnection) {
  const RunResult result = run({"/passive:y"});
  EXPECT_EQ(result.output.rfind(kBannerStart + "Connecting to host  on port 0... ", 0), 0u)
      << result.output;
  EXPECT_EQ(result.exitCode, 1);
}

TEST_F(Startup, AcceptedOptionValuesAndEnvironmentValuesPassStartUp) {
  const std::string url = closedPortUrl();
  const std::string connecting = kBannerStart + "Connecting to host 127.0.0.1 on port ";
  const std::vector<std::pair<std::vector<std::string>, Environment>> cases = {
      {{"/cdelay:0", "/ctimeout:0", "/dtimeout:0", "/interval:1"}, {}},
      {{"/cdelay:7x", "/ctimeout: 2", "/dtimeout:+3", "/interval:10k"}, {}},
      {{"/limit:0", "/LIMIT:10K", "/limit:3G"}, {{"PELLUX_LIMIT", "2m"}}},
      {{}, {{"PELLUX_CDELAY", "abc"}}},
      {{},
       {{"PELLUX_CDELAY", "-5"},
        {"PELLUX_CONN_TIMEOUT", "abc"},
        {"PELLUX_DATA_TIMEOUT", "00"},
        {"PELLUX_STATUS_INTERVAL", "0"},
        {"PELLUX_NOSTATUS", ""},
        {"PELLUX_CMDFAIL", ""}}},
  };
  for (const auto& [options, environment] : cases) {
    SCOPED_TRACE(options.empty() ? "environment" : options.front());
    std::vector<std::string> arguments{url, "/ctimeout:1"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("/passive:y");
    const RunResult result = run(arguments, environment);
    EXPECT_EQ(result.output.rfind(connecting, 0), 0u) << result.output;
    EXPECT_EQ(result.exitCode, 1);
  }
}

TEST_F(Startup, ABadLimitFromTheEnvironmentIsSaidAndIgnored) {
  const std::string url = closedPortUrl();
  for (const std::string value : {"fast", "", "1e6"}) {
    SCOPED_TRACE(value);
    const RunResult result = run({url, "/ctimeout:1", "/passive:y"}, {{"PELLUX_LIMIT", value}});
    EXPECT_EQ(result.output.rfind(
                  block("Invalid bandwidth limit in PELLUX_LIMIT: \"" + value + "\" (ignored)") +
                      kBannerStart,
                  0),
              0u)
        << result.output;
    EXPECT_EQ(result.exitCode, 1);
  }
  // An option given after it sets the limit all the same.
  const RunResult result =
      run({url, "/limit:1m", "/ctimeout:1", "/passive:y"}, {{"PELLUX_LIMIT", "x"}});
  EXPECT_EQ(
      result.output.rfind(block("Invalid bandwidth limit in PELLUX_LIMIT: \"x\" (ignored)"), 0),
      0u);
}

TEST_F(Startup, CommandDelayFromTheEnvironmentFallsBackTo50) {
  // USER, PASS and QUIT each pause for the delay: at least 150 ms with the default 50.
  ScriptedFtpServer server;
  const TimedRun fallback =
      timedRunWith({server.url(), "/passive:y"}, asUser({{"PELLUX_CDELAY", "abc"}}));
  EXPECT_EQ(fallback.result.exitCode, 0) << fallback.result.output;
  EXPECT_GE(fallback.seconds, 0.15);
  const TimedRun option =
      timedRunWith({server.url(), "/cdelay:400", "/passive:y"}, asUser({{"PELLUX_CDELAY", "0"}}));
  EXPECT_EQ(option.result.exitCode, 0) << option.result.output;
  EXPECT_GE(option.seconds, 1.2);
}

// ---- Logging switches --------------------------------------------------------------------------

TEST_F(Startup, LogPathFromOptionsAndEnvironment) {
  ScriptedFtpServer server;
  struct Case {
    std::string label;
    std::vector<std::string> options;
    Environment environment;
    std::string logName;
  };
  const std::vector<Case> cases = {
      {"ilog keeps the default name", {"/ilog"}, {}, "pellux.log"},
      {"ilog with a name", {"/ILog:named.log"}, {}, "named.log"},
      {"environment", {}, {{"PELLUX_LOGGING", "env.log"}}, "env.log"},
      {"option wins over the environment",
       {"/ilog:option.log"},
       {{"PELLUX_LOGGING", "env.log"}},
       "option.log"},
      {"later option wins", {"/ilog:first.log", "/ilog:second.log"}, {}, "second.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(directory())) fs::remove_all(entry.path());
    std::vector<std::string> arguments{server.url()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("/passive:y");
    const RunResult result = run(arguments, c.environment);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(directory())) {
      written.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(written, std::vector<std::string>{c.logName});
    EXPECT_NE(readFile(path(c.logName)).find("Login successful."), std::string::npos);
  }
}

TEST_F(Startup, WithoutLoggingNoLogIsWritten) {
  ScriptedFtpServer server;
  const RunResult result = run({server.url(), "/passive:y"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(fs::is_empty(directory()));
}

// ---- Switches from the environment -------------------------------------------------------------

TEST_F(Startup, NoPassiveFromTheEnvironmentUsesActiveMode) {
  ScriptedFtpServer server;
  const RunResult result = run({server.url(), "/list:out.txt"}, {{"PELLUX_NOPASSIVE", ""}});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::vector<std::string> lines = server.transcript();
  EXPECT_FALSE(contains(lines, "PASV"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("PORT ", 0) == 0; }));
}

TEST_F(Startup, FailureFileFromEnvironmentAndOption) {
  ScriptedFtpServer server;
  server.on("DELE*").reply("550 No such file.\r\n");
  const std::vector<std::pair<std::vector<std::string>, Environment>> cases = {
      {{}, {{"PELLUX_CMDFAIL", "failed.txt"}}},
      {{"/cmdfail:failed.txt"}, {{"PELLUX_CMDFAIL", "other.txt"}}},
  };
  for (const auto& [options, environment] : cases) {
    SCOPED_TRACE(options.empty() ? "environment" : "option");
    for (const auto& entry : fs::directory_iterator(directory())) fs::remove_all(entry.path());
    std::vector<std::string> arguments{server.url()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"/!del:x", "/passive:n"});
    const RunResult result = run(arguments, environment);
    EXPECT_NE(result.output.find("Aborting further commands."), std::string::npos) << result.output;
    EXPECT_TRUE(fs::exists(path("failed.txt")));
    EXPECT_FALSE(fs::exists(path("other.txt")));
    EXPECT_NE(readFile(path("failed.txt")).find("passive:n"), std::string::npos);
  }
}

TEST_F(Startup, StatusIntervalAndStatusDisplayFromEnvironmentAndOption) {
  // 30000 bytes in 1000-byte pieces: the display redraws at most once per piece received and
  // only when the count has passed the next step of the interval.
  ScriptedFtpServer server;
  server.on("RETR big").sendDataSlowly(std::string(30000, 'd'), 1000, std::chrono::milliseconds(5));
  struct Case {
    std::string label;
    std::vector<std::string> options;
    Environment environment;
    long minimum;
    long maximum;
  };
  // Redraws counted with the first (0) and the last (the total) included.
  const std::vector<Case> cases = {
      {"default", {}, {}, 2, 4},
      {"environment 0 gives the default", {}, {{"PELLUX_STATUS_INTERVAL", "0"}}, 2, 4},
      {"environment 1000", {}, {{"PELLUX_STATUS_INTERVAL", "1000"}}, 12, 32},
      {"option wins", {"/interval:20000"}, {{"PELLUX_STATUS_INTERVAL", "1000"}}, 2, 3},
      {"no status", {}, {{"PELLUX_NOSTATUS", ""}, {"PELLUX_STATUS_INTERVAL", "1000"}}, 0, 0},
  };
  const std::string redraw(12, '\b');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> arguments{server.url()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("/get:big");
    const RunResult result = run(arguments, c.environment);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    long redraws = 0;
    for (std::size_t at = result.output.find(redraw); at != std::string::npos;
         at = result.output.find(redraw, at + redraw.size())) {
      ++redraws;
    }
    EXPECT_GE(redraws, c.minimum) << result.output;
    EXPECT_LE(redraws, c.maximum) << result.output;
    EXPECT_EQ(readFile(path("big")).size(), 30000u);
  }
}

// ---- The abort handler -------------------------------------------------------------------------

TEST_F(Startup, SignalsEndTheRunWithUserAbortAndTheLogEntry) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(signalNumber);
    ScriptedFtpServer server;
    server.setFile("x", "data");
    server.on("SIZE x").silent();
    const std::time_t before = std::time(nullptr);
    const auto child = startPellux({server.url(), "/dtimeout:20", "/ilog:session.log", "/get:x"});
    ASSERT_TRUE(server.waitForCommand("SIZE x", std::chrono::seconds(10))) << child->output();
    EXPECT_TRUE(child->sendSignal(signalNumber));
    const RunResult result = child->finish();
    EXPECT_FALSE(result.timedOut);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(result.exitCode, 2);
    const std::string tail = "Retrieving file size... \n\nUser abort.\n\n";
    ASSERT_GE(result.output.size(), tail.size()) << result.output;
    EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail) << result.output;
    // The entry is the log's last line, stamped with a second of the run; the log is not ended.
    const std::string log = readFile(path("session.log"));
    const std::size_t entry = log.rfind('[');
    ASSERT_NE(entry, std::string::npos) << log;
    const std::string last = log.substr(entry);
    EXPECT_EQ(log.find("End of session."), std::string::npos) << log;
    bool matched = false;
    for (std::time_t t = before; t <= after && !matched; ++t) {
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", std::localtime(&t));
      matched = last == "[" + std::string(stamp) + "] - User abort.\n";
    }
    EXPECT_TRUE(matched) << last;
    EXPECT_TRUE(server.waitForConnectionsEnded(1, std::chrono::seconds(5)));
  }
}

}  // namespace
}  // namespace pellux::test
