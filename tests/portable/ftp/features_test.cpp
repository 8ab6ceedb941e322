/*
 * Checks how a server's reply to FEAT is read into flags, fact lists and hash sets. The table test
 * reduces each result to one line with summary(), which uses listText() for the MLST facts and
 * setText() for the hashes, so a case is just a reply and its expected text. The tests after it
 * cover an invalid reply, lookups that ignore case, and the parsing of a single semicolon list.
 */
#include "ftp/features.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellux {
namespace {

std::string listText(const std::vector<FeatureListEntry>& list) {
  std::string text;
  for (const FeatureListEntry& entry : list) {
    // A star marks an entry that is switched on now; one without it is merely offered.
    text += (text.empty() ? "" : ",") + entry.name + (entry.current ? "*" : "");
  }
  return text;
}

std::string setText(HashAlgorithmSet set, std::optional<HashAlgorithm> current) {
  std::string text;
  // The order comes from the platform's list and not from the reply, so "SHA-256 ; ;MD5;;SHA-1*;"
  // is shown as MD5,SHA-1*,SHA-256.
  for (const HashAlgorithm algorithm : platform::kHashAlgorithms) {
    if (!set.contains(algorithm)) continue;
    text += (text.empty() ? "" : ",") + std::string(hashFeatureName(algorithm)) +
            (current == algorithm ? "*" : "");
  }
  return text;
}

// Everything the reader found, in one line a table can state.
std::string summary(const Features& features) {
  // A refused FEAT differs from a reply that offers nothing, which is shown as "0 lines".
  if (!features.answered) return "not answered";
  std::string text;
  if (features.mlst) text += "mlst[" + listText(features.mlstFacts) + "] ";
  if (!features.hashes.hash.empty()) {
    text += "hash[" + setText(features.hashes.hash, features.hashes.hashCurrent) + "] ";
  }
  if (!features.hashes.xcommand.empty()) {
    // The X commands have no current algorithm, so nothing is passed to be marked with a star.
    text += "x[" + setText(features.hashes.xcommand, std::nullopt) + "] ";
  }
  // The flags are printed in this fixed order. Expected texts must follow it, whatever the order
  // of the server's lines.
  const std::pair<const char*, bool> flags[] = {
      {"rang", features.rangStream}, {"rest", features.restStream}, {"mfmt", features.mfmt},
      {"mdtm", features.mdtm},       {"size", features.size},       {"utf8", features.utf8},
      {"epsv", features.epsv},       {"eprt", features.eprt}};
  for (const auto& [name, on] : flags) {
    if (on) text += std::string(name) + " ";
  }
  // Counts the feature lines kept by the reader, known or not, so lines it has no flag for still
  // show up in the result.
  return text + std::to_string(features.lines.size()) + " lines";
}

struct FeatCase {
  std::string name;
  std::uint16_t code;
  std::vector<std::string> lines;
  std::string expected;
};

TEST(ReadFeatures, RepliesOfRealServersAndTheirVariants) {
  // Fact names are expected in lower case, whatever the server sent. In the first case six X lines
  // give five algorithms, since the result is a set.
  const std::vector<FeatCase> cases = {
      {"proftpd 1.3.8 with mod_digest",
       211,
       {"211-Features:",
        " CLNT",
        " CSID",
        " EPRT",
        " EPSV",
        " HASH CRC32;MD5;SHA-1*;SHA-256;SHA-512;",
        " HOST",
        " LANG C.UTF-8*",
        " MD5",
        " MDTM",
        " MFF modify;UNIX.group;UNIX.mode;",
        " MFMT",
        " MLST modify*;perm*;size*;type*;unique*;UNIX.group*;UNIX.groupname*;UNIX.mode*;"
        "UNIX.owner*;UNIX.ownername*;",
        " RANG STREAM",
        " REST STREAM",
        " SITE MKDIR",
        " SITE RMDIR",
        " SITE SYMLINK",
        " SITE UTIME",
        " SIZE",
        " TVFS",
        " UTF8",
        " XCRC",
        " XMD5",
        " XSHA",
        " XSHA1",
        " XSHA256",
        " XSHA512",
        "211 End"},
       "mlst[modify*,perm*,size*,type*,unique*,unix.group*,unix.groupname*,unix.mode*,"
       "unix.owner*,unix.ownername*] hash[CRC32,MD5,SHA-1*,SHA-256,SHA-512] "
       "x[CRC32,MD5,SHA-1,SHA-256,SHA-512] rang rest mfmt mdtm size utf8 epsv eprt 27 lines"},
      {"pure-ftpd 1.0.50",
       211,
       {"211-Extensions supported:", " UTF8", " EPRT", " IDLE", " MDTM", " SIZE", " MFMT",
        " REST STREAM", " MLST type*;size*;sizd*;modify*;UNIX.mode*;UNIX.uid*;UNIX.gid*;unique*;",
        " MLSD", " PRET", " AUTH TLS", " PBSZ", " PROT", " TVFS", " ESTA", " PASV", " EPSV",
        "211 End."},
       "mlst[type*,size*,sizd*,modify*,unix.mode*,unix.uid*,unix.gid*,unique*] rest mfmt mdtm "
       "size utf8 epsv eprt 17 lines"},
      {"pyftpdlib 1.5.7: facts offered but not sent now",
       211,
       {"211-Features supported:", " EPRT", " EPSV", " MDTM", " MFMT",
        " MLST type*;perm*;size*;modify*;unique*;unix.mode;unix.uid;unix.gid;", " REST STREAM",
        " SIZE", " TVFS", " UTF8", "211 End FEAT."},
       "mlst[type*,perm*,size*,modify*,unique*,unix.mode,unix.uid,unix.gid] rest mfmt mdtm size "
       "utf8 epsv eprt 9 lines"},
      {"inetutils ftpd 2.4",
       211,
       {"211- Supported extensions:", " MDTM", " SIZE", " REST STREAM", " EPRT", " EPSV", " LPRT",
        " LPSV", "211 End"},
       "rest mdtm size epsv eprt 7 lines"},
      {"vsftpd 3.0.3",
       211,
       {"211-Features:", " EPRT", " EPSV", " MDTM", " PASV", " REST STREAM", " SIZE", " TVFS",
        "211 End"},
       "rest mdtm size epsv eprt 7 lines"},
      {"refused", 500, {"500 Unknown command."}, "not answered"},
      {"not implemented", 502, {"502 FEAT not implemented."}, "not answered"},
      {"a 211 of one line offers nothing", 211, {"211 No features"}, "0 lines"},
      {"lower case names, no leading blank, the code repeated, blank lines",
       211,
       {"211-Features", "mlst Type*;Size;MODIFY*", "211-mfmt", "211 xcrc", "", "   ",
        " rang stream", "211 End"},
       "mlst[type*,size,modify*] x[CRC32] rang mfmt 4 lines"},
      {"HASH: blanks, empty entries, a doubled mark",
       211,
       {"211-Features:", " HASH  SHA-256 ; ;MD5;;SHA-1*;", "211 End"},
       "hash[MD5,SHA-1*,SHA-256] 1 lines"},
      {"REST and RANG without STREAM are other features",
       211,
       {"211-Features:", " REST", " RANG BYTES", "211 End"},
       "2 lines"},
      {"the frame lines are never features, whatever they say",
       211,
       {"211-MFMT", " SIZE", "211 MDTM"},
       "size 1 lines"},
  };
  for (const FeatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first and last lines are the frame. A "211-" or "211 " in between is stripped and
    // the rest read as a feature, so "211 xcrc" does not end the list, and blank lines are not
    // counted. In the last case MFMT and MDTM stand on the frame lines, so SIZE is the only
    // feature.
    EXPECT_EQ(summary(readFeatures(c.code, c.lines)), c.expected);
  }
}

TEST(ReadFeatures, AnInvalidReplyAnswersNothing) {
  FtpReply reply;
  reply.lines = {"211-Features:", " MFMT", "211 End"};
  reply.codes[0] = 211;
  reply.codeCount = 1;
  // The code and the lines are those of a good reply, so this flag alone must stop the reading.
  // Setting it to true below makes the same reply count.
  reply.valid = false;
  EXPECT_FALSE(readFeatures(reply).answered);
  reply.valid = true;
  EXPECT_TRUE(readFeatures(reply).mfmt);
}

TEST(ReadFeatures, QuestionsAreCaseBlind) {
  const Features features = readFeatures(211, {"211-Features:", " MLST modify*;UNIX.mode;size*;",
                                               " Site Utime", " xsha256", "211 End"});
  EXPECT_TRUE(features.offers("SITE"));
  EXPECT_TRUE(features.offers("site"));
  // Only the first word of a line is the feature's name; Utime is an argument of SITE.
  EXPECT_FALSE(features.offers("UTIME"));
  // Index 1 is the second feature line, as the opening line is not stored. The argument keeps the
  // case the server sent.
  EXPECT_EQ(features.lines.at(1).arguments, "Utime");
  EXPECT_TRUE(features.offersFact("Modify"));
  EXPECT_TRUE(features.currentFact("MODIFY"));
  EXPECT_TRUE(features.offersFact("unix.mode"));
  // An unmarked fact is offered but not current, while "unique", which the reply does not list, is
  // neither.
  EXPECT_FALSE(features.currentFact("unix.mode"));
  EXPECT_FALSE(features.offersFact("unique"));
  EXPECT_FALSE(features.currentFact("unique"));
  EXPECT_TRUE(features.hashes.xcommand.contains(HashAlgorithm::Sha256));
}

TEST(ReadFeatureList, MarksBlanksAndEmptyEntries) {
  // Blanks around an entry and repeated stars are dropped, and an entry with nothing left after
  // that is skipped, so "*;**;" gives an empty list. The last entry needs no semicolon.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"type*;size*;modify;UNIX.mode;", "type*,size*,modify,UNIX.mode"},
      {" a ; ;b*;;", "a,b*"},
      {"a* *;b**", "a*,b*"},
      {"*;**;", ""},
      {"", ""},
      {"no-semicolon", "no-semicolon"},
  };
  for (const auto& [text, entries] : table) {
    SCOPED_TRACE(text);
    // The case is kept at this level: "UNIX.mode" comes back unchanged, whereas readFeatures gives
    // its facts in lower case.
    EXPECT_EQ(listText(readFeatureList(text)), entries);
  }
}

}  // namespace
}  // namespace pellux
