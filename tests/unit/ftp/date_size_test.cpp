/*
 * Runs the client's date and size commands (MDTM, MFMT, and SIZE with STAT as its fallback)
 * against a scripted server and checks the result, the console text, the failure cause and the
 * lines sent. The tests are mostly tables whose rows take a fresh server, script its replies and
 * make one call; the reply text "close" makes the server hang up instead of answering. Where it
 * matters what a call does to an earlier failure, one is planted or cleared just before it. The
 * time zone belongs to the whole process, so the test that depends on it sets it through a guard
 * for each row. The conversion to MFMT's digits is tested directly, without a server.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "client_fixture.h"

namespace pellux::test {
namespace {

/// 2001-09-15 12:34:56 UTC.
constexpr std::time_t kStampAsUtc = 1000557296;

/// Sets TZ for the test and restores it afterwards.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    // The old value is copied because a later setenv may invalidate the pointer that getenv
    // returned.
    if (const char* before = std::getenv("TZ")) before_ = before;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Tells a TZ that was unset from one that was set to an empty text, and restores whichever it
  // was. The closing tzset is needed because the C library keeps the zone it read last.
  ~ZoneGuard() {
    if (before_) {
      ::setenv("TZ", before_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> before_;
};

using DateSizeTest = ClientTest;

TEST_F(DateSizeTest, ModificationTimeAsLocalStandardTimeOrUtc) {
  struct Row {
    const char* zone;
    std::string reply;
    bool utcstamp;
    std::time_t result;
  };
  // The sign in a TZ text counts hours west of Greenwich, so EST5EDT is UTC-5 and JST-9 is UTC+9.
  // Read as local time, 12:34:56 is 17:34:56 UTC in the first zone, hence + 5 * 3600, and 03:34:56
  // UTC in the second, hence - 9 * 3600. A fraction of a second is dropped.
  const std::vector<Row> rows = {
      // September is summer time in EST5EDT, yet the stamp is read as standard time (UTC-5).
      {"EST5EDT", "213 20010915123456\r\n", false, kStampAsUtc + 5 * 3600},
      {"EST5EDT", "213 20010915123456\r\n", true, kStampAsUtc},
      {"EST5EDT", "213 20010915123456.789\r\n", false, kStampAsUtc + 5 * 3600},
      {"EST5EDT", "213 20010915123456.789\r\n", true, kStampAsUtc},
      {"JST-9", "213 20010915123456\r\n", false, kStampAsUtc - 9 * 3600},
      {"JST-9", "213 20010915123456\r\n", true, kStampAsUtc},
      {"UTC0", "213 20010915123456\r\n", false, kStampAsUtc},
      // Out-of-range fields are normalised: 24:00:00 is the next day's midnight.
      {"UTC0", "213 20010914240000\r\n", true, kStampAsUtc - (12 * 3600 + 34 * 60 + 56)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.zone) + " " + row.reply.substr(0, row.reply.size() - 2) +
                 (row.utcstamp ? " utcstamp" : ""));
    // Declared inside the loop, so each row's zone is undone before the next one is set.
    ZoneGuard zone(row.zone);
    script(freshServer(), "MDTM a.txt", row.reply);
    // Planted to show that a successful call leaves an earlier cause alone. fileSize behaves the
    // other way and clears it.
    client.adoptFailure(Failure{FailureCause::ServerReplyFailure});
    CoutCapture capture;
    EXPECT_EQ(client.modificationTime("a.txt", row.utcstamp), row.result);
    EXPECT_EQ(capture.text(), "Getting last modification date & time... Done\n");
    EXPECT_EQ(client.failure().cause, FailureCause::ServerReplyFailure) << "success leaves it";
  }
}

TEST_F(DateSizeTest, ModificationTimeFailures) {
  struct Row {
    std::string name;
    std::string reply;
    FailureCause cause;
  };
  // The zero date is refused although it has fourteen digits and code 213, so the normalising of
  // out-of-range fields does not extend to it. The hang-up is the one row whose cause is
  // SocketFailure.
  const std::vector<Row> rows = {
      {"zero date", "213 00000000000000\r\n", FailureCause::ServerReplyFailure},
      {"no time text", "213 \r\n", FailureCause::ServerReplyFailure},
      {"not 213", "550 No such file\r\n", FailureCause::ServerReplyFailure},
      {"unreadable", "close", FailureCause::SocketFailure},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    script(freshServer(), "MDTM a.txt", row.reply);
    CoutCapture capture;
    EXPECT_EQ(client.modificationTime("a.txt", false), std::nullopt);
    EXPECT_EQ(capture.text(), "Getting last modification date & time... Failed\n");
    EXPECT_EQ(client.failure().cause, row.cause);
  }
  EXPECT_TRUE(logLines().empty()) << "no failure entries";
}

TEST_F(DateSizeTest, FileSize) {
  // The size is the fifth word of the middle line: mode, links, owner, group, then 12345. The
  // first and last lines are only the frame of the reply.
  const std::string statListing =
      "211-Status of big\r\n-rw-r--r--   1 owner group 12345 Sep 15 12:34 big\r\n211 End\r\n";
  struct Row {
    std::string name;
    std::string sizeReply;
    std::string statReply;  ///< empty: STAT must not be sent
    std::optional<std::uint64_t> size;
    FailureCause cause;
    std::string console;  ///< after "Retrieving file size... "
  };
  // STAT is tried when SIZE is answered with 500 or 502, meaning that the server does not know the
  // command; a 550 is final. The 3 GB row lies above 2147483647, the largest signed 32-bit number.
  // In "213-1234" a hyphen follows the code where the blank should be, so 1234 is not taken as a
  // size.
  const std::vector<Row> rows = {
      {"213 0", "213 0\r\n", "", 0, FailureCause::NoFailure, "Done (0 bytes)\n"},
      {"213 1234567", "213 1234567\r\n", "", 1234567, FailureCause::NoFailure,
       "Done (1,234,567 bytes)\n"},
      {"3 GB is not cut to 32 bits", "213 3221225472\r\n", "", 3221225472ULL,
       FailureCause::NoFailure, "Done (3,221,225,472 bytes)\n"},
      {"213 without a number", "213 unknown\r\n", "", std::nullopt,
       FailureCause::ServerReplyFailure, "Failed\n"},
      {"first line without a blank", "213-1234\r\n213 End\r\n", "", std::nullopt,
       FailureCause::ServerReplyFailure, "Failed\n"},
      {"550", "550 No such file\r\n", "", std::nullopt, FailureCause::ServerReplyFailure,
       "Failed\n"},
      {"550 whose text begins with digits", "550 2 files missing\r\n", "", std::nullopt,
       FailureCause::ServerReplyFailure, "Failed\n"},
      {"SIZE unreadable", "close", "", std::nullopt, FailureCause::SocketFailure, "Failed\n"},
      {"500: the fifth word of the STAT listing", "500 Unknown\r\n", statListing, 12345,
       FailureCause::NoFailure, "Done (12,345 bytes)\n"},
      {"502, STAT 213", "502 Not implemented\r\n",
       "213-Status\r\n-rw-r--r-- 1 o g 0 Jan 1 empty\r\n213 End\r\n", 0, FailureCause::NoFailure,
       "Done (0 bytes)\n"},
      {"STAT of two lines", "500 Unknown\r\n", "211-Status\r\n211 End\r\n", std::nullopt,
       FailureCause::ServerReplyFailure, "Failed\n"},
      {"STAT refused", "500 Unknown\r\n", "450 No\r\n", std::nullopt,
       FailureCause::ServerReplyFailure, "Failed\n"},
      {"STAT line of four words", "500 Unknown\r\n",
       "211-Status\r\n-rw-r--r-- 1 owner group\r\n211 End\r\n", std::nullopt,
       FailureCause::ServerReplyFailure, "Failed\n"},
      {"STAT unreadable", "500 Unknown\r\n", "close", std::nullopt, FailureCause::SocketFailure,
       "Failed\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedFtpServer& s = freshServer();
    // Only this row asks for the name that its listing shows. The 502 row asks for f while its
    // listing says empty and still yields a size, so the names are not compared.
    const std::string name = row.name == "500: the fifth word of the STAT listing" ? "big" : "f";
    script(s, "SIZE " + name, row.sizeReply);
    if (!row.statReply.empty()) script(s, "STAT " + name, row.statReply);
    // A success clears what an earlier operation left.
    client.adoptFailure(Failure{FailureCause::HostTimeout});
    CoutCapture capture;
    EXPECT_EQ(client.fileSize(name), row.size);
    EXPECT_EQ(capture.text(), "Retrieving file size... " + row.console);
    EXPECT_EQ(client.failure().cause, row.cause);
    // An empty statReply also fixes the expected dialogue: SIZE alone, so a STAT sent without need
    // fails the row.
    const Lines expected =
        row.statReply.empty() ? Lines{"SIZE " + name} : Lines{"SIZE " + name, "STAT " + name};
    EXPECT_EQ(s.transcript(), expected);
  }
  EXPECT_TRUE(logLines().empty()) << "no failure entries";
}

TEST_F(DateSizeTest, NamesThatDoNotFitAreRefusedAndNothingIsSent) {
  ScriptedFtpServer& s = freshServer();
  // Answers whatever is sent, so a name that slipped through would appear in the transcript. For
  // the name that fits, the 500 to SIZE also brings on the STAT.
  s.on("*").reply("500 No\r\n");
  CoutCapture capture;
  // The first name is one character over the limit. The second holds a line end, which would turn
  // the rest of the name into a command of its own.
  for (const std::string& bad : {std::string(kNameArgumentMax + 1, 'n'), std::string("a\r\nb")}) {
    EXPECT_FALSE(client.modificationTime(bad, false));
    EXPECT_EQ(client.failure().cause, FailureCause::BadCommandSyntax);
    EXPECT_FALSE(client.fileSize(bad));
    EXPECT_EQ(client.failure().cause, FailureCause::BadCommandSyntax);
  }
  const std::string name(kNameArgumentMax, 'n');
  (void)client.fileSize(name);
  // The transcript covers the whole test, so finding just these two lines also proves that the
  // four refused calls sent nothing.
  EXPECT_EQ(s.transcript(), (Lines{"SIZE " + name, "STAT " + name}));
}

TEST(MfmtTime, TheUtcFieldsInFourteenDigits) {
  struct Row {
    std::time_t utc;
    std::optional<std::string> text;
  };
  // -1 is an ordinary time, one second before 1970, and not an error mark. The year must fit four
  // digits: 253402300799 is the last second of 9999, and one second more gives no text.
  const std::vector<Row> rows = {
      {0, "19700101000000"},
      {kStampAsUtc, "20010915123456"},
      {951782399, "20000228235959"},  // the day before a leap day
      {951782400, "20000229000000"},
      {-1, "19691231235959"},
      {253402300799, "99991231235959"},
      {253402300800, std::nullopt},  // year 10000
      {-62167219201, std::nullopt},  // the last second of year -1
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.utc);
    EXPECT_EQ(mfmtTime(row.utc), row.text);
  }
}

TEST_F(DateSizeTest, SetModificationTimeIsQuietAndLeavesTheFailureForTheCaller) {
  struct Row {
    std::string name;
    std::string file;
    std::time_t utc;
    // Empty when nothing may be sent; no MFMT is scripted then and the expected dialogue is empty.
    std::string reply;  ///< "close": the server closes instead
    Lines dialogue;
    bool set;
    FailureCause cause;
    // The server's reply code; 0 means that the detail is not compared.
    std::uint16_t detail;
  };
  const std::vector<Row> rows = {
      {"set",
       "a b.txt",
       kStampAsUtc,
       "213 Modify=20010915123456; a b.txt\r\n",
       {"MFMT 20010915123456 a b.txt"},
       true,
       FailureCause::NoFailure,
       0},
      {"refused",
       "a.txt",
       kStampAsUtc,
       "550 Permission denied.\r\n",
       {"MFMT 20010915123456 a.txt"},
       false,
       FailureCause::ServerReplyFailure,
       550},
      {"unknown to the server",
       "a.txt",
       kStampAsUtc,
       "500 Unknown command.\r\n",
       {"MFMT 20010915123456 a.txt"},
       false,
       FailureCause::ServerReplyFailure,
       500},
      {"no reply",
       "a.txt",
       kStampAsUtc,
       "close",
       {"MFMT 20010915123456 a.txt"},
       false,
       FailureCause::SocketFailure,
       0},
      {"a name that would end the line",
       "a\r\nDELE b",
       kStampAsUtc,
       "",
       {},
       false,
       FailureCause::BadCommandSyntax,
       0},
      {"a name too long for the line",
       std::string(kTimedNameArgumentMax + 1, 'n'),
       kStampAsUtc,
       "",
       {},
       false,
       FailureCause::BadCommandSyntax,
       0},
      {"a year MFMT cannot write",
       "a.txt",
       253402300800,
       "",
       {},
       false,
       FailureCause::BadCommandSyntax,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedFtpServer& s = freshServer();
    if (!row.reply.empty()) script(s, "MFMT *", row.reply);
    // Starts each row without a failure, so the cause found afterwards was set by this call.
    client.clearFailure();
    bool set = false;
    std::string console;
    {
      CoutCapture capture;
      set = client.setModificationTime(row.file, row.utc);
      console = capture.text();
    }
    EXPECT_EQ(set, row.set);
    EXPECT_EQ(client.failure().cause, row.cause);
    if (row.detail != 0) {
      EXPECT_EQ(client.failure().detail, row.detail);
    }
    EXPECT_EQ(console, "");
    EXPECT_EQ(s.transcript(), row.dialogue);
  }
  EXPECT_TRUE(logLines().empty()) << "no failure entries";
}

// The longest name that fits goes out whole.
TEST_F(DateSizeTest, SetModificationTimeSendsTheLongestNameThatFits) {
  ScriptedFtpServer& s = freshServer();
  const std::string name(kTimedNameArgumentMax, 'n');
  // The reply names n rather than the long name, and the call still succeeds, so the name in the
  // reply is not held against the one sent.
  s.on("MFMT *").reply("213 Modify=20010915123456; n\r\n");
  EXPECT_TRUE(client.setModificationTime(name, kStampAsUtc));
  const std::string line = "MFMT 20010915123456 " + name;
  EXPECT_EQ(s.transcript(), Lines{line});
  // The time and its blank take 15 characters more than "DELE " does: 5 + 14 + 1 = 20 against 5.
  // The limit for a timed name must therefore be 15 below kNameArgumentMax.
  EXPECT_EQ(line.size(), std::string("DELE ").size() + kNameArgumentMax)
      << "as long as the longest line of the other commands that name a file";
}

}  // namespace
}  // namespace pellux::test
