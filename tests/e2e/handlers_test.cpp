// Every handler in its main and its list form, the skips, the fallback to active mode and a
// critical stop: one table of cases, each run of the built program against the scripted server
// and against vsftpd, with whole console outputs, logs, dialogues and files compared. A failure
// names the server and the case.
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "pellux_run.h"
#include "support/scripted_ftp_server.h"
#include "support/vsftpd_server.h"

namespace pellux::test {
namespace {

enum class Server { Scripted, Vsftpd };

/// A file or a directory of the local working directory or of the server's root: what a case
/// puts there before the run, or what it expects there after it.
struct Entry {
  enum class Side { Local, Remote };
  enum class Is { File, Directory, Absent, Containing, Lacking, StartingWith, LinesInAnyOrder };
  Side side;
  std::string name;
  Is is = Is::File;
  std::string text{};
  /// Before a run: the file's modification time, when it matters.
  std::optional<std::time_t> modified{};
};

using Side = Entry::Side;
using Is = Entry::Is;

Entry local(std::string name, std::string content) {
  return {Side::Local, name, Is::File, content};
}
Entry remote(std::string name, std::string content) {
  return {Side::Remote, name, Is::File, content};
}
Entry localDirectory(std::string name) { return {Side::Local, name, Is::Directory}; }
Entry remoteDirectory(std::string name) { return {Side::Remote, name, Is::Directory}; }
Entry localAbsent(std::string name) { return {Side::Local, name, Is::Absent}; }
Entry remoteAbsent(std::string name) { return {Side::Remote, name, Is::Absent}; }
Entry localWith(std::string name, Is is, std::string text) { return {Side::Local, name, is, text}; }
Entry dated(Entry entry, std::time_t when) {
  entry.modified = when;
  return entry;
}

/// Long before any run, so that a file dated so is older than one written now.
constexpr std::time_t kLongAgo = 1000557296;  // 2001-09-15 12:34:56 UTC

struct HandlerCase {
  std::string name{};
  std::vector<Entry> before{};
  std::vector<std::string> commands{};
  /// What the run prints between the opening and the logout. "{listing}" stands for the byte
  /// count of the LIST transfer into `listingFile`.
  std::string console{};
  /// The log's blocks of the commands.
  std::string log{};
  /// The commands between the login and QUIT, with PORT arguments masked.
  Lines dialogue{};
  std::vector<Entry> after{};
  int exitCode = 0;
  bool passiveRefused = false;
  std::string listingFile{};
};

void PrintTo(const HandlerCase& row, std::ostream* out) { *out << row.name; }
void PrintTo(Server server, std::ostream* out) {
  *out << (server == Server::Scripted ? "scripted" : "vsftpd");
}

// ---- The servers ----------------------------------------------------------------------------

/// One of the two servers, serving a real directory, so that a case writes and checks the
/// remote files the same way on both.
class ServerUnderTest {
 public:
  ServerUnderTest(Server kind, bool passiveRefused, const fs::path& scriptedRoot) : kind_(kind) {
    if (kind == Server::Scripted) {
      scripted_ = std::make_unique<ScriptedFtpServer>(
          ScriptedFtpServer::Options{.rootDirectory = scriptedRoot.string()});
      if (passiveRefused) scripted_->on("PASV").reply("502 Passive mode not allowed.\r\n");
      root_ = scriptedRoot;
    } else {
      std::vector<std::string> config;
      if (passiveRefused) config.push_back("pasv_enable=NO");
      vsftpd_ = std::make_unique<VsftpdServer>(VsftpdServer::Options{config});
      root_ = vsftpd_->root();
    }
  }

  bool running() const { return scripted_ ? scripted_->port() != 0 : vsftpd_->running(); }
  std::string error() const { return vsftpd_ ? vsftpd_->error() : "no port"; }
  const fs::path& root() const { return root_; }
  std::uint16_t port() const { return scripted_ ? scripted_->port() : vsftpd_->port(); }
  std::string url() const { return scripted_ ? scripted_->url("u", "p", "") : vsftpd_->url(); }
  std::string user() const { return scripted_ ? "u" : "anonymous"; }
  /// The URL as the program shows it, masked.
  std::string display() const {
    return scripted_ ? "ftp://u:[password]@127.0.0.1:PORT/" : "ftp://127.0.0.1:PORT/";
  }
  /// The commands of the one session of a case between its login (USER, PASS, PWD) and QUIT;
  /// a dialogue of another shape is returned whole, so that the comparison shows it.
  Lines sessionCommands() const {
    const Lines all =
        normalisePortArguments(scripted_ ? scripted_->transcript() : vsftpd_->transcript());
    if (all.size() < 4 || !all[0].starts_with("USER ") || !all[1].starts_with("PASS ") ||
        all[2] != "PWD" || all.back() != "QUIT") {
      return all;
    }
    return Lines(all.begin() + 3, all.end() - 1);
  }

 private:
  Server kind_;
  fs::path root_;
  std::unique_ptr<ScriptedFtpServer> scripted_;
  std::unique_ptr<VsftpdServer> vsftpd_;
};

// ---- The table ------------------------------------------------------------------------------

const std::string kPassive = "Connecting data socket in passive mode... Done\n";
const std::string kBinary = "Setting binary transfer mode... Done\n";
const std::string kAscii = "Setting ASCII transfer mode... Done\n";
const std::string kDate = "Getting last modification date & time... Done\n";

std::string header(int number, const std::string& rendered) {
  return "[" + std::to_string(number) + "] \"" + rendered + "\"\n";
}
std::string complete(const std::string& bytes) {
  return "Transfer complete - " + bytes + " bytes in * seconds (* bytes/sec).\n";
}
std::string sizeDone(const std::string& bytes) {
  return "Retrieving file size... Done (" + bytes + " bytes)\n";
}

const std::string& data100k() {
  static const std::string bytes = randomBytes(100000, 11);
  return bytes;
}
const std::string& data30k() {
  static const std::string bytes = randomBytes(30000, 13);
  return bytes;
}
const std::string& data3k() {
  static const std::string bytes = randomBytes(3000, 2);
  return bytes;
}
const std::string& data50k() {
  static const std::string bytes = randomBytes(50000, 14);
  return bytes;
}

std::vector<HandlerCase> mainForms() {
  return {
      {.name = "get",
       .before = {remote("data.bin", data100k())},
       .commands = {"/get:data.bin"},
       .console = header(1, "get:data.bin") + kBinary + sizeDone("100,000") + kPassive +
                  "Downloading binary file \"data.bin\" from server.\n" + complete("100,000") +
                  kDate,
       .log = logCommand("get:data.bin"),
       .dialogue = {"TYPE I", "SIZE data.bin", "PASV", "RETR data.bin", "MDTM data.bin"},
       .after = {local("data.bin", data100k())}},
      {.name = "appget",
       .before = {remote("report.txt", "report\n"), remote("more.txt", "more\n")},
       .commands = {"/get:report.txt", "/appget:more.txt=report.txt"},
       .console = header(1, "get:report.txt") + kBinary + sizeDone("7") + kPassive +
                  "Downloading binary file \"report.txt\" from server.\n" + complete("7") + kDate +
                  header(2, "appget:more.txt=report.txt") + kPassive +
                  "Appending data from binary file \"more.txt\" (as \"report.txt\") from "
                  "server.\n" +
                  complete("5") + kDate,
       .log = logCommand("get:report.txt") + logCommand("appget:more.txt=report.txt"),
       .dialogue = {"TYPE I", "SIZE report.txt", "PASV", "RETR report.txt", "MDTM report.txt",
                    "PASV", "RETR more.txt", "MDTM more.txt"},
       .after = {local("report.txt", "report\nmore\n")}},
      {.name = "put",
       .before = {local("up.txt", "uploaded\n")},
       .commands = {"/put:up.txt"},
       .console = header(1, "put:up.txt") + kBinary + "Retrieving file size... Failed\n" +
                  kPassive + "Uploading binary file \"up.txt\" to server.\n" + complete("9"),
       .log = logCommand("put:up.txt"),
       .dialogue = {"TYPE I", "SIZE up.txt", "PASV", "STOR up.txt", "SIZE up.txt"},
       .after = {remote("up.txt", "uploaded\n")}},
      {.name = "appput",
       .before = {local("up.txt", "uploaded\n"), remote("appendme.txt", "start-")},
       .commands = {"/appput:up.txt=appendme.txt"},
       .console = header(1, "appput:up.txt=appendme.txt") + kBinary + kPassive +
                  "Appending data from binary file \"up.txt\" (as \"appendme.txt\") to server.\n" +
                  complete("9"),
       .log = logCommand("appput:up.txt=appendme.txt"),
       .dialogue = {"TYPE I", "PASV", "APPE appendme.txt"},
       .after = {remote("appendme.txt", "start-uploaded\n")}},
      {.name = "list",
       .before = {remote("report.txt", "report\n"), remoteDirectory("olddir")},
       .commands = {"/list:listing.txt"},
       .console = header(1, "list:listing.txt") + kAscii + kPassive +
                  "Retrieving listing to \"listing.txt\".\n" + complete("{listing}"),
       .log = logCommand("list:listing.txt"),
       .dialogue = {"TYPE A", "PASV", "LIST"},
       .after = {localWith("listing.txt", Is::Containing, " report.txt\n"),
                 localWith("listing.txt", Is::Containing, " olddir\n"),
                 localWith("listing.txt", Is::Lacking, "\r")},
       .listingFile = "listing.txt"},
      {.name = "nlist",
       .before = {remote("report.txt", "r"), remote("doomed.txt", "d"), remote("up.txt", "u"),
                  remote("data.bin", "x"), remoteDirectory("olddir")},
       .commands = {"/nlist:names.txt=*.txt"},
       .console = header(1, "nlist:names.txt=*.txt") + kAscii + kPassive +
                  "Retrieving name listing of \"*.txt\" to \"names.txt\".\n" + complete("32"),
       .log = logCommand("nlist:names.txt=*.txt"),
       .dialogue = {"TYPE A", "PASV", "NLST *.txt"},
       .after = {localWith("names.txt", Is::LinesInAnyOrder, "doomed.txt\nreport.txt\nup.txt\n")}},
      {.name = "dgcmd",
       .before = {remote("data.bin", data30k())},
       .commands = {"/dgcmd:RETR data.bin=data.bin"},
       .console = header(1, "dgcmd:RETR data.bin=data.bin") + kBinary + kPassive +
                  "Downloading binary file \"data.bin\" via user command: RETR data.bin\n"
                  "Executing remote command: \"RETR data.bin\"... Done\n" +
                  complete("30,000"),
       .log = logCommand("dgcmd:RETR data.bin=data.bin"),
       .dialogue = {"TYPE I", "PASV", "RETR data.bin"},
       .after = {local("data.bin", data30k())}},
      {.name = "dgappcmd",
       .before = {local("data.bin", data30k()), remote("more.txt", "more\n")},
       .commands = {"/dgappcmd:RETR more.txt=data.bin"},
       .console = header(1, "dgappcmd:RETR more.txt=data.bin") + kBinary + kPassive +
                  "Appending to local binary file \"data.bin\" via user command: RETR more.txt\n"
                  "Executing remote command: \"RETR more.txt\"... Done\n" +
                  complete("5"),
       .log = logCommand("dgappcmd:RETR more.txt=data.bin"),
       .dialogue = {"TYPE I", "PASV", "RETR more.txt"},
       .after = {local("data.bin", data30k() + "more\n")}},
      {.name = "dpcmd",
       .before = {local("up.txt", "uploaded\n")},
       .commands = {"/dpcmd:STOR via-dpcmd.txt=up.txt"},
       .console = header(1, "dpcmd:STOR via-dpcmd.txt=up.txt") + kBinary + kPassive +
                  "Uploading binary file \"up.txt\" via user command: STOR via-dpcmd.txt\n"
                  "Executing remote command: \"STOR via-dpcmd.txt\"... Done\n" +
                  complete("9"),
       .log = logCommand("dpcmd:STOR via-dpcmd.txt=up.txt"),
       .dialogue = {"TYPE I", "PASV", "STOR via-dpcmd.txt"},
       .after = {remote("via-dpcmd.txt", "uploaded\n")}},
      {.name = "rcmd",
       .commands = {"/rcmd:STAT=211=stat.txt"},
       .console = header(1, "rcmd:STAT=211=stat.txt") +
                  "Executing remote command: \"STAT\"... Done\n"
                  "Command reponse written to \"stat.txt\".\n",
       .log = logCommand("rcmd:STAT=211=stat.txt"),
       .dialogue = {"STAT"},
       .after = {localWith("stat.txt", Is::StartingWith, "211-")}},
      {.name = "ren",
       .before = {remote("old-name.txt", "renamed")},
       .commands = {"/ren:old-name.txt=new-name.txt"},
       .console = header(1, "ren:old-name.txt=new-name.txt") +
                  "Renaming remote file \"old-name.txt\" to \"new-name.txt\"... Done\n",
       .log = logCommand("ren:old-name.txt=new-name.txt"),
       .dialogue = {"RNFR old-name.txt", "RNTO new-name.txt"},
       .after = {remote("new-name.txt", "renamed"), remoteAbsent("old-name.txt")}},
      {.name = "del",
       .before = {remote("doomed.txt", "d")},
       .commands = {"/del:doomed.txt"},
       .console = header(1, "del:doomed.txt") + "Deleting remote file \"doomed.txt\"... Done\n",
       .log = logCommand("del:doomed.txt"),
       .dialogue = {"DELE doomed.txt"},
       .after = {remoteAbsent("doomed.txt")}},
      {.name = "mkd",
       .commands = {"/mkd:newdir"},
       .console = header(1, "mkd:newdir") + "Creating remote directory \"newdir\"... Done\n",
       .log = logCommand("mkd:newdir"),
       .dialogue = {"MKD newdir"},
       .after = {remoteDirectory("newdir")}},
      {.name = "rmd",
       .before = {remoteDirectory("olddir")},
       .commands = {"/rmd:olddir"},
       .console = header(1, "rmd:olddir") + "Removing remote directory \"olddir\"... Done\n",
       .log = logCommand("rmd:olddir"),
       .dialogue = {"RMD olddir"},
       .after = {remoteAbsent("olddir")}},
      {.name = "locdel",
       .before = {local("localdel.txt", "x")},
       .commands = {"/locdel:localdel.txt"},
       .console =
           header(1, "locdel:localdel.txt") + "Deleting local file \"localdel.txt\"... Done\n",
       .log = logCommand("locdel:localdel.txt"),
       .after = {localAbsent("localdel.txt")}},
      {.name = "locren",
       .before = {local("locren-from.txt", "y")},
       .commands = {"/locren:locren-from.txt=locren-to.txt"},
       .console = header(1, "locren:locren-from.txt=locren-to.txt") +
                  "Renaming local file \"locren-from.txt\" to \"locren-to.txt\"... Done\n",
       .log = logCommand("locren:locren-from.txt=locren-to.txt"),
       .after = {local("locren-to.txt", "y"), localAbsent("locren-from.txt")}},
      {.name = "locmkd",
       .commands = {"/locmkd:made"},
       .console = header(1, "locmkd:made") + "Creating local directory \"made\"... Done\n",
       .log = logCommand("locmkd:made"),
       .after = {localDirectory("made")}},
      {.name = "locrmd",
       .before = {localDirectory("locrmd-dir")},
       .commands = {"/locrmd:locrmd-dir"},
       .console =
           header(1, "locrmd:locrmd-dir") + "Removing local directory \"locrmd-dir\"... Done\n",
       .log = logCommand("locrmd:locrmd-dir"),
       .after = {localAbsent("locrmd-dir")}},
      // A listing sets ASCII each time; a transfer after it sets binary again, once.
      {.name = "type_follows_each_command",
       .before = {remote("data.bin", data30k()), remote("more.txt", "more\n")},
       .commands = {"/list:listing.txt", "/nlist:names.txt=*.txt", "/dgcmd:RETR data.bin=data.bin",
                    "/dgappcmd:RETR more.txt=data.bin"},
       .console = header(1, "list:listing.txt") + kAscii + kPassive +
                  "Retrieving listing to \"listing.txt\".\n" + complete("{listing}") +
                  header(2, "nlist:names.txt=*.txt") + kAscii + kPassive +
                  "Retrieving name listing of \"*.txt\" to \"names.txt\".\n" + complete("10") +
                  header(3, "dgcmd:RETR data.bin=data.bin") + kBinary + kPassive +
                  "Downloading binary file \"data.bin\" via user command: RETR data.bin\n"
                  "Executing remote command: \"RETR data.bin\"... Done\n" +
                  complete("30,000") + header(4, "dgappcmd:RETR more.txt=data.bin") + kPassive +
                  "Appending to local binary file \"data.bin\" via user command: RETR more.txt\n"
                  "Executing remote command: \"RETR more.txt\"... Done\n" +
                  complete("5"),
       .log = logCommand("list:listing.txt") + logCommand("nlist:names.txt=*.txt") +
              logCommand("dgcmd:RETR data.bin=data.bin") +
              logCommand("dgappcmd:RETR more.txt=data.bin"),
       .dialogue = {"TYPE A", "PASV", "LIST", "TYPE A", "PASV", "NLST *.txt", "TYPE I", "PASV",
                    "RETR data.bin", "PASV", "RETR more.txt"},
       .after = {local("names.txt", "more.txt\n"), local("data.bin", data30k() + "more\n")},
       .listingFile = "listing.txt"},
  };
}

std::vector<HandlerCase> listForms() {
  return {
      {.name = "get_list",
       .before = {remote("report.txt", "report\n"), remote("two.bin", data30k()),
                  local("get.lst", "# downloads\nreport.txt\n  two.bin=copy.bin\r\n")},
       .commands = {"/get:@get.lst"},
       .console = header(1, "get:@get.lst") + kBinary +
                  "Reading files to download from \"get.lst\":\n" + sizeDone("7") + kPassive +
                  "Downloading binary file \"report.txt\" from server.\n" + complete("7") + kDate +
                  sizeDone("30,000") + kPassive +
                  "Downloading binary file \"two.bin\" (as \"copy.bin\") from server.\n" +
                  complete("30,000") + kDate + "2 files total; 2 successful; 0 failed.\n",
       .log = logCommand("get:@get.lst"),
       .dialogue = {"TYPE I", "SIZE report.txt", "PASV", "RETR report.txt", "MDTM report.txt",
                    "SIZE two.bin", "PASV", "RETR two.bin", "MDTM two.bin"},
       .after = {local("report.txt", "report\n"), local("copy.bin", data30k())}},
      {.name = "put_list",
       .before = {local("up.txt", "uploaded\n"),
                  local("put.lst", "up.txt\nup.txt=up2.txt\nabsent.txt\n")},
       .commands = {"/put:@put.lst"},
       .console = header(1, "put:@put.lst") + kBinary +
                  "Reading files to upload from \"put.lst\":\n"
                  "Retrieving file size... Failed\n" +
                  kPassive + "Uploading binary file \"up.txt\" to server.\n" + complete("9") +
                  "Retrieving file size... Failed\n" + kPassive +
                  "Uploading binary file \"up.txt\" (as \"up2.txt\") to server.\n" + complete("9") +
                  "Retrieving file size... Failed\n" + kPassive +
                  "Uploading binary file \"absent.txt\" to server.\n"
                  "STOR command failed; response = 227\n"
                  "3 files total; 2 successful; 1 failed.\n",
       .log = logCommand("put:@put.lst",
                         "Execution failed: local file open failure (errno = 2)\n"
                         "No such file or directory\nabsent.txt\n"),
       .dialogue = {"TYPE I", "SIZE up.txt", "PASV", "STOR up.txt", "SIZE up.txt", "SIZE up2.txt",
                    "PASV", "STOR up2.txt", "SIZE up2.txt", "SIZE absent.txt", "PASV"},
       .after = {remote("up.txt", "uploaded\n"), remote("up2.txt", "uploaded\n"),
                 remoteAbsent("absent.txt")}},
      {.name = "del_list",
       .before = {remote("doomed.txt", "d"), local("del.lst", "doomed.txt\nmissing.txt\n")},
       .commands = {"/del:@del.lst"},
       .console = header(1, "del:@del.lst") + "Reading files to delete from \"del.lst\":\n"
                                              "Deleting remote file \"doomed.txt\"... Done\n"
                                              "Deleting remote file \"missing.txt\"... Failed\n"
                                              "2 files total; 1 successful; 1 failed.\n",
       .log = logCommand("del:@del.lst",
                         "Execution failed: FTP command failure (server response = 550)\n"
                         "missing.txt\n"),
       .dialogue = {"DELE doomed.txt", "DELE missing.txt"},
       .after = {remoteAbsent("doomed.txt")}},
      {.name = "ren_list",
       .before = {remote("a", "a-content"), local("ren.lst", "a=b\nnoequals\n")},
       .commands = {"/ren:@ren.lst"},
       .console = header(1, "ren:@ren.lst") + "Reading files to rename from \"ren.lst\":\n"
                                              "Renaming remote file \"a\" to \"b\"... Done\n"
                                              "\nInvalid rename command: noequals\n"
                                              "2 files total; 1 successful; 0 failed.\n",
       .log = logCommand("ren:@ren.lst",
                         "Execution failed: bad command syntax\nBad rename syntax:\nnoequals\n"),
       .dialogue = {"RNFR a", "RNTO b"},
       .after = {remote("b", "a-content"), remoteAbsent("a")}},
      {.name = "mkd_list",
       .before = {local("mkd.lst", "d1\nd2\n")},
       .commands = {"/mkd:@mkd.lst"},
       .console = header(1, "mkd:@mkd.lst") + "Reading directories to create from \"mkd.lst\":\n"
                                              "Creating remote directory \"d1\"... Done\n"
                                              "Creating remote directory \"d2\"... Done\n"
                                              "2 directories total; 2 successful; 0 failed.\n",
       .log = logCommand("mkd:@mkd.lst"),
       .dialogue = {"MKD d1", "MKD d2"},
       .after = {remoteDirectory("d1"), remoteDirectory("d2")}},
      {.name = "rmd_list",
       .before = {remoteDirectory("d1"), remoteDirectory("olddir"),
                  local("rmd.lst", "d1\nolddir\n")},
       .commands = {"/rmd:@rmd.lst"},
       .console = header(1, "rmd:@rmd.lst") + "Reading directories to remove from \"rmd.lst\":\n"
                                              "Removing remote directory \"d1\"... Done\n"
                                              "Removing remote directory \"olddir\"... Done\n"
                                              "2 directories total; 2 successful; 0 failed.\n",
       .log = logCommand("rmd:@rmd.lst"),
       .dialogue = {"RMD d1", "RMD olddir"},
       .after = {remoteAbsent("d1"), remoteAbsent("olddir")}},
      {.name = "locdel_list",
       .before = {local("x1", "1"), local("locdel.lst", "x1\n")},
       .commands = {"/locdel:@locdel.lst"},
       .console = header(1, "locdel:@locdel.lst") + "Reading files to delete from \"locdel.lst\":\n"
                                                    "Deleting local file \"x1\"... Done\n"
                                                    "1 files total; 1 successful; 0 failed.\n",
       .log = logCommand("locdel:@locdel.lst"),
       .after = {localAbsent("x1")}},
      {.name = "locren_list",
       .before = {local("r1", "2"), local("locren.lst", "r1=r2\n")},
       .commands = {"/locren:@locren.lst"},
       .console = header(1, "locren:@locren.lst") + "Reading files to rename from \"locren.lst\":\n"
                                                    "Renaming local file \"r1\" to \"r2\"... Done\n"
                                                    "1 files total; 1 successful; 0 failed.\n",
       .log = logCommand("locren:@locren.lst"),
       .after = {local("r2", "2"), localAbsent("r1")}},
      {.name = "locmkd_list",
       .before = {localDirectory("ld"), local("locmkd.lst", "m1\nld\n")},
       .commands = {"/locmkd:@locmkd.lst"},
       .console = header(1, "locmkd:@locmkd.lst") +
                  "Reading directories to create from \"locmkd.lst\":\n"
                  "Creating local directory \"m1\"... Done\n"
                  "Creating local directory \"ld\"... Skipped\n"
                  "Directory already exists.\n"
                  "2 directories total; 2 successful; 0 failed.\n",
       .log = logCommand("locmkd:@locmkd.lst", "Directory already exists.\n" + kSuccessful),
       .after = {localDirectory("m1"), localDirectory("ld")}},
      {.name = "locrmd_list",
       .before = {localDirectory("ld"), localDirectory("m1"), local("locrmd.lst", "ld\nm1\n")},
       .commands = {"/locrmd:@locrmd.lst"},
       .console = header(1, "locrmd:@locrmd.lst") +
                  "Reading directories to remove from \"locrmd.lst\":\n"
                  "Removing local directory \"ld\"... Done\n"
                  "Removing local directory \"m1\"... Done\n"
                  "2 directories total; 2 successful; 0 failed.\n",
       .log = logCommand("locrmd:@locrmd.lst"),
       .after = {localAbsent("ld"), localAbsent("m1")}},
      // The command after the one with "*" is never sent.
      {.name = "dgcmd_list",
       .before = {remote("data.bin", data3k()),
                  local("cmds.lst", "# prepare\nNOOP=200\n*RETR data.bin\nNEVER=200\n")},
       .commands = {"/dgcmd:@cmds.lst=fromlist.bin"},
       .console = header(1, "dgcmd:@cmds.lst=fromlist.bin") + kBinary + kPassive +
                  "Downloading binary file \"fromlist.bin\" via user commands from file "
                  "\"cmds.lst\".\n"
                  "Executing remote command: \"NOOP\"... Done\n"
                  "Executing remote command: \"RETR data.bin\"... Done\n" +
                  complete("3,000"),
       .log = logCommand("dgcmd:@cmds.lst=fromlist.bin"),
       .dialogue = {"TYPE I", "PASV", "NOOP", "RETR data.bin"},
       .after = {local("fromlist.bin", data3k())}},
      {.name = "dpcmd_list",
       .before = {local("up.txt", "uploaded\n"),
                  local("pcmds.lst", "TYPE I=200\n*STOR via-list.txt\n")},
       .commands = {"/dpcmd:@pcmds.lst=up.txt"},
       .console = header(1, "dpcmd:@pcmds.lst=up.txt") + kBinary + kPassive +
                  "Uploading binary file \"up.txt\" via user commands from file \"pcmds.lst\".\n"
                  "Executing remote command: \"TYPE I\"... Done\n"
                  "Executing remote command: \"STOR via-list.txt\"... Done\n" +
                  complete("9"),
       .log = logCommand("dpcmd:@pcmds.lst=up.txt"),
       .dialogue = {"TYPE I", "PASV", "TYPE I", "STOR via-list.txt"},
       .after = {remote("via-list.txt", "uploaded\n")}},
      {.name = "rcmd_list",
       .before = {local("rcmds.lst", "NOOP=200\nSTAT=211=stat.txt\n")},
       .commands = {"/rcmd:@rcmds.lst"},
       .console = header(1, "rcmd:@rcmds.lst") + "Reading remote commands from \"rcmds.lst\"...\n"
                                                 "Executing remote command: \"NOOP\"... Done\n"
                                                 "Executing remote command: \"STAT\"... Done\n"
                                                 "Command reponse written to \"stat.txt\".\n",
       .log = logCommand("rcmd:@rcmds.lst"),
       .dialogue = {"NOOP", "STAT"},
       .after = {localWith("stat.txt", Is::StartingWith, "211-")}},
  };
}

std::vector<HandlerCase> switchesAndStops() {
  return {
      {.name = "update_and_chkdate_skip",
       .before = {remote("same.bin", "12345"), local("same.bin", "abcde"),
                  dated(remote("dated.txt", "remote"), kLongAgo),
                  local("dated.txt", "newer local copy"),
                  dated(local("older.txt", "local"), kLongAgo),
                  remote("older.txt", "the server's newer copy")},
       .commands = {"/update:yes", "/get:same.bin", "/update:no", "/chkdate:yes", "/get:dated.txt",
                    "/put:older.txt"},
       .console = header(1, "update:yes") + "Skipping of same-size file transfers enabled.\n" +
                  header(2, "get:same.bin") + kBinary + sizeDone("5") +
                  "Skipping same-sized file: \"same.bin\"\n" + header(3, "update:no") +
                  "Skipping of same-size file transfers disabled.\n" + header(4, "chkdate:yes") +
                  "Skipping of same date/time file transfers enabled.\n" +
                  header(5, "get:dated.txt") + kDate + "Skipping up-to-date file: \"dated.txt\"\n" +
                  header(6, "put:older.txt") + kDate + "Skipping up-to-date file: \"older.txt\"\n",
       .log =
           logCommand("update:yes") +
           logCommand("get:same.bin", "Skipping same-sized file: \"same.bin\"\n" + kSuccessful) +
           logCommand("update:no") + logCommand("chkdate:yes") +
           logCommand("get:dated.txt", "Skipping up-to-date file: \"dated.txt\"\n" + kSuccessful) +
           logCommand("put:older.txt", "Skipping up-to-date file: \"older.txt\"\n" + kSuccessful),
       .dialogue = {"TYPE I", "SIZE same.bin", "MDTM dated.txt", "MDTM older.txt"},
       .after = {local("same.bin", "abcde"), local("dated.txt", "newer local copy"),
                 remote("older.txt", "the server's newer copy")}},
      // The server refuses PASV: each transfer falls back to PORT; with passive off, PASV is
      // no longer tried.
      {.name = "refused_passive_falls_back_to_active",
       .before = {remote("data.bin", data50k()), local("up.bin", data50k())},
       .commands = {"/restart:no", "/tmstamp:no", "/get:data.bin", "/put:up.bin", "/passive:no",
                    "/get:data.bin=again.bin"},
       .console = header(1, "restart:no") + "Transfer restart attempts disabled.\n" +
                  header(2, "tmstamp:no") + "Downloaded file timestamping disabled.\n" +
                  header(3, "get:data.bin") + kBinary +
                  "Sending data connection information... Done\n"
                  "Downloading binary file \"data.bin\" from server.\n"
                  "Waiting for data connection... Done\n" +
                  complete("50,000") + header(4, "put:up.bin") +
                  "Sending data connection information... Done\n"
                  "Uploading binary file \"up.bin\" to server.\n"
                  "Waiting for data connection... Done\n" +
                  complete("50,000") + header(5, "passive:no") +
                  "Passive mode transfers disabled.\n" + header(6, "get:data.bin=again.bin") +
                  "Sending data connection information... Done\n"
                  "Downloading binary file \"data.bin\" (as \"again.bin\") from server.\n"
                  "Waiting for data connection... Done\n" +
                  complete("50,000"),
       .log = logCommand("restart:no") + logCommand("tmstamp:no") + logCommand("get:data.bin") +
              logCommand("put:up.bin") + logCommand("passive:no") +
              logCommand("get:data.bin=again.bin"),
       .dialogue = {"TYPE I", "PASV", "PORT 127,0,0,1,*,*", "RETR data.bin", "PASV",
                    "PORT 127,0,0,1,*,*", "STOR up.bin", "SIZE up.bin", "PORT 127,0,0,1,*,*",
                    "RETR data.bin"},
       .after = {local("data.bin", data50k()), remote("up.bin", data50k()),
                 local("again.bin", data50k())},
       .passiveRefused = true},
      {.name = "critical_failure_stops_the_run",
       .commands = {"/restart:no", "/!get:missing.txt", "/get:never.txt"},
       .console = header(1, "restart:no") + "Transfer restart attempts disabled.\n" +
                  // Without restart there is no size to ask for.
                  header(2, "!get:missing.txt") + kBinary + kPassive +
                  "Downloading binary file \"missing.txt\" from server.\n" +
                  "RETR command failed; response = 550\n\nAborting further commands.\n",
       .log = logCommand("restart:no") +
              logCommand("!get:missing.txt",
                         "Execution failed: FTP command failure (server response = 550)\n"
                         "missing.txt\n") +
              "[*] - Abort due to critical command failure.\n" + kLogSeparator + "\n",
       .dialogue = {"TYPE I", "PASV", "RETR missing.txt"},
       .after = {localAbsent("never.txt")},
       .exitCode = 3},
  };
}

std::vector<HandlerCase> allCases() {
  std::vector<HandlerCase> cases = mainForms();
  for (auto more : {listForms(), switchesAndStops()}) {
    cases.insert(cases.end(), more.begin(), more.end());
  }
  return cases;
}

// ---- The run --------------------------------------------------------------------------------

class Handlers : public PelluxRun,
                 public ::testing::WithParamInterface<std::tuple<Server, HandlerCase>> {
 protected:
  void TearDown() override {
    server_.reset();
    if (!HasFailure()) fs::remove_all(remoteRoot());
    PelluxRun::TearDown();
  }

  /// The scripted server's directory, beside the working directory.
  fs::path remoteRoot() const { return directory().string() + "-remote"; }

  fs::path where(const Entry& entry) const {
    return (entry.side == Side::Local ? directory() : server_->root()) / entry.name;
  }

  void place(const Entry& entry) const {
    const fs::path at = where(entry);
    if (entry.is == Is::Directory) {
      fs::create_directories(at);
      return;
    }
    writeFile(at, entry.text);
    if (entry.modified) {
      const utimbuf times{*entry.modified, *entry.modified};
      ASSERT_EQ(::utime(at.c_str(), &times), 0) << at;
    }
  }

  /// A content for a failure report: whole binary contents would flood it.
  static std::string shown(const std::string& content) {
    return content.size() <= 200 ? "\"" + content + "\""
                                 : std::to_string(content.size()) + " bytes";
  }

  void expect(const Entry& entry) const {
    const fs::path at = where(entry);
    SCOPED_TRACE((entry.side == Side::Local ? "local " : "remote ") + entry.name);
    const std::string content = fs::is_regular_file(at) ? readFile(at) : "";
    switch (entry.is) {
      case Is::File:
        EXPECT_TRUE(fs::is_regular_file(at));
        EXPECT_TRUE(content == entry.text) << shown(content) << "\nexpected " << shown(entry.text);
        break;
      case Is::Directory:
        EXPECT_TRUE(fs::is_directory(at));
        break;
      case Is::Absent:
        EXPECT_FALSE(fs::exists(at));
        break;
      case Is::Containing:
        EXPECT_NE(content.find(entry.text), std::string::npos) << content;
        break;
      case Is::Lacking:
        EXPECT_TRUE(fs::is_regular_file(at));
        EXPECT_EQ(content.find(entry.text), std::string::npos) << content;
        break;
      case Is::StartingWith:
        EXPECT_TRUE(content.starts_with(entry.text)) << content;
        break;
      case Is::LinesInAnyOrder: {
        Lines got = splitLines(content);
        Lines expected = splitLines(entry.text);
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << content;
        break;
      }
    }
  }

  /// The console as the case expects it: the LIST count is what the listing file holds, plus
  /// the CR of each line that the ASCII transfer took off.
  std::string expectedConsole(const HandlerCase& row) const {
    std::string console =
        openingLines(server_->user(), server_->display(), true) + row.console + kLogout;
    const std::string token = "{listing}";
    if (const std::size_t at = console.find(token); at != std::string::npos) {
      const std::string listing = read(row.listingFile);
      const auto lines = std::count(listing.begin(), listing.end(), '\n');
      console.replace(at, token.size(), formatGrouped(listing.size() + lines));
    }
    return console;
  }

  std::unique_ptr<ServerUnderTest> server_;
};

TEST_P(Handlers, Run) {
  const auto& [kind, row] = GetParam();
  fs::create_directories(remoteRoot());
  server_ = std::make_unique<ServerUnderTest>(kind, row.passiveRefused, remoteRoot());
  ASSERT_TRUE(server_->running()) << server_->error();
  for (const Entry& entry : row.before) place(entry);

  std::vector<std::string> arguments{server_->url(), "/ilog:session.log"};
  arguments.insert(arguments.end(), row.commands.begin(), row.commands.end());
  const RunResult result = runPellux(arguments);

  EXPECT_EQ(result.exitCode, row.exitCode);
  EXPECT_EQ(maskRun(result.output, server_->port()), expectedConsole(row));
  EXPECT_EQ(maskRun(read("session.log"), server_->port()),
            logOpeningLines(server_->display()) + row.log + kLogClosing);
  EXPECT_EQ(server_->sessionCommands(), row.dialogue);
  for (const Entry& entry : row.after) expect(entry);
}

INSTANTIATE_TEST_SUITE_P(, Handlers,
                         ::testing::Combine(::testing::Values(Server::Scripted, Server::Vsftpd),
                                            ::testing::ValuesIn(allCases())),
                         [](const ::testing::TestParamInfo<Handlers::ParamType>& info) {
                           const Server kind = std::get<0>(info.param);
                           return std::string(kind == Server::Scripted ? "Scripted_" : "Vsftpd_") +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace pellux::test
