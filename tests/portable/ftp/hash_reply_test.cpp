/*
 * Tables of server replies and expected readings pin down how a file's digest is taken out of FTP
 * text. The tests climb from the single hex word, through the one-line answers to HASH and the X
 * commands, to a whole FtpReply judged against the command chosen and the file's size. Beside them
 * stand the choice of algorithm from the server's feature lines and the verdict on a probe's reply
 * code. The tests share the digest constants and replyOf, which builds a finished reply without a
 * connection.
 */
#include "ftp/hash_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pellux {
namespace {

// The digests of "abc".
constexpr std::string_view kCrc = "352441c2";
constexpr std::string_view kMd5 = "900150983cd24fb0d6963f7d28e17f72";
constexpr std::string_view kSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr std::string_view kSha256 =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view kSha512 =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";

// Works on ASCII alone, whatever the locale: 'c' (99) becomes 'C' (67), while digits pass
// unchanged. With it the tables show that upper-case hex is accepted and comes back in lower case.
std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return result;
}

// Builds a reply that arrived whole with a single code. The list must hold at least one line,
// because front() on an empty vector is undefined, and the code has to be read before the lines
// are moved.
FtpReply replyOf(std::vector<std::string> lines) {
  FtpReply reply;
  reply.codes[0] = replyCodeValue(lines.front());
  reply.codeCount = 1;
  reply.lines = std::move(lines);
  reply.valid = true;
  return reply;
}

// Length and digits are all that can be checked: two SHA-256 digests joined give 64 + 64 = 128
// digits and pass as SHA-512. The rows with 'g', a trailing blank or "0x" first drop as many
// characters as they add, so the length stays 64 and the bad character alone must cause the
// refusal.
TEST(NormalHashHex, ExactlyTheDigestLengthInEitherCase) {
  struct Row {
    HashAlgorithm algorithm;
    std::string word;
    std::optional<std::string> hex;
  };
  const std::string sha256(kSha256);
  const std::vector<Row> table = {
      {HashAlgorithm::Crc32, std::string(kCrc), std::string(kCrc)},
      {HashAlgorithm::Crc32, "352441C2", std::string(kCrc)},
      {HashAlgorithm::Crc32, "52441c2", std::nullopt},  // a leading zero left out is not taken
      {HashAlgorithm::Crc32, "0352441c2", std::nullopt},
      {HashAlgorithm::Md5, std::string(kMd5), std::string(kMd5)},
      {HashAlgorithm::Md5, std::string(kSha1), std::nullopt},
      {HashAlgorithm::Sha1, upper(kSha1), std::string(kSha1)},
      {HashAlgorithm::Sha256, sha256, sha256},
      {HashAlgorithm::Sha256, sha256.substr(1), std::nullopt},
      {HashAlgorithm::Sha256, sha256 + "0", std::nullopt},
      {HashAlgorithm::Sha256, "g" + sha256.substr(1), std::nullopt},
      {HashAlgorithm::Sha256, sha256.substr(1) + " ", std::nullopt},
      {HashAlgorithm::Sha256, "0x" + sha256.substr(2), std::nullopt},
      {HashAlgorithm::Sha512, std::string(kSha512), std::string(kSha512)},
      {HashAlgorithm::Sha512, sha256 + sha256, sha256 + sha256},
      {HashAlgorithm::Sha512, sha256, std::nullopt},
      {HashAlgorithm::Sha512, "", std::nullopt},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(std::string(hashFeatureName(row.algorithm)) + " " + row.word);
    EXPECT_EQ(normalHashHex(row.word, row.algorithm), row.hex);
  }
}

// An accepted line has code 213 and a blank, the algorithm in either case, start-end and the hex;
// the file name may be missing. Both bounds must be plain digits that fit 64 bits, so
// 18446744073709551616, which is 2^64, is refused. The start may equal the end, as in 0-0, but not
// exceed it, as in 3-0.
TEST(ParseHashReply, AlgorithmRangeAndHex) {
  struct Row {
    std::string line;
    std::optional<HashRangeReply> reply;
  };
  const std::string sha256(kSha256);
  const std::vector<Row> table = {
      {"213 SHA-256 0-3 " + sha256 + " abc.txt",
       HashRangeReply{HashAlgorithm::Sha256, 0, 3, sha256}},
      {"213 sha-256 0-2 " + upper(sha256) + " abc.txt",
       HashRangeReply{HashAlgorithm::Sha256, 0, 2, sha256}},
      {"213 SHA-256 0-3 " + sha256 + " name with blanks.txt",
       HashRangeReply{HashAlgorithm::Sha256, 0, 3, sha256}},
      {"213 SHA-256 0-3 " + sha256, HashRangeReply{HashAlgorithm::Sha256, 0, 3, sha256}},
      {"213 CRC32 10-5000000000 " + std::string(kCrc) + " big",
       HashRangeReply{HashAlgorithm::Crc32, 10, 5000000000ULL, std::string(kCrc)}},
      {"213 MD5 0-0 " + std::string(kMd5) + " empty",
       HashRangeReply{HashAlgorithm::Md5, 0, 0, std::string(kMd5)}},
      {"213 SHA-1 0-3 " + std::string(kSha1) + " abc",
       HashRangeReply{HashAlgorithm::Sha1, 0, 3, std::string(kSha1)}},
      {"213 SHA-512 0-3 " + std::string(kSha512) + " abc",
       HashRangeReply{HashAlgorithm::Sha512, 0, 3, std::string(kSha512)}},
      // The hex must fit the algorithm named in the reply.
      {"213 SHA-512 0-3 " + sha256 + " abc", std::nullopt},
      {"213 SHA-384 0-3 " + sha256 + " abc", std::nullopt},
      {"213 SHA256 0-3 " + sha256 + " abc", std::nullopt},
      {"213 SHA-256 3-0 " + sha256 + " abc", std::nullopt},
      {"213 SHA-256 0 " + sha256 + " abc", std::nullopt},
      {"213 SHA-256 -3 " + sha256 + " abc", std::nullopt},
      {"213 SHA-256 0- " + sha256 + " abc", std::nullopt},
      {"213 SHA-256 0-+3 " + sha256 + " abc", std::nullopt},
      {"213 SHA-256 0-3x " + sha256 + " abc", std::nullopt},
      {"213 SHA-256 0-18446744073709551616 " + sha256 + " abc", std::nullopt},
      {"213 SHA-256 " + sha256 + " abc", std::nullopt},
      {"213 SHA-256 0-3", std::nullopt},
      {"213-SHA-256 0-3 " + sha256 + " abc", std::nullopt},
      {"250 SHA-256 0-3 " + sha256 + " abc", std::nullopt},
      {"213", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.line);
    const auto reply = parseHashReply(row.line);
    // Stops the test on a mismatch, so past this check both optionals are full or both are empty.
    // Without it, a line wrongly accepted would lead to dereferencing an empty row.reply.
    ASSERT_EQ(reply.has_value(), row.reply.has_value());
    if (!reply) continue;
    EXPECT_EQ(reply->algorithm, row.reply->algorithm);
    EXPECT_EQ(reply->start, row.reply->start);
    EXPECT_EQ(reply->end, row.reply->end);
    EXPECT_EQ(reply->hex, row.reply->hex);
  }
}

// The end may be the last byte or the one after it: 1000 bytes are covered by 0-999 and 0-1000,
// but not by 0-998 or 0-1001. An empty file is covered by 0-0; a plain size - 1 would wrap round
// there. The last row has 2^32 bytes, a size that 32 bits cannot hold.
TEST(CoversWholeFile, FromZeroToTheSizeOrTheSizeMinusOne) {
  struct Row {
    std::uint64_t start, end, size;
    bool whole;
  };
  const std::vector<Row> table = {
      {0, 1000, 1000, true},   {0, 999, 1000, true},   {0, 998, 1000, false},
      {0, 1001, 1000, false},  {1, 1000, 1000, false}, {1, 999, 1000, false},
      {500, 999, 1000, false}, {0, 0, 0, true},        {0, 0, 1, true},
      {0, 1, 0, false},        {0, 1, 1, true},        {0, 4294967295ULL, 4294967296ULL, true},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(std::to_string(row.start) + "-" + std::to_string(row.end) + " of " +
                 std::to_string(row.size));
    EXPECT_EQ(coversWholeFile(HashRangeReply{HashAlgorithm::Md5, row.start, row.end, ""}, row.size),
              row.whole);
  }
}

// These replies do not name an algorithm, so the caller passes the one it asked for and the
// digest's length is the only cross-check. A name before the digest is skipped and blanks or tabs
// behind it are dropped, but in "... abc.txt" the last word is the name and the line is refused.
// The code needs a blank after it, so the continuation "250-352441c2" gives nothing.
TEST(ParseXHashReply, TheLastWordOfTheLine) {
  struct Row {
    HashAlgorithm algorithm;
    std::string line;
    std::optional<std::string_view> hex;
  };
  const std::vector<Row> table = {
      {HashAlgorithm::Crc32, "250 352441C2", kCrc},
      {HashAlgorithm::Crc32, "213 352441c2", kCrc},
      {HashAlgorithm::Md5, "250 abc.txt " + std::string(kMd5), kMd5},
      {HashAlgorithm::Sha1, "213 " + std::string(kSha1) + "  \t", kSha1},
      {HashAlgorithm::Sha256, "250 " + std::string(kSha256), kSha256},
      {HashAlgorithm::Sha512, "250 " + std::string(kSha512), kSha512},
      {HashAlgorithm::Sha256, "250 " + std::string(kSha256) + " abc.txt", std::nullopt},
      {HashAlgorithm::Sha256, "250 " + std::string(kSha1), std::nullopt},
      {HashAlgorithm::Crc32, "250 done", std::nullopt},
      {HashAlgorithm::Crc32, "250 ", std::nullopt},
      {HashAlgorithm::Crc32, "250", std::nullopt},
      {HashAlgorithm::Crc32, "250-352441c2", std::nullopt},
      {HashAlgorithm::Crc32, "352441c2", std::nullopt},
      {HashAlgorithm::Crc32, "", std::nullopt},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.line);
    const auto hex = parseXHashReply(row.line, row.algorithm);
    ASSERT_EQ(hex.has_value(), row.hex.has_value());
    if (hex) {
      EXPECT_EQ(*hex, *row.hex);
    }
  }
}

// Strength is compared across both routes: XSHA512 beats a HASH list with SHA-256. On a tie HASH
// wins even when the X line came first. The star marks the server's current algorithm, noted apart
// from the choice: the first row has SHA-1 current and SHA-512 chosen. A star on an unknown name,
// as in SHA-224*, leaves the current one empty.
TEST(HashOffers, StrongestOfBothRoutesHashOnATie) {
  struct Row {
    std::vector<std::string_view> features;
    std::optional<HashChoice> choice;
    std::optional<HashAlgorithm> current;
  };
  using A = HashAlgorithm;
  using R = HashRoute;
  const std::vector<Row> table = {
      {{" HASH CRC32;MD5;SHA-1*;SHA-256;SHA-512;"}, HashChoice{A::Sha512, R::HashCommand}, A::Sha1},
      {{" HASH SHA-256*", " XSHA512", " XCRC"}, HashChoice{A::Sha512, R::XCommand}, A::Sha256},
      {{" XSHA256", "HASH MD5;SHA-256*"}, HashChoice{A::Sha256, R::HashCommand}, A::Sha256},
      {{" hash sha-1 ; md5* ;", " xmd5"}, HashChoice{A::Sha1, R::HashCommand}, A::Md5},
      {{" HASH SHA-384;SHA-224*;CRC32"}, HashChoice{A::Crc32, R::HashCommand}, std::nullopt},
      {{" XCRC", " XMD5", " XSHA1"}, HashChoice{A::Sha1, R::XCommand}, std::nullopt},
      {{" XCRC \"filename\" SP EP"}, HashChoice{A::Crc32, R::XCommand}, std::nullopt},
      // Neither a list nor a line that only starts like a hash command offers anything.
      {{" HASH", " XSHA", " XSHA2561", " MDTM", " SIZE", " MLST size*;modify*;", " HASHES MD5"},
       std::nullopt,
       std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  for (const Row& row : table) {
    // Each row needs a fresh object, because noteHashFeature adds to what earlier lines left in
    // it.
    HashOffers offers;
    std::string trace;
    for (const std::string_view line : row.features) {
      noteHashFeature(offers, line);
      trace += std::string(line) + "|";
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(strongestHash(offers), row.choice);
    EXPECT_EQ(offers.any(), row.choice.has_value());
    EXPECT_EQ(offers.hashCurrent, row.current);
  }
}

// HASH wants code 213, so 250 and 200 are Unreadable there, while the X commands take 250 and 213.
// The 4xx and 5xx codes in the table are Refused. In replies of several lines the digest is taken
// from the closing line, the one with a blank after its code.
TEST(ReadServerHash, WhatEachReplySays) {
  struct Row {
    std::string name;
    FtpReply reply;
    HashChoice choice;
    std::uint64_t size;
    HashReading reading;
    std::string_view hex;
  };
  using A = HashAlgorithm;
  const HashChoice hashSha256{A::Sha256, HashRoute::HashCommand};
  const HashChoice xCrc{A::Crc32, HashRoute::XCommand};
  const HashChoice xSha1{A::Sha1, HashRoute::XCommand};
  const std::string sha256(kSha256);
  // The text is a full answer for size 3, so the cleared flag alone has to make this reply
  // Unreadable.
  FtpReply tooLong = replyOf({"213 SHA-256 0-3 " + sha256 + " abc"});
  tooLong.valid = false;
  // Two replies share one list of lines: a 250 that closes on its second line and a 226 behind it.
  // The 226 line ends in a SHA-256 digest, so a reader that went to the very last line would find
  // 64 digits where XSHA1 needs 40.
  FtpReply withSecond = replyOf({"250-Computing", "250 " + std::string(kSha1), "226 " + sha256});
  withSecond.codes[1] = 226;
  withSecond.codeCount = 2;
  const std::vector<Row> table = {
      {"HASH, end at the size", replyOf({"213 SHA-256 0-3 " + sha256 + " abc"}), hashSha256, 3,
       HashReading::Read, kSha256},
      {"HASH, end at the size minus one", replyOf({"213 SHA-256 0-2 " + sha256 + " abc"}),
       hashSha256, 3, HashReading::Read, kSha256},
      {"HASH, several lines", replyOf({"213-Hashing", " abc", "213 SHA-256 0-3 " + sha256 + " a"}),
       hashSha256, 3, HashReading::Read, kSha256},
      {"HASH of the first two bytes", replyOf({"213 SHA-256 0-1 " + sha256 + " abc"}), hashSha256,
       3, HashReading::PartOfFile, ""},
      {"HASH from an offset", replyOf({"213 SHA-256 1-3 " + sha256 + " abc"}), hashSha256, 3,
       HashReading::PartOfFile, ""},
      {"HASH past the end", replyOf({"213 SHA-256 0-4 " + sha256 + " abc"}), hashSha256, 3,
       HashReading::PartOfFile, ""},
      {"HASH with another algorithm", replyOf({"213 SHA-1 0-3 " + std::string(kSha1) + " abc"}),
       hashSha256, 3, HashReading::OtherAlgorithm, ""},
      {"HASH refused", replyOf({"550 abc: No such file"}), hashSha256, 3, HashReading::Refused, ""},
      {"HASH busy", replyOf({"450 Try later"}), hashSha256, 3, HashReading::Refused, ""},
      {"HASH answered 250", replyOf({"250 SHA-256 0-3 " + sha256 + " abc"}), hashSha256, 3,
       HashReading::Unreadable, ""},
      {"HASH answered 200", replyOf({"200 OK"}), hashSha256, 3, HashReading::Unreadable, ""},
      {"HASH with a short hex", replyOf({"213 SHA-256 0-3 " + sha256.substr(2) + " abc"}),
       hashSha256, 3, HashReading::Unreadable, ""},
      {"an over-long reply", tooLong, hashSha256, 3, HashReading::Unreadable, ""},
      {"XCRC", replyOf({"250 352441C2"}), xCrc, 3, HashReading::Read, kCrc},
      {"XCRC answered 213", replyOf({"213 352441c2"}), xCrc, 3, HashReading::Read, kCrc},
      {"XSHA1 on several lines, a second reply behind", withSecond, xSha1, 3, HashReading::Read,
       kSha1},
      {"XSHA1 without its closing line", replyOf({"250-Computing", "250-" + std::string(kSha1)}),
       xSha1, 3, HashReading::Unreadable, ""},
      {"XCRC answered 200", replyOf({"200 352441c2"}), xCrc, 3, HashReading::Unreadable, ""},
      {"XCRC refused", replyOf({"550 Permission denied"}), xCrc, 3, HashReading::Refused, ""},
      {"XCRC unknown", replyOf({"500 XCRC not understood"}), xCrc, 3, HashReading::Refused, ""},
      {"XCRC with the wrong length", replyOf({"250 " + std::string(kMd5)}), xCrc, 3,
       HashReading::Unreadable, ""},
      {"XCRC over a long line", replyOf({"250 " + std::string(300000, 'a')}), xCrc, 3,
       HashReading::Unreadable, ""},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    const ServerHash hash = readServerHash(row.reply, row.choice, row.size);
    EXPECT_EQ(hash.reading, row.reading);
    // The hex is empty for every reading but Read, so a digest of part of the file is not handed
    // on.
    EXPECT_EQ(hash.hex, row.hex);
  }
}

TEST(ReadServerHash, AReplyCutOffAtItsLimitIsNotRead) {
  ReplyAssembler assembler;
  // The digest and the range at the front are complete and would fit size 3. The padding alone has
  // kReplyTextMax bytes, so the line as a whole is longer than that, whatever the constant's
  // value.
  const std::string line = "213 SHA-256 0-3 " + std::string(kSha256) + " ";
  ASSERT_EQ(assembler.feed(line + std::string(kReplyTextMax, 'n') + "\r\n"),
            ReplyProgress::TooLong);
  const ServerHash hash =
      readServerHash(assembler.reply(), {HashAlgorithm::Sha256, HashRoute::HashCommand}, 3);
  EXPECT_EQ(hash.reading, HashReading::Unreadable);
}

// In FTP, 500 and 502 speak of the command itself, while 501 and 504 speak of its arguments, so
// another file may still work. The success codes here count as an offer, even 200, which
// readServerHash calls Unreadable. Code 0, which is no FTP reply code, does not rule the command
// out either.
TEST(JudgeProbeReply, TwoCodesMeanAbsentAnyOtherFailureOnlyThisFile) {
  const std::vector<std::pair<std::uint16_t, ProbeVerdict>> table = {
      {213, ProbeVerdict::Offered},     {250, ProbeVerdict::Offered},
      {200, ProbeVerdict::Offered},     {500, ProbeVerdict::Absent},
      {502, ProbeVerdict::Absent},      {501, ProbeVerdict::NotThisFile},
      {504, ProbeVerdict::NotThisFile}, {550, ProbeVerdict::NotThisFile},
      {450, ProbeVerdict::NotThisFile}, {421, ProbeVerdict::NotThisFile},
      {0, ProbeVerdict::NotThisFile},
  };
  for (const auto& [code, verdict] : table) {
    SCOPED_TRACE(code);
    EXPECT_EQ(judgeProbeReply(code), verdict);
  }
}

}  // namespace
}  // namespace pellux
