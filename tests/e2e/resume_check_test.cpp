// A resume only ever appends to a partial file that is a prefix of its source. The built
// program against the scripted server: partial files that match, that differ in the compared
// tail or only before it, remote copies of another version, a server that refuses REST or the
// check's RETR, and files the date check found out of date; every result compared by SHA-256.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "faults_e2e.h"

namespace pellux::test {
namespace {

// Both sizes exceed the 4096-byte overlap, so the check always has a full tail to compare and a
// resume still has 20,000 bytes to move.
constexpr std::size_t kSourceSize = 30000;
// Tied to literals elsewhere: 10000 - 4096 gives the REST 5904 below, and the resumed upload row
// expects REST 10000. Change them together.
constexpr std::size_t kPartialSize = 10000;
/// The overlap a resume compares: 4096 bytes before the offset.
const std::string kRestBeforeOffset = "REST 5904";

const std::string kType = "Setting binary transfer mode... Done\n";
const std::string kPassive = "Connecting data socket in passive mode... Done\n";
const std::string kRest = "Setting restart marker... Done\n";
const std::string kDate = "Getting last modification date & time... Done\n";
// A download prints this after the restart marker line, because the check reads from the
// download's own data connection. An upload prints it before its passive mode line, because the
// check has finished by then.
const std::string kDiffers = "Partial file differs from the source; transferring the whole file.\n";
const std::string kUnchecked = "Partial file cannot be checked; transferring the whole file.\n";
const std::string kDownloading = "Downloading binary file \"f.bin\" from server.\n";
const std::string kUploading = "Uploading binary file \"f.bin\" to server.\n";
// The option counts as command 1, so rows that use it number their transfer [2].
const std::string kChkdate =
    "[1] \"chkdate:yes\"\nSkipping of same date/time file transfers enabled.\n";

// The size is that of the server's file: the source for a download (30,000), the partial copy for
// an upload (10,000).
std::string sizeLine(std::size_t size) {
  return "Retrieving file size... Done (" + formatGrouped(size) + " bytes)\n";
}
// The asterisks must match what masked() leaves in place of the duration and the rate, which
// differ from run to run.
std::string complete(std::size_t bytes) {
  return "Transfer complete - " + formatGrouped(bytes) + " bytes in * seconds (* bytes/sec).\n";
}
// XOR with a nonzero value always changes the byte. The index must lie inside the string, and the
// caller's string stays as it was because the parameter is a copy.
std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
  return bytes;
}

const std::string kSource = randomBytes(kSourceSize, 41);
// Must stay below kSource: constants in one file are initialized from top to bottom.
const std::string kPrefix = kSource.substr(0, kPartialSize);

class ResumeCheck : public FaultRun {
 protected:
  /// Makes the local file older than any time the server reports.
  void ageLocalFile(const std::string& name) {
    // About ten years back. The file must already exist, since this overload of last_write_time
    // throws on failure.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 3650);
    std::filesystem::last_write_time(path(name), old);
  }
};

struct Case {
  std::string name;
  bool upload;
  // Placed on the server for an upload and in the local directory for a download.
  std::string partial;  // the target's partial file
  // Server behaviour beyond the defaults, for this row only (one server serves the table).
  std::function<void(ScriptedFtpServer&)> rules;
  // Adds /chkdate:yes ahead of the transfer; the row's console text must then hold both command
  // lines itself.
  bool chkdate;
  std::string console;  // after the opening, before the logout
  Lines dialogue;       // the session's commands, login and logout left out
  std::string result;   // what the target must hold afterwards
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"download, partial is a prefix: resumed, counted from the offset",
       false,
       kPrefix,
       nullptr,
       false,
       kType + sizeLine(kSourceSize) + kPassive + kDownloading + kRest +
           complete(kSourceSize - kPartialSize) + kDate,
       {"TYPE I", "SIZE f.bin", "PASV", kRestBeforeOffset, "RETR f.bin", "MDTM f.bin"},
       kSource},
      {"download, partial differs in its tail: the whole file",
       false,
       flipped(kPrefix, kPartialSize - 10),
       nullptr,
       false,
       kType + sizeLine(kSourceSize) + kPassive + kDownloading + kRest + kDiffers + kPassive +
           complete(kSourceSize) + kDate,
       {"TYPE I", "SIZE f.bin", "PASV", kRestBeforeOffset, "RETR f.bin", "PASV", "RETR f.bin",
        "MDTM f.bin"},
       kSource},
      // The check's limit: a difference before the compared tail is not seen.
      {"download, partial differs only before the compared tail: resumed all the same",
       false,
       flipped(kPrefix, 100),
       nullptr,
       false,
       kType + sizeLine(kSourceSize) + kPassive + kDownloading + kRest +
           complete(kSourceSize - kPartialSize) + kDate,
       {"TYPE I", "SIZE f.bin", "PASV", kRestBeforeOffset, "RETR f.bin", "MDTM f.bin"},
       flipped(kPrefix, 100) + kSource.substr(kPartialSize)},
      {"download, REST refused: the whole file",
       false,
       kPrefix,
       [](ScriptedFtpServer& server) {
         server.on("REST *").reply("502 No restarts.\r\n").times(1);
       },
       false,
       kType + sizeLine(kSourceSize) + kPassive + kDownloading +
           "Setting restart marker... Failed\n" + complete(kSourceSize) + kDate,
       {"TYPE I", "SIZE f.bin", "PASV", kRestBeforeOffset, "RETR f.bin", "MDTM f.bin"},
       kSource},
      {"download, the date check found the partial out of date: never resumed",
       false,
       kPrefix,
       [](ScriptedFtpServer& server) { server.setFileTime("f.bin", "20300101000000"); },
       true,
       kChkdate + "[2] \"get:f.bin\"\n" + kType + kDate + sizeLine(kSourceSize) + kPassive +
           kDownloading + complete(kSourceSize),
       {"TYPE I", "MDTM f.bin", "SIZE f.bin", "PASV", "RETR f.bin"},
       kSource},
      {"upload, remote copy is a prefix: resumed, counted from the offset",
       true,
       kPrefix,
       nullptr,
       false,
       kType + sizeLine(kPartialSize) + kPassive + kUploading + kRest +
           complete(kSourceSize - kPartialSize),
       {"TYPE I", "SIZE f.bin", "PASV", kRestBeforeOffset, "RETR f.bin", "PASV", "REST 10000",
        "STOR f.bin", "SIZE f.bin"},
       kSource},
      {"upload, remote copy is shorter and another version: the whole file",
       true,
       randomBytes(kPartialSize, 42),
       nullptr,
       false,
       kType + sizeLine(kPartialSize) + kDiffers + kPassive + kUploading + complete(kSourceSize),
       {"TYPE I", "SIZE f.bin", "PASV", kRestBeforeOffset, "RETR f.bin", "PASV", "STOR f.bin",
        "SIZE f.bin"},
       kSource},
      {"upload, the server refuses the check's RETR: the whole file",
       true,
       kPrefix,
       [](ScriptedFtpServer& server) {
         server.on("RETR f.bin").reply("550 Permission denied.\r\n").times(1);
       },
       false,
       kType + sizeLine(kPartialSize) + kUnchecked + kPassive + kUploading + complete(kSourceSize),
       {"TYPE I", "SIZE f.bin", "PASV", kRestBeforeOffset, "RETR f.bin", "REST 0", "PASV",
        "STOR f.bin", "SIZE f.bin"},
       kSource},
      {"upload, the date check found the remote copy out of date: never resumed",
       true,
       kPrefix,
       [](ScriptedFtpServer& server) { server.setFileTime("f.bin", "20010101000000"); },
       true,
       kChkdate + "[2] \"put:f.bin\"\n" + kType + kDate + sizeLine(kPartialSize) + kPassive +
           kUploading + complete(kSourceSize),
       {"TYPE I", "MDTM f.bin", "SIZE f.bin", "PASV", "STOR f.bin", "SIZE f.bin"},
       kSource},
  };
  return table;
}

// Each row rewrites both copies of f.bin, so no row depends on what the one before left. The
// checks are EXPECTs, so one failing row doesn't hide the others.
TEST_F(ResumeCheck, AResumeAppendsOnlyToAPrefixOfTheSource) {
  for (const Case& row : cases()) {
    SCOPED_TRACE(row.name);
    if (row.upload) {
      server.setFile("f.bin", row.partial);
      writeFile(path("f.bin"), kSource);
    } else {
      server.setFile("f.bin", kSource);
      writeFile(path("f.bin"), row.partial);
      // Makes the server's 2030 copy newer in the date-check row. An upload needs no ageing: its
      // local file has just been written and is newer than the 2001 remote copy.
      ageLocalFile("f.bin");
    }
    // Runs after setFile, so a row's setFileTime applies to a file that exists. A row without
    // rules holds an empty function, and calling that would throw.
    if (row.rules) row.rules(server);
    std::vector<std::string> arguments{url()};
    // Has to come before the transfer, which the expected output shows as the second command.
    if (row.chkdate) arguments.push_back("/chkdate:yes");
    arguments.push_back(row.upload ? "/put:f.bin" : "/get:f.bin");
    const RunResult result = runPellux(arguments);
    EXPECT_EQ(result.exitCode, 0);
    const std::string first =
        row.chkdate ? "" : std::string("[1] \"") + (row.upload ? "put" : "get") + ":f.bin\"\n";
    EXPECT_EQ(masked(result), kOpening + first + row.console + kLogout);
    EXPECT_EQ(lastSession(), row.dialogue);
    // A file missing on the server becomes an empty string, which fails the hash comparison below
    // instead of throwing.
    const std::string target =
        row.upload ? server.file("f.bin").value_or("") : readFile(path("f.bin"));
    // Comparing hashes keeps a failure message short; the files are 30,000 bytes of binary data.
    EXPECT_EQ(sha256(target), sha256(row.result));
  }
}

TEST_F(ResumeCheck, AWholeFileInsteadOfAResumeIsAPlainLineInTheLog) {
  server.setFile("f.bin", kSource);
  // Changes byte 9999, the last one of the compared range 5904 to 9999.
  writeFile(path("f.bin"), flipped(kPrefix, kPartialSize - 1));
  const RunResult result = runPellux({url(), "/ilog:session.log", "/get:f.bin"});
  EXPECT_EQ(result.exitCode, 0);
  // The fallback is logged under the command, followed by the usual success text, so it doesn't
  // count as an error.
  EXPECT_EQ(maskedLog(),
            kLogOpening + logCommand("get:f.bin", kDiffers + kSuccessful) + kLogClosing);
  EXPECT_EQ(sha256(readFile(path("f.bin"))), sha256(kSource));
}

}  // namespace
}  // namespace pellux::test
