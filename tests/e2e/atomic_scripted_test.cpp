// atomic:yes against the scripted server: the temporary and the renames of a put, RNTO refused
// over an existing target and outright, a cut get and a cut put resumed from their
// temporaries, the real names watched while the bytes move, and names too long for a
// temporary.
#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "faults_e2e.h"
#include "scripted_run.h"

namespace pellux::test {
namespace {

// The download is 200000 bytes and the upload 100003 (half plus 3), so the cuts used below, at
// 120000 and 60000 bytes, both fall inside their files.
constexpr std::size_t kSize = 200000;
// A temporary's name is a dot, the real name and ".pellux-part": 13 characters more than the real
// name.
const std::string kDownloadTemporary = ".data.bin.pellux-part";
const std::string kUploadTemporary = ".up.bin.pellux-part";

bool contains(const Lines& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

/// Watches a name while a run goes on: it may be missing, hold its old bytes or the whole new
/// ones, never anything else. Also notes whether the temporary was seen, so that a watch that
/// never overlapped the transfer shows.
class Watcher {
 public:
  using Look = std::function<std::optional<std::string>(const std::string&)>;
  // The thread starts looking inside the constructor, so a watcher is created before the run it is
  // to observe.
  Watcher(Look look, std::string real, std::string temporary, std::vector<std::string> allowed)
      : look_(std::move(look)),
        real_(std::move(real)),
        temporary_(std::move(temporary)),
        allowed_(std::move(allowed)),
        thread_([this] { watch(); }) {}
  // Joins even when a test returns early on a failed ASSERT; destroying a thread that is still
  // joinable would end the program. A second stop() after an explicit one finds nothing to join.
  ~Watcher() { stop(); }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  bool sawPartial() const { return sawPartial_; }
  bool sawTemporary() const { return sawTemporary_; }

 private:
  void watch() {
    while (running_) {
      const std::optional<std::string> bytes = look_(real_);
      // A missing name passes. Bytes that are there must equal one allowed content in full, so a
      // file holding only the first 8192 bytes of the new data counts as partial.
      if (bytes && std::find(allowed_.begin(), allowed_.end(), *bytes) == allowed_.end()) {
        sawPartial_ = true;
      }
      // Lets a test prove that the watch overlapped the transfer; without it, sawPartial() staying
      // false could just mean that nobody looked in time.
      if (look_(temporary_)) sawTemporary_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  Look look_;
  std::string real_, temporary_;
  std::vector<std::string> allowed_;
  std::atomic<bool> running_{true};
  std::atomic<bool> sawPartial_{false};
  std::atomic<bool> sawTemporary_{false};
  // Declared last because members are initialised in this order: watch() starts at once and reads
  // the names, the allowed contents and the flags above.
  std::thread thread_;
};

// Gives each test a server that holds data.bin and a local directory that holds up.bin. Tests that
// need an old target, a stale temporary or a scripted fault add it before their run.
class AtomicRun : public ScriptedRun {
 protected:
  void SetUp() override {
    ScriptedRun::SetUp();
    server.setFile("data.bin", data_);
    write("up.bin", upload_);
  }
  RunResult run(std::vector<std::string> batch) {
    // Goes in front of the test's own switches, so every run made this way has the same address
    // and writes the session.log that several tests read back.
    batch.insert(batch.begin(), {url(), "/cdelay:0", "/ilog:session.log"});
    return runPellux(batch);
  }
  std::optional<std::string> local(const std::string& name) const {
    if (!fs::exists(path(name))) return std::nullopt;
    return read(name);
  }
  // The braces build the Watcher directly in the caller's variable. It cannot be copied or moved,
  // and its thread holds a pointer to it, so it must stay where it was built. The lambda also uses
  // the fixture, which has to outlive the watch.
  Watcher watchLocal(std::vector<std::string> allowed) const {
    return {[this](const std::string& name) { return local(name); }, "data.bin", kDownloadTemporary,
            std::move(allowed)};
  }
  // Looks into the server's own store instead of the local directory, from the watcher's thread
  // and while the run goes on.
  Watcher watchServer(std::vector<std::string> allowed) {
    return {[this](const std::string& name) { return server.file(name); }, "up.bin",
            kUploadTemporary, std::move(allowed)};
  }
  /// The commands that name the upload's files.
  Lines renames() const {
    Lines lines;
    for (const std::string& line : lastSession()) {
      // rfind with position 0 can match only at the start of the line, so each of these tests is a
      // "starts with". The lines keep their order, which lets a test compare the whole dialogue at
      // once.
      if (line.rfind("STOR", 0) == 0 || line.rfind("RNFR", 0) == 0 || line.rfind("RNTO", 0) == 0 ||
          line.rfind("DELE", 0) == 0 || line.rfind("SIZE", 0) == 0 || line.rfind("REST", 0) == 0) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  // Two seeds give unrelated contents, so a download and an upload that were mixed up would not
  // hash alike.
  const std::string data_ = randomBytes(kSize, 31);
  const std::string upload_ = randomBytes(kSize / 2 + 3, 32);
};

TEST_F(AtomicRun, PutStoresUnderTheTemporaryAndRenamesItOntoTheName) {
  const RunResult result = run({"/atomic:y", "/put:up.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // Two SIZE queries come before the STOR here, for the real name and for the temporary. The
  // rename rows below run with /restart:n and their dialogues begin at the STOR.
  EXPECT_EQ(renames(),
            (Lines{"SIZE up.bin", "SIZE " + kUploadTemporary, "STOR " + kUploadTemporary,
                   "SIZE " + kUploadTemporary, "RNFR " + kUploadTemporary, "RNTO up.bin"}));
  EXPECT_EQ(sha256(server.file("up.bin").value_or("")), sha256(upload_));
  EXPECT_FALSE(server.file(kUploadTemporary));
  // The console speaks of the real name.
  EXPECT_NE(result.output.find("Uploading binary file \"up.bin\" to server."), std::string::npos);
  EXPECT_EQ(result.output.find(kUploadTemporary), std::string::npos) << result.output;
}

// One case of a refused rename: how the server is prepared, and the dialogue, exit code, message
// and files expected afterwards.
struct RenameRow {
  std::string name;
  bool targetExists;
  int refusals;  ///< how many RNTO up.bin are refused
  int exitCode;
  Lines dialogue;
  std::optional<std::string> line;  ///< the console's failure line
  bool targetKept;                  ///< up.bin holds the upload at the end
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of the bytes of the struct.
void PrintTo(const RenameRow& row, std::ostream* out) { *out << row.name; }

const std::string kStore = "STOR " + kUploadTemporary;
const std::string kStoredSize = "SIZE " + kUploadTemporary;
const std::string kRnfr = "RNFR " + kUploadTemporary;

// Each row turns on what SIZE up.bin finds after the first refused RNTO. With a target there, it
// is deleted and the pair RNFR, RNTO is sent again: one refusal lets the second try through (exit
// 0), two refusals leave neither the old target nor the new name (exit 4). With no target there is
// nothing to delete, so the run stops after the SIZE. In both failures the upload survives in the
// temporary.
const std::vector<RenameRow> kRenameRows = {
    {"OverAnExistingTargetDeletesItThenRenames",
     true,
     1,
     0,
     {kStore, kStoredSize, kRnfr, "RNTO up.bin", "SIZE up.bin", "DELE up.bin", kRnfr,
      "RNTO up.bin"},
     std::nullopt,
     true},
    {"OutrightWithNoTargetFailsAndSaysWhereTheDataAre",
     false,
     1,
     4,
     {kStore, kStoredSize, kRnfr, "RNTO up.bin", "SIZE up.bin"},
     "Renaming \"" + kUploadTemporary + "\" to \"up.bin\" failed; the uploaded data are in \"" +
         kUploadTemporary + "\".",
     false},
    {"AgainAfterTheDeleteSaysTheTargetIsGone",
     true,
     2,
     4,
     {kStore, kStoredSize, kRnfr, "RNTO up.bin", "SIZE up.bin", "DELE up.bin", kRnfr,
      "RNTO up.bin"},
     "The old \"up.bin\" was deleted, but renaming \"" + kUploadTemporary +
         "\" onto it failed: the target is gone; the uploaded data are in \"" + kUploadTemporary +
         "\".",
     false},
};

class AtomicRenameRun : public AtomicRun, public ::testing::WithParamInterface<RenameRow> {};

TEST_P(AtomicRenameRun, RefusedRename) {
  const RenameRow& row = GetParam();
  // Only the first row.refusals renames get the 553; a later RNTO is handled by the server as
  // usual. With 1 refusal and an existing target, the second RNTO succeeds.
  server.on("RNTO up.bin").reply("553 Could not rename.\r\n").times(row.refusals);
  if (row.targetExists) server.setFile("up.bin", "old target");
  const RunResult result = run({"/strict", "/restart:n", "/atomic:y", "/put:up.bin"});
  EXPECT_EQ(result.exitCode, row.exitCode) << result.output;
  EXPECT_EQ(renames(), row.dialogue);
  // A row with a failure line is one where the rename never went through, so the whole upload must
  // still be under the temporary name. Without one, the temporary must have been renamed away.
  if (row.line) {
    EXPECT_TRUE(contains(splitLines(result.output), *row.line)) << result.output;
    EXPECT_TRUE(contains(splitLines(read("session.log")), *row.line)) << read("session.log");
    EXPECT_EQ(sha256(server.file(kUploadTemporary).value_or("")), sha256(upload_));
  } else {
    EXPECT_FALSE(server.file(kUploadTemporary));
  }
  // Checks absence too: in the third row the old target existed at the start and must be gone at
  // the end.
  EXPECT_EQ(server.file("up.bin").has_value(), row.targetKept);
  if (row.targetKept) {
    EXPECT_EQ(sha256(server.file("up.bin").value_or("")), sha256(upload_));
  }
}

// The row names become part of the test names, so they may hold only letters, digits and
// underscores and must differ from one another.
INSTANTIATE_TEST_SUITE_P(Rnto, AtomicRenameRun, ::testing::ValuesIn(kRenameRows),
                         [](const auto& info) { return info.param.name; });

TEST_F(AtomicRun, GetReplacesTheOldFileOnlyWhenComplete) {
  write("data.bin", "old local file");
  // Slow enough for the watcher to look many times while the bytes arrive.
  server.on("RETR data.bin").sendDataSlowly(data_, 8192, std::chrono::milliseconds(5));
  // At 8192 bytes a piece, 200000 bytes take 25 pieces with 5 ms between them, while the watcher
  // pauses 2 ms between looks.
  Watcher watcher = watchLocal({"old local file", data_});
  const RunResult result = run({"/atomic:y", "/get:data.bin"});
  // Joins the thread before its flags are read, so no look is still under way when they are
  // judged.
  watcher.stop();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_FALSE(watcher.sawPartial());
  EXPECT_TRUE(watcher.sawTemporary());
  EXPECT_EQ(sha256(read("data.bin")), sha256(data_));
  EXPECT_FALSE(fs::exists(path(kDownloadTemporary)));
  EXPECT_NE(result.output.find("Downloading binary file \"data.bin\" from server."),
            std::string::npos);
  EXPECT_EQ(result.output.find(kDownloadTemporary), std::string::npos) << result.output;
}

TEST_F(AtomicRun, CutGetKeepsTheOldFileAndIsResumedFromItsTemporary) {
  write("data.bin", "old local file");
  constexpr std::size_t kCut = 120000;
  // The cut applies to the first RETR only; the second run's RETR is served from the file set in
  // SetUp.
  server.on("RETR data.bin")
      .sendDataSlowly(data_, 8192, std::chrono::milliseconds(5))
      .cutDataAfter(kCut)
      .times(1);
  // Watches across both runs, so the old file must also stay whole between the cut and the resumed
  // transfer.
  Watcher watcher = watchLocal({"old local file", data_});
  const RunResult first = run({"/atomic:y", "/get:data.bin"});
  EXPECT_EQ(read("data.bin"), "old local file");
  // The temporary holds exactly the first 120000 bytes, neither padded nor mixed with the old
  // file.
  EXPECT_EQ(sha256(read(kDownloadTemporary)), sha256(data_.substr(0, kCut)));
  const std::string kept = "Data transferred so far are kept in \"" + kDownloadTemporary + "\".";
  EXPECT_TRUE(contains(splitLines(first.output), kept)) << first.output;
  EXPECT_TRUE(contains(splitLines(read("session.log")), kept));

  const RunResult second = run({"/atomic:y", "/get:data.bin"});
  watcher.stop();
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_TRUE(contains(lastSession(), restBefore(kCut)));
  EXPECT_FALSE(watcher.sawPartial());
  EXPECT_EQ(sha256(read("data.bin")), sha256(data_));
  EXPECT_FALSE(fs::exists(path(kDownloadTemporary)));
}

// The stale temporary holds bytes that are not a prefix of the data. Resuming from it would send a
// REST and leave "stale partial" at the head of the file, so both the dialogue and the hash would
// show it.
TEST_F(AtomicRun, WithRestartOffATemporaryIsReplacedFromTheFirstByte) {
  write(kDownloadTemporary, "stale partial");
  const RunResult result = run({"/restart:n", "/atomic:y", "/get:data.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  for (const std::string& line : lastSession()) EXPECT_NE(line.rfind("REST", 0), 0u) << line;
  EXPECT_EQ(sha256(read("data.bin")), sha256(data_));
  EXPECT_FALSE(fs::exists(path(kDownloadTemporary)));
}

TEST_F(AtomicRun, CutPutLeavesOnlyItsTemporaryAndIsResumedFromIt) {
  server.setFile("up.bin", "old target");
  constexpr std::size_t kCut = 60000;
  // Scripted for the temporary's name, since that is the name the STOR carries, and once only, so
  // that the second run can finish.
  server.on("STOR " + kUploadTemporary).receiveData().stopAfterDataBytes(kCut).times(1);
  Watcher watcher = watchServer({"old target", upload_});
  const RunResult first = run({"/atomic:y", "/put:up.bin"});
  EXPECT_EQ(server.file("up.bin"), std::optional<std::string>("old target"));
  const std::optional<std::string> partial = server.file(kUploadTemporary);
  // Stops the test here, because the pointer-like value is dereferenced in the checks that follow.
  ASSERT_TRUE(partial);
  // The length is taken from what the server kept instead of being assumed to be 60000; whatever
  // it is, the bytes must be a prefix of the upload.
  EXPECT_EQ(sha256(*partial), sha256(upload_.substr(0, partial->size())));
  const std::string kept = "Data transferred so far are kept in \"" + kUploadTemporary + "\".";
  EXPECT_TRUE(contains(splitLines(first.output), kept)) << first.output;

  const RunResult second = run({"/atomic:y", "/put:up.bin"});
  watcher.stop();
  EXPECT_EQ(second.exitCode, 0) << second.output;
  // The resumed put must continue at the exact length of the server's temporary, so no byte is
  // missing or sent twice.
  EXPECT_TRUE(contains(lastSession(), "REST " + std::to_string(partial->size())))
      << ::testing::PrintToString(lastSession());
  EXPECT_FALSE(watcher.sawPartial());
  EXPECT_EQ(sha256(server.file("up.bin").value_or("")), sha256(upload_));
  EXPECT_FALSE(server.file(kUploadTemporary));
}

// Both targets already have the right size under their real names and no temporary exists.
// Comparing the temporaries' names would find nothing and transfer both files again.
TEST_F(AtomicRun, UpdateComparesTheRealNames) {
  server.setFile("up.bin", upload_);
  write("data.bin", data_);
  const RunResult result = run({"/update:y", "/atomic:y", "/get:data.bin", "/put:up.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(contains(splitLines(result.output), "Skipping same-sized file: \"data.bin\""));
  EXPECT_TRUE(contains(splitLines(result.output), "Skipping same-sized file: \"up.bin\""));
  for (const std::string& line : lastSession()) {
    EXPECT_NE(line.rfind("RETR", 0), 0u);
    EXPECT_NE(line.rfind("STOR", 0), 0u);
  }
}

TEST_F(AtomicRun, ListsAreAtomicEntryByEntry) {
  // A plain line uses one name on both sides, and "up.bin=copy.bin" stores up.bin as copy.bin. One
  // source thus goes to two targets, and each target has a temporary named after itself.
  write("up.txt", "up.bin\nup.bin=copy.bin\n");
  write("down.txt", "data.bin\ndata.bin=second.bin\n");
  // Pipelined, the next entry's queries must not come between a store and its renames.
  for (const std::string pipeline : {"/pipeline:n", "/pipeline:y"}) {
    SCOPED_TRACE(pipeline);
    const RunResult result =
        run({"/strict", pipeline, "/atomic:y", "/put:@up.txt", "/get:@down.txt"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const Lines session = lastSession();
    for (const std::string& name : {std::string("up.bin"), std::string("copy.bin")}) {
      const std::string temporary = "." + name + ".pellux-part";
      EXPECT_TRUE(contains(session, "STOR " + temporary)) << name;
      EXPECT_TRUE(contains(session, "RNTO " + name)) << name;
      EXPECT_EQ(sha256(server.file(name).value_or("")), sha256(upload_)) << name;
      EXPECT_FALSE(server.file(temporary)) << name;
    }
    for (const std::string& name : {std::string("data.bin"), std::string("second.bin")}) {
      EXPECT_EQ(sha256(read(name)), sha256(data_)) << name;
      EXPECT_FALSE(fs::exists(path("." + name + ".pellux-part"))) << name;
    }
  }
}

// Both targets start with the 5 bytes "head ". A store under a temporary and a rename would lose
// them, so the expected contents are "head " followed by the whole source.
TEST_F(AtomicRun, AppendsAreNeverAtomic) {
  server.setFile("up.bin", "head ");
  write("data.bin", "head ");
  const RunResult result = run({"/atomic:y", "/appput:up.bin", "/appget:data.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(contains(lastSession(), "APPE up.bin"));
  // "RN" covers both RNFR and RNTO.
  for (const std::string& line : lastSession()) EXPECT_NE(line.rfind("RN", 0), 0u) << line;
  EXPECT_EQ(sha256(server.file("up.bin").value_or("")), sha256("head " + upload_));
  EXPECT_EQ(sha256(read("data.bin")), sha256("head " + data_));
}

TEST_F(AtomicRun, ANameWhoseTemporaryIsTooLongFailsBeforeAnythingIsSent) {
  // 250 characters fit a file name; with the temporary's 13 more they do not.
  const std::string name(250, 'n');
  write(name, "x");
  const RunResult result = run({"/strict", "/atomic:y", "/put:" + name});
  EXPECT_EQ(result.exitCode, 4) << result.output;
  const std::string reason =
      "Command not sent: the temporary name is longer than its command line or a file name "
      "allows.";
  EXPECT_TRUE(contains(splitLines(result.output), reason)) << result.output;
  EXPECT_TRUE(contains(splitLines(read("session.log")), reason));
  // Not even a SIZE goes out: the length is checked before the first command that would name the
  // file.
  EXPECT_EQ(lastSession(), Lines{});
  // Without the switch the name itself goes.
  const RunResult plain = run({"/strict", "/put:" + name});
  EXPECT_EQ(plain.exitCode, 0) << plain.output;
}

TEST_F(AtomicRun, TheEnvironmentTurnsItOnAndTheFailureFileStatesIt) {
  // Calls runPellux directly because run() takes no environment. The batch has no /atomic switch,
  // so the "atomic:yes" expected in the failure file can come only from the variable.
  const RunResult result = runPellux(
      {url(), "/cdelay:0", "/cmdfail:resume.cmd", "/!get:missing.bin"}, {{"PELLUX_ATOMIC", ""}});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(contains(splitLines(read("resume.cmd")), "atomic:yes")) << read("resume.cmd");
  EXPECT_TRUE(contains(lastSession(), "RETR missing.bin"));
  // The server has no missing.bin, so the RETR fails before any data; an empty temporary must not
  // be left behind.
  EXPECT_FALSE(fs::exists(path(".missing.bin.pellux-part")));
  // Off, the failure file has no line for it.
  runPellux({url(), "/cdelay:0", "/cmdfail:plain.cmd", "/!get:missing.bin"});
  EXPECT_EQ(read("plain.cmd").find("atomic"), std::string::npos) << read("plain.cmd");
}

TEST_F(AtomicRun, VerifiedBeforeTheRenameAndKeptInTheTemporaryOnAMismatch) {
  // Builds a HASH reply such as "213 SHA-256 0-100003 <hash> <name>". The bytes hashed and the
  // size stated are separate arguments, so a reply can give the right size with a wrong hash.
  const auto hashReply = [](const std::string& bytes, std::size_t size, const std::string& name) {
    return "213 SHA-256 0-" + std::to_string(size) + " " + sha256(bytes) + " " + name + "\r\n";
  };
  server.on("FEAT").reply("211-Features:\r\n HASH SHA-256*;\r\n SIZE\r\n211 End\r\n");
  // The upload is hashed under its temporary name, because it is checked before the rename; the
  // download is hashed under the real name, which is what the server's file is called.
  server.on("HASH " + kUploadTemporary).reply(hashReply(upload_, upload_.size(), kUploadTemporary));
  // The download's hash is a lie: the file stays in its temporary, the old one in place.
  server.on("HASH data.bin").reply(hashReply("other", data_.size(), "data.bin"));
  write("data.bin", "old local file");
  const RunResult result =
      run({"/strict", "/verify:y", "/atomic:y", "/put:up.bin", "/get:data.bin"});
  EXPECT_EQ(result.exitCode, 4) << result.output;
  const Lines session = lastSession();
  // Gives the position of a line in the session, or the session's size when the line is missing.
  const auto at = [&](const std::string& line) {
    return std::find(session.begin(), session.end(), line) - session.begin();
  };
  // A missing HASH fails this check, since its position would be the session's size. A missing
  // RNFR alone would not, so the next check makes sure that the rename took place.
  EXPECT_LT(at("HASH " + kUploadTemporary), at("RNFR " + kUploadTemporary));
  EXPECT_LT(at("RNTO up.bin"), static_cast<long>(session.size()));
  EXPECT_EQ(sha256(server.file("up.bin").value_or("")), sha256(upload_));
  EXPECT_EQ(sha256(read("data.bin")), sha256("old local file"));
  // The download itself is complete and correct; only the server's stated hash differs, and that
  // alone keeps it from taking the real name.
  EXPECT_EQ(sha256(read(kDownloadTemporary)), sha256(data_));
  const Lines output = splitLines(result.output);
  EXPECT_TRUE(contains(output, "Verified: SHA-256 of the server's copy matches.")) << result.output;
  EXPECT_TRUE(
      contains(output, "Data transferred so far are kept in \"" + kDownloadTemporary + "\"."))
      << result.output;
}

}  // namespace
}  // namespace pellux::test
