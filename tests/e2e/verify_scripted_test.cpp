// verify:yes against the scripted server: each hash route, a server that lies, hash replies
// that refuse, cannot be read, cover part of the file or never come, a server that offers no
// hash, a resumed download, and the switch off (the dialogue of today).
#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "faults_e2e.h"
#include "scripted_run.h"

namespace pellux::test {
namespace {

constexpr std::size_t kSize = 100000;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);
  return text;
}

bool hasLine(const std::string& output, const std::string& wanted) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line == wanted) return true;
  }
  return false;
}

class VerifyRun : public ScriptedRun {
 protected:
  void SetUp() override {
    ScriptedRun::SetUp();
    server.setFile("data.bin", data_);
    write("up.bin", upload_);
  }
  RunResult run(std::vector<std::string> batch) {
    batch.insert(batch.begin(), {url(), "/cdelay:0", "/ilog:session.log", "/report:report.json"});
    return runPellux(batch);
  }
  nlohmann::json command(std::size_t index) const {
    return nlohmann::json::parse(read("report.json"), nullptr, false)["commands"][index];
  }
  /// 213 HASH reply for `bytes`, hashed as a file of `size` bytes from 0 to `end`.
  static std::string hashReply(const std::string& bytes, std::uint64_t end,
                               const std::string& name) {
    return "213-Computing SHA-256 digest\r\n213 SHA-256 0-" + std::to_string(end) + " " +
           sha256(bytes) + " " + name + "\r\n";
  }
  void offerHash(const std::string& list = " HASH CRC32;MD5;SHA-1;SHA-256*;") {
    server.on("FEAT").reply("211-Features:\r\n MDTM\r\n" + list + "\r\n SIZE\r\n211 End\r\n");
  }
  std::vector<std::string> hashDialogue() const {
    std::vector<std::string> lines;
    for (const std::string& line : lastSession()) {
      if (line == "FEAT" || line.rfind("HASH", 0) == 0 || line.rfind("OPTS", 0) == 0 ||
          line.rfind("XSHA", 0) == 0 || line.rfind("RETR", 0) == 0 || line.rfind("STOR", 0) == 0 ||
          line.rfind("REST", 0) == 0) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  const std::string data_ = randomBytes(kSize, 21);
  const std::string upload_ = randomBytes(kSize / 2 + 7, 22);
  const std::string mismatchLine_ = "Hash mismatch: SHA-256 of \"data.bin\" is " + sha256(data_) +
                                    " here, " + sha256("other") + " on the server.";
};

TEST_F(VerifyRun, EachRouteVerifiesADownloadAndAnUpload) {
  struct Row {
    std::string name;
    std::string feature;
    std::string downloadRule, downloadReply, uploadRule, uploadReply;
    std::vector<std::string> hashLines;
  };
  const std::vector<Row> table = {
      {"HASH, its current algorithm",
       " HASH CRC32;MD5;SHA-1;SHA-256*;",
       "HASH data.bin",
       hashReply(data_, kSize, "data.bin"),
       "HASH up.bin",
       hashReply(upload_, upload_.size() - 1, "up.bin"),
       {"FEAT", "RETR data.bin", "HASH data.bin", "STOR up.bin", "HASH up.bin"}},
      {"HASH, chosen with OPTS HASH",
       " HASH CRC32;MD5;SHA-1*;SHA-256;",
       "HASH data.bin",
       hashReply(data_, kSize, "data.bin"),
       "HASH up.bin",
       hashReply(upload_, upload_.size(), "up.bin"),
       {"FEAT", "RETR data.bin", "OPTS HASH SHA-256", "HASH data.bin", "STOR up.bin",
        "HASH up.bin"}},
      {"XSHA256 listed in FEAT",
       " XCRC\r\n XSHA256",
       "XSHA256 data.bin",
       "250-Computing\r\n250 " + upper(sha256(data_)) + "\r\n",
       "XSHA256 up.bin",
       "213 " + sha256(upload_) + "\r\n",
       {"FEAT", "RETR data.bin", "XSHA256 data.bin", "STOR up.bin", "XSHA256 up.bin"}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    offerHash(row.feature);
    server.on(row.downloadRule).reply(row.downloadReply);
    server.on(row.uploadRule).reply(row.uploadReply);
    server.on("OPTS HASH SHA-256").reply("200 SHA-256\r\n");
    const RunResult result = run({"/strict", "/verify:y", "/get:data.bin", "/put:up.bin"});
    EXPECT_EQ(result.exitCode, 0);
    const std::string verified = "Verified: SHA-256 of the server's copy matches.";
    EXPECT_TRUE(hasLine(result.output, verified)) << result.output;
    EXPECT_EQ(occurrences(result.output, verified), 2);
    EXPECT_TRUE(hasLine(maskedLog(), verified));
    EXPECT_EQ(hashDialogue(), row.hashLines);
    EXPECT_EQ(command(1)["verification"], "SHA-256");
    EXPECT_EQ(command(2)["verification"], "SHA-256");
    EXPECT_FALSE(command(0).contains("verification"));
    EXPECT_EQ(sha256(read("data.bin")), sha256(data_));
    EXPECT_EQ(sha256(server.file("up.bin").value_or("")), sha256(upload_));
  }
}

TEST_F(VerifyRun, WhatTheHashReplySaysDecidesTheTransfer) {
  struct Row {
    std::string name;
    std::string batch;  ///< the transfer
    std::string rule, reply;
    int exitCode;
    std::vector<std::string> lines;
    std::string verification;
    int cause;
  };
  const std::string lie = hashReply("other", kSize, "data.bin");
  const std::string notVerified = "Not verified: ";
  const std::vector<Row> table = {
      {"a server that lies about a download",
       "/get:data.bin",
       "HASH data.bin",
       lie,
       4,
       {mismatchLine_, "The downloaded file \"data.bin\" does not match the server's copy."},
       "none",
       22},
      {"a server that lies about an upload",
       "/put:up.bin",
       "HASH up.bin",
       hashReply("other", upload_.size(), "up.bin"),
       4,
       {"Hash mismatch: SHA-256 of \"up.bin\" is " + sha256(upload_) + " here, " + sha256("other") +
            " on the server.",
        "The server's copy \"up.bin\" does not match the local file."},
       "none",
       22},
      {"a refused hash",
       "/get:data.bin",
       "HASH data.bin",
       "550 data.bin: Permission denied\r\n",
       0,
       {notVerified + "the server refused to hash the file (reply 550)."},
       "none",
       0},
      {"a hex of the wrong length",
       "/get:data.bin",
       "HASH data.bin",
       "213 SHA-256 0-100000 " + sha256(data_).substr(1) + " data.bin\r\n",
       0,
       {notVerified + "the server's hash reply could not be read."},
       "none",
       0},
      {"a hash of the first bytes only",
       "/get:data.bin",
       "HASH data.bin",
       hashReply(data_, 10, "data.bin"),
       0,
       {notVerified + "the server hashed only part of the file."},
       "none",
       0},
      {"another algorithm than asked for",
       "/get:data.bin",
       "HASH data.bin",
       "213 MD5 0-100000 00000000000000000000000000000000 data.bin\r\n",
       0,
       {notVerified + "the server hashed with another algorithm than the one asked for."},
       "none",
       0},
      {"an over-long reply",
       "/get:data.bin",
       "HASH data.bin",
       "213 SHA-256 0-100000 " + sha256(data_) + " " + std::string(300000, 'n') + "\r\n",
       0,
       {notVerified + "the server's hash reply could not be read."},
       "none",
       0},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    offerHash();
    server.on(row.rule).reply(row.reply);
    write("data.bin", "");
    write("session.log", "");
    const RunResult result = run({"/strict", "/verify:y", row.batch});
    EXPECT_EQ(result.exitCode, row.exitCode);
    for (const std::string& line : row.lines) {
      EXPECT_TRUE(hasLine(result.output, line)) << line << "\n" << result.output;
      EXPECT_TRUE(hasLine(maskedLog(), line)) << line;
    }
    EXPECT_EQ(occurrences(maskedLog(),
                          "Execution failed: hash mismatch (the data moved differ "
                          "from the server's copy)"),
              row.cause == 22 ? 1 : 0);
    EXPECT_EQ(command(1)["verification"], row.verification);
    EXPECT_EQ(command(1)["cause"], row.cause);
    // The bytes stay where they landed.
    EXPECT_EQ(sha256(read("data.bin")), sha256(row.batch == "/get:data.bin" ? data_ : ""));
  }
}

TEST_F(VerifyRun, AHashThatNeverComesFailsTheTransferAsATimeOut) {
  offerHash();
  server.on("HASH data.bin").silent();
  const RunResult result = run({"/strict", "/dtimeout:2", "/verify:y", "/get:data.bin"});
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_TRUE(hasLine(result.output, "Timed out waiting for the file's hash.")) << result.output;
  EXPECT_EQ(command(1)["verification"], "none");
  EXPECT_EQ(command(1)["cause"], 7);
}

TEST_F(VerifyRun, AfterAHashThatNeverCameTheNextCommandHasANewConnection) {
  // A late reply to the hash would be read as the next command's: without /retry too, the
  // session logs in again and goes back to its directory first.
  offerHash();
  server.setDirectory("sub");
  server.setFile("sub/data.bin", data_);
  server.setFile("sub/next.bin", upload_);
  server.on("HASH data.bin").silent();
  server.on("HASH next.bin").reply(hashReply(upload_, upload_.size(), "next.bin"));
  const RunResult result =
      runPellux({server.url("u", "p", "sub"), "/cdelay:0", "/report:report.json", "/strict",
                 "/dtimeout:2", "/verify:y", "/get:data.bin", "/get:next.bin"});
  EXPECT_EQ(result.exitCode, 4) << result.output;
  const std::string out = masked(result);
  EXPECT_NE(out.find("Timed out waiting for the file's hash.\n"
                     "[3] \"get:next.bin\"\n"
                     "Connecting to host 127.0.0.1 on port PORT... Done\n"
                     "Logging in as u... Done\n"
                     "Changing to remote directory \"/sub\"... Done\n"
                     "Setting binary transfer mode... Done\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(hasLine(out, "Verified: SHA-256 of the server's copy matches.")) << out;
  EXPECT_EQ(command(1)["cause"], 7);
  EXPECT_EQ(command(2)["verification"], "SHA-256");
  EXPECT_EQ(command(2)["outcome"], "succeeded") << command(2);
  EXPECT_EQ(sha256(read("next.bin")), sha256(upload_));
  // The first connection ends with the unanswered hash; the second starts where it was.
  const Lines all = dialogue();
  const auto second =
      std::find(std::next(std::find(all.begin(), all.end(), "USER u")), all.end(), "USER u");
  ASSERT_NE(second, all.end()) << "no second login";
  EXPECT_EQ(*std::prev(second), "HASH data.bin");
  EXPECT_EQ(lastSession(), (Lines{"CWD /sub", "TYPE I", "SIZE next.bin", "PASV", "RETR next.bin",
                                  "MDTM next.bin", "HASH next.bin"}));
}

TEST_F(VerifyRun, AMismatchIsRetriedFromTheFirstByte) {
  offerHash();
  server.on("HASH data.bin").reply(hashReply(data_, kSize, "data.bin"));
  server.on("HASH data.bin").reply(hashReply("other", kSize, "data.bin")).times(1);
  const RunResult result = run({"/strict", "/retry:1,1", "/verify:y", "/get:data.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(hasLine(result.output, mismatchLine_)) << result.output;
  EXPECT_TRUE(hasLine(result.output, "Verified: SHA-256 of the server's copy matches."));
  EXPECT_EQ(occurrences(result.output, "Downloading binary file \"data.bin\" from server."), 2);
  EXPECT_EQ(command(1)["verification"], "SHA-256");
  EXPECT_EQ(command(1)["retries"], 1);
  for (const std::string& line : dialogue()) EXPECT_NE(line.rfind("REST", 0), 0u) << line;
  EXPECT_EQ(sha256(read("data.bin")), sha256(data_));
}

TEST_F(VerifyRun, AResumedDownloadIsVerifiedOverTheWholeFile) {
  offerHash();
  server.on("HASH data.bin").reply(hashReply(data_, kSize, "data.bin"));
  write("data.bin", data_.substr(0, 40000));
  const RunResult result = run({"/strict", "/verify:y", "/get:data.bin"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(hasLine(result.output, "Verified: SHA-256 of the server's copy matches."))
      << result.output;
  EXPECT_NE(std::find_if(dialogue().begin(), dialogue().end(),
                         [](const std::string& line) { return line.rfind("REST ", 0) == 0; }),
            dialogue().end());
  EXPECT_EQ(sha256(read("data.bin")), sha256(data_));
}

TEST_F(VerifyRun, AServerWithoutHashesIsNamedOnceAndItsTransfersStand) {
  const std::string none = "The server offers no hash: transfers are not verified.";
  const RunResult result = run({"/strict", "/verify:y", "/get:data.bin", "/put:up.bin"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(occurrences(result.output, none + "\n"), 1) << result.output;
  EXPECT_EQ(occurrences(maskedLog(), none), 1);
  EXPECT_EQ(command(1)["verification"], "none");
  EXPECT_EQ(command(2)["verification"], "none");
  EXPECT_EQ(occurrences(testing::PrintToString(dialogue()), "\"FEAT\""), 1);
}

// FEAT names no hash: the X commands are tried after the first transfer, strongest first, and
// what they showed holds for the rest of the run.
TEST_F(VerifyRun, WithoutHashesInFeatTheXCommandsAreTriedOnce) {
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, std::string>> rules;
    std::vector<std::string> asked;  ///< the X commands of the run, in order
    std::string first, second;       ///< the verification of each transfer
  };
  const std::string down = upper(sha256(data_));
  const std::string up = sha256(upload_);
  const std::vector<Row> table = {
      {"XSHA512 absent, XSHA256 there",
       {{"XSHA512 *", "502 Not implemented\r\n"},
        {"XSHA256 data.bin", "250 " + down + "\r\n"},
        {"XSHA256 up.bin", "250 " + up + "\r\n"}},
       {"XSHA512 data.bin", "XSHA256 data.bin", "XSHA256 up.bin"},
       "SHA-256",
       "SHA-256"},
      {"XSHA512 there, but not for this file",
       {{"XSHA512 data.bin", "550 Busy\r\n"}, {"XSHA512 up.bin", "500 Unknown\r\n"}},
       {"XSHA512 data.bin", "XSHA512 up.bin"},
       "none",
       "none"},
      {"none there",
       {},
       {"XSHA512 data.bin", "XSHA256 data.bin", "XSHA1 data.bin", "XMD5 data.bin", "XCRC data.bin"},
       "none",
       "none"},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    for (const auto& [pattern, reply] : row.rules) server.on(pattern).reply(reply);
    const RunResult result = run({"/strict", "/verify:y", "/get:data.bin", "/put:up.bin"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> asked;
    for (const std::string& line : lastSession()) {
      if (line.rfind("X", 0) == 0) asked.push_back(line);
    }
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(command(1)["verification"], row.first);
    EXPECT_EQ(command(2)["verification"], row.second);
    EXPECT_EQ(occurrences(result.output, "The server offers no hash"),
              row.name == "none there" ? 1 : 0);
    // The rules of this row go: an older rule would answer the next row.
    for (const auto& [pattern, reply] : row.rules) server.on(pattern).reply("500 Gone\r\n");
  }
}

TEST_F(VerifyRun, OffItAsksNothingAndReportsNoVerification) {
  offerHash();
  const RunResult result = run({"/strict", "/get:data.bin", "/put:up.bin"});
  EXPECT_EQ(result.exitCode, 0);
  for (const std::string& line : dialogue()) {
    EXPECT_TRUE(line != "FEAT" && line.rfind("HASH", 0) != 0) << line;
  }
  EXPECT_FALSE(command(0).contains("verification"));
  EXPECT_FALSE(command(1).contains("verification"));
  EXPECT_EQ(result.output.find("erif"), std::string::npos);
}

// Lists, over one session or two at once, with and without commands sent ahead: every entry is
// checked, and the one the server lies about fails alone.
class VerifyList : public PelluxRun {
 protected:
  ScriptedFtpServer server{{.concurrentSessions = true}};
};

TEST_F(VerifyList, EachEntryIsVerifiedAndTheOneThatDiffersFails) {
  const std::vector<std::string> names{"a.bin", "b.bin", "c.bin"};
  server.on("FEAT").reply("211-Features:\r\n HASH SHA-1;SHA-256*\r\n211 End\r\n");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string bytes = randomBytes(20000 + i, 40 + static_cast<unsigned>(i));
    server.setFile(names[i], bytes);
    // The server lies about b.bin.
    const std::string hashed = names[i] == "b.bin" ? std::string("other") : bytes;
    server.on("HASH " + names[i])
        .reply("213 SHA-256 0-" + std::to_string(bytes.size()) + " " + sha256(hashed) + " " +
               names[i] + "\r\n");
  }
  write("list", "a.bin\nb.bin\nc.bin\n");
  for (const std::vector<std::string>& way :
       std::vector<std::vector<std::string>>{{}, {"/pipeline:y"}, {"/parallel:2"}}) {
    SCOPED_TRACE(way.empty() ? "one session" : way.front());
    std::vector<std::string> batch{server.url("u", "p", ""), "/cdelay:0", "/report:report.json",
                                   "/strict"};
    batch.insert(batch.end(), way.begin(), way.end());
    batch.insert(batch.end(), {"/verify:y", "/get:@list"});
    const RunResult result = runPellux(batch);
    EXPECT_EQ(result.exitCode, 4) << result.output;
    EXPECT_EQ(occurrences(result.output, "Verified: SHA-256 of the server's copy matches.\n"), 2)
        << result.output;
    EXPECT_EQ(occurrences(result.output, "Hash mismatch: SHA-256 of \"b.bin\" is "), 1);
    const auto report = nlohmann::json::parse(read("report.json"), nullptr, false);
    nlohmann::json entries;
    for (const auto& command : report["commands"]) {
      if (command["command"] == "get:@list") entries = command["entries"];
    }
    ASSERT_EQ(entries.size(), 3u) << report.dump();
    EXPECT_EQ(entries[0]["verification"], "SHA-256");
    EXPECT_EQ(entries[1]["verification"], "none");
    EXPECT_EQ(entries[1]["cause"], 22);
    EXPECT_EQ(entries[2]["verification"], "SHA-256");
    for (const std::string& name : names) {
      EXPECT_EQ(sha256(read(name)), sha256(server.file(name).value_or(""))) << name;
    }
  }
}

}  // namespace
}  // namespace pellux::test
