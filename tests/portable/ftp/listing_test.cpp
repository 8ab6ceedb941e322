/*
 * Directory listings as FTP servers send them are read here and compared with expected results.
 * Lines go one at a time through the MLSD or the LIST reader, and describe folds the outcome into
 * one short text that a table can state. Further tests feed whole listings, at once or in pieces,
 * to check line ends, the size bounds and the marks that tell a complete listing from a cut one.
 * ListingReader keeps state between calls: bytes go in through feed and finish gives the Listing.
 */
#include "ftp/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellux {
namespace {

// Pads to two digits, so 5 gives "05" and 12 gives "12".
std::string two(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// Shows no more than the precision promises: a Day time prints no clock, and a Minute time prints
// no seconds. Year 0 stands for a line that gave none and is left out, as in "12-31 10:00". The
// utc flag shows as "Z" in the Second form only.
std::string timeText(const ListedTime& time) {
  const std::string date = two(time.month) + "-" + two(time.day);
  const std::string year = time.year == 0 ? "" : std::to_string(time.year) + "-";
  switch (time.precision) {
    case ListedTime::Precision::Second:
      return year + date + " " + two(time.hour) + ":" + two(time.minute) + ":" + two(time.second) +
             (time.utc ? "Z" : "");
    case ListedTime::Precision::Minute:
      return year + date + " " + two(time.hour) + ":" + two(time.minute);
    case ListedTime::Precision::Day:
      return year + date;
  }
  // Reached only if precision holds a value outside the three cases; it keeps a return on every
  // path.
  return "?";
}

// What a line reads as, in one text a table can state: "file [name] 3 2026-12-31 10:00:00Z".
std::string describe(const ListingLine& line) {
  // Only an Entry goes on to the fields below. The other kinds return at once, and for the current
  // directory just its unique id is shown.
  switch (line.kind) {
    case LineKind::Skipped:
      return "skipped";
    case LineKind::Unreadable:
      return "unreadable";
    case LineKind::CurrentDirectory:
      return "this directory #" + line.entry.unique;
    case LineKind::Entry:
      break;
  }
  const ListingEntry& entry = line.entry;
  // Indexed by the numeric value of entry.type, so the words must stand in the order of that enum.
  // A further enumerator needs a word here, or the index runs past the array.
  const char* types[] = {"file", "dir", "link", "other"};
  // The brackets make blanks at either end of a name visible, as in "[ leading blank]".
  std::string text = std::string(types[static_cast<int>(entry.type)]) + " [" + entry.name + "]";
  // A missing size prints nothing, whereas a size of 0 prints " 0", so the tables can tell the two
  // apart.
  if (entry.size) text += " " + std::to_string(*entry.size);
  if (entry.modified) text += " " + timeText(*entry.modified);
  if (!entry.unique.empty()) text += " #" + entry.unique;
  if (!entry.linkTarget.empty()) text += " -> [" + entry.linkTarget + "]";
  return text;
}

struct LineCase {
  std::string line;
  std::string readsAs;
};

// Takes the reader as a function pointer so that MLSD and LIST tables share one loop. The lines
// are passed without CR LF; splitting into lines is tested further down.
void expectLines(ListingLine (*read)(std::string_view), const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(describe(read(c.line)), c.readsAs);
  }
}

// One blank after the last semicolon ends the facts and the rest is the name, so a second blank
// belongs to the name. The time is UTC, hence the "Z". A size is reported for files but not for
// links, directories or devices, even where the server sends one: the link with size=5 shows none.
// The entry of type cdir yields the directory's own unique id, and pdir is skipped.
TEST(ReadMlsdLine, LinesOfRealServers) {
  expectLines(
      readMlsdLine,
      {
          // proftpd 1.3.8
          {"modify=20270105045607;perm=flcdmpe;type=cdir;unique=FE00UA745E4;UNIX.group=0;"
           "UNIX.groupname=root;UNIX.mode=0777;UNIX.owner=0;UNIX.ownername=pellux; .",
           "this directory #FE00UA745E4"},
          {"modify=20261231100000;perm=adfrw;size=3;type=file;unique=FE00UA745F5;UNIX.group=0;"
           "UNIX.groupname=root;UNIX.mode=0644;UNIX.owner=0;UNIX.ownername=pellux; a.txt",
           "file [a.txt] 3 2026-12-31 10:00:00Z #FE00UA745F5"},
          {"modify=20270105045607;perm=flcdmpe;type=dir;unique=FE00UA74E66;UNIX.group=0;"
           "UNIX.groupname=root;UNIX.mode=0755;UNIX.owner=0;UNIX.ownername=pellux; dir with space",
           "dir [dir with space] 2027-01-05 04:56:07Z #FE00UA74E66"},
          {"modify=20270105045607;perm=adfrw;size=2;type=file;unique=FE00UA74741;UNIX.group=0;"
           "UNIX.groupname=root;UNIX.mode=0644;UNIX.owner=0;UNIX.ownername=pellux;  leading blank",
           "file [ leading blank] 2 2027-01-05 04:56:07Z #FE00UA74741"},
          {"modify=20270105045607;perm=adfrw;size=2;type=file;unique=FE00UA74D7B;UNIX.group=0;"
           "UNIX.groupname=root;UNIX.mode=0644;UNIX.owner=0;UNIX.ownername=pellux; trailing blank ",
           "file [trailing blank ] 2 2027-01-05 04:56:07Z #FE00UA74D7B"},
          {"modify=20270105045607;perm=adfrw;size=5;type=OS.unix=symlink;unique=FE00UA745F5;"
           "UNIX.group=0;UNIX.groupname=root;UNIX.mode=0777;UNIX.owner=0;UNIX.ownername=pellux; "
           "link",
           "link [link] 2027-01-05 04:56:07Z #FE00UA745F5"},
          {"modify=20270105045607;perm=flcdmpe;type=pdir;unique=FE00UA745E4;UNIX.group=0;"
           "UNIX.groupname=root;UNIX.mode=0777;UNIX.owner=0;UNIX.ownername=pellux; ..",
           "skipped"},
          {"modify=20270105045607;perm=adfrw;size=5000000000;type=file;unique=FE00UA74E58;"
           "UNIX.group=0;UNIX.groupname=root;UNIX.mode=0644;UNIX.owner=0;UNIX.ownername=pellux; "
           "big.bin",
           "file [big.bin] 5000000000 2027-01-05 04:56:07Z #FE00UA74E58"},
          {"modify=19990101000000;perm=adfrw;size=2;type=file;unique=FE00UA74E6A;UNIX.group=0;"
           "UNIX.groupname=root;UNIX.mode=0644;UNIX.owner=0;UNIX.ownername=pellux; old.txt",
           "file [old.txt] 2 1999-01-01 00:00:00Z #FE00UA74E6A"},
          // pure-ftpd 1.0.50: sizd for directories, slink, unknown for a device
          {"type=cdir;sizd=4096;modify=20270105045622;UNIX.mode=0777;UNIX.uid=0;UNIX.gid=0;"
           "unique=fe00ga740d3; .",
           "this directory #fe00ga740d3"},
          {"type=OS.unix=slink:;size=5;modify=20270105045622;UNIX.mode=0777;UNIX.uid=0;UNIX.gid=0;"
           "unique=fe00ga74168; link",
           "link [link] 2027-01-05 04:56:22Z #fe00ga74168"},
          {"type=unknown;size=0;modify=20270105045622;UNIX.mode=0644;UNIX.uid=0;UNIX.gid=0;"
           "unique=fe00ga74259; null",
           "other [null] 2027-01-05 04:56:22Z #fe00ga74259"},
          {"type=dir;sizd=4096;modify=20270105045622;UNIX.mode=0755;UNIX.uid=0;UNIX.gid=0;"
           "unique=fe00ga74173; sub",
           "dir [sub] 2027-01-05 04:56:22Z #fe00ga74173"},
          // pyftpdlib 1.5.7: a link shown as what it points to, a directory's size left out
          {"modify=20261231100000;perm=radfwMT;size=3;type=file;unique=fe00ga75f88; link",
           "file [link] 3 2026-12-31 10:00:00Z #fe00ga75f88"},
          {"modify=20270105045627;perm=eldfmMTcp;size=4096;type=dir;unique=fe00ga75f7f; dir with "
           "space",
           "dir [dir with space] 2027-01-05 04:56:27Z #fe00ga75f7f"},
      });
}

// Fact names and the type's value are read in either case, fractions of a second are dropped, and
// second 60 is taken as a leap second. The first blank ends the facts, so "type=file; name; with =
// and ;" has the name "name; with = and ;". Unknown facts and empty ones between semicolons do no
// harm, but a known fact with a bad value spoils the whole line. Without a type, or without a
// name, nothing can be read.
TEST(ReadMlsdLine, TheFormsOfTheFactsAndWhatCannotBeRead) {
  expectLines(
      readMlsdLine,
      {
          {"Type=FILE;Size=7;Modify=20010203040506.789; x", "file [x] 7 2001-02-03 04:05:06Z"},
          {"type=file; name; with = and ;", "file [name; with = and ;]"},
          {"type=file;size=1;UNIX.mode=0644;x.unknown=; a b", "file [a b] 1"},
          {"type=file;;; x", "file [x]"},
          {"type=file;modify=20011231235960; leap", "file [leap] 2001-12-31 23:59:60Z"},
          {"type=dir; .", "skipped"},
          {"type=file; ..", "skipped"},
          {"", "skipped"},
          {"size=1;modify=20010203040506; no type", "unreadable"},
          {"type=file;size=-1; x", "unreadable"},
          {"type=file;size=18446744073709551616; x", "unreadable"},
          {"type=file;size=12k; x", "unreadable"},
          {"type=file;modify=2001020304050; x", "unreadable"},
          {"type=file;modify=20011302040506; x", "unreadable"},
          {"type=file;modify=20010203240506; x", "unreadable"},
          {"type=file;modify=20010203040506.x; x", "unreadable"},
          {"type=file;unique=; x", "unreadable"},
          {"type=file;broken; x", "unreadable"},
          {"type=file;size=1;", "unreadable"},
          {"type=file;size=1; ", "unreadable"},
          {" type=file; x", "unreadable"},
      });
}

// The name starts exactly one blank after the time or year, so two blanks mean a name that begins
// with one. The first date after the size counts, which is why "Dec 31 10:00 tricky" remains a
// name. An arrow splits off a target for links only; in a file's name it stays. A clock time comes
// without a year, and a year comes without a clock time. For a device the numbers "1,   3" stand
// where the size would be, and no size is shown.
TEST(ReadListLine, UnixLinesOfRealServers) {
  expectLines(
      readListLine,
      {
          // proftpd 1.3.8
          {"drwxrwxrwx   4 pellux   root         4096 Jan  5 04:56 .", "skipped"},
          {"-rw-r--r--   1 pellux   root            3 Dec 31 10:00 a.txt",
           "file [a.txt] 3 12-31 10:00"},
          {"-rw-r--r--   1 pellux   root            2 Jan  5 04:56  leading blank",
           "file [ leading blank] 2 01-05 04:56"},
          {"-rw-r--r--   1 pellux   root            2 Jan  5 04:56 trailing blank ",
           "file [trailing blank ] 2 01-05 04:56"},
          {"-rw-r--r--   1 pellux   root            2 Jan  5 04:56 Dec 31 10:00 tricky",
           "file [Dec 31 10:00 tricky] 2 01-05 04:56"},
          {"-rw-r--r--   1 pellux   root            2 Jan  5 04:56 arrow -> name",
           "file [arrow -> name] 2 01-05 04:56"},
          {"lrwxrwxrwx   1 pellux   root            5 Jan  5 04:56 link -> a.txt",
           "link [link] 01-05 04:56 -> [a.txt]"},
          {"crw-r--r--   1 pellux   root            0 Jan  5 04:56 null",
           "other [null] 01-05 04:56"},
          {"-rw-r--r--   1 pellux   root            2 Jan  1  1999 old.txt",
           "file [old.txt] 2 1999-01-01"},
          {"-rw-r--r--   1 pellux   root     5000000000 Jan  5 04:56 big.bin",
           "file [big.bin] 5000000000 01-05 04:56"},
          // pure-ftpd 1.0.50: numeric owners
          {"drwxr-xr-x    2 0          0                4096 Jan  5 04:56 dir with space",
           "dir [dir with space] 01-05 04:56"},
          // pyftpdlib 1.5.7 and vsftpd 3.0.3: days with a leading zero
          {"-rw-r--r--   1 root     root            2 Jan 01  1999 old.txt",
           "file [old.txt] 2 1999-01-01"},
          {"drwxr-xr-x   2 root     root         4096 Jan 05 04:56 sub", "dir [sub] 01-05 04:56"},
          {"-rw-r--r--    1 0        0               2 Jan 05 04:56 Dec 31 10:00 tricky",
           "file [Dec 31 10:00 tricky] 2 01-05 04:56"},
          // inetutils ftpd 2.4: a total line, a device's numbers
          {"total 48", "skipped"},
          {"crw-r--r--  1 nobody  nogroup    1,   3 Jan  5 04:56 null", "other [null] 01-05 04:56"},
          {"prw-r--r--  1 nobody  nogroup             0 Jan  5 04:56 fifo",
           "other [fifo] 01-05 04:56"},
          {"lrwxrwxrwx  1 nobody  nogroup             5 Jan  5 04:56 link -> a.txt",
           "link [link] 01-05 04:56 -> [a.txt]"},
      });
}

// The group may be missing, and a '+' or '.' may follow the nine permission letters. Feb 29 passes
// without a year, as there is no year to check it against. A link splits at its first arrow: "a ->
// b -> c" gives the name "a" and the target "b -> c". After the date, one blank and nothing more
// is unreadable, while two blanks give a name of one blank. The word "total" needs one number and
// nothing behind it.
TEST(ReadListLine, UnixFormsAndWhatCannotBeRead) {
  expectLines(
      readListLine,
      {
          {"-rw-r--r-- 1 owner 1234 Mar  3 2021 no group", "file [no group] 1234 2021-03-03"},
          {"-rw-r--r--+ 1 o g 5 Feb 29 9:05 acl", "file [acl] 5 02-29 09:05"},
          {"-rw-r--r--. 1 o g 5 feb 28 23:59 context", "file [context] 5 02-28 23:59"},
          {"brw-rw---- 1 root disk 8, 0 Jan 1 2020 sda", "other [sda] 2020-01-01"},
          {"srwxrwxrwx 1 o g 0 Jan 1 2020 socket", "other [socket] 2020-01-01"},
          {"lrwxrwxrwx 1 o g 5 Jan 1 2020 no arrow", "link [no arrow] 2020-01-01"},
          {"lrwxrwxrwx 1 o g 5 Jan 1 2020 a -> b -> c", "link [a] 2020-01-01 -> [b -> c]"},
          {"drwxr-xr-x 2 o g 4096 Jan 1 2020 ..", "skipped"},
          {"-rw-r--r-- 1 o g 5 Jan 1 2020 .hidden", "file [.hidden] 5 2020-01-01"},
          {"-rw-r--r-- 1 o g 5 Jan 1 2020 ...", "file [...] 5 2020-01-01"},
          {"-rw-r--r-- 1 o g 5 Jan 1 2020  ", "file [ ] 5 2020-01-01"},
          {"", "skipped"},
          {"total 0", "skipped"},
          {"total", "unreadable"},
          {"total 12 files", "unreadable"},
          {"-rw-r--r-- 1 o g 5 Jan 1 2020", "unreadable"},
          {"-rw-r--r-- 1 o g 5 Jan 1 2020 ", "unreadable"},
          {"-rw-r--r-- 1 o g five Jan 1 2020 x", "unreadable"},
          {"-rw-r--r-- 1 o g 5 Jab 1 2020 x", "unreadable"},
          {"-rw-r--r-- 1 o g 5 Jan 32 2020 x", "unreadable"},
          {"-rw-r--r-- 1 o g 5 Jan 1 24:00 x", "unreadable"},
          {"-rw-r--r-- 1 o g 5 Jan 1 10:60 x", "unreadable"},
          {"-rw-r--r-- 1 o g 5 Jan 1 20201 x", "unreadable"},
          {"-rw-r--r-- 1 o g 99999999999999999999 Jan 1 2020 x", "unreadable"},
          {"?rw-r--r-- 1 o g 5 Jan 1 2020 x", "unreadable"},
          {"-rw-r--r-x- 1 o g 5 Jan 1 2020 x", "unreadable"},
          {"-rwxrwxrwz 1 o g 5 Jan 1 2020 x", "unreadable"},
          {"Jan 1 2020 x", "unreadable"},
      });
}

// The month comes first. With AM or PM the hour runs from 1 to 12: 12:00AM becomes 00:00, 12:30PM
// stays 12:30 and 02:21PM becomes 14:21. Two-digit years turn at 70, so 69 is 2069 and 70 is 1970.
// Sizes may be grouped by commas or dots, but in threes and with one kind of mark: "1,234,567" is
// 1234567, while "12,34" and "1,234.567" are unreadable.
TEST(ReadListLine, TheDosForm) {
  expectLines(
      readListLine,
      {
          {"01-05-27  02:21PM       <DIR>          name", "dir [name] 2027-01-05 14:21"},
          {"12-31-99  11:59AM                 1234 old.txt",
           "file [old.txt] 1234 1999-12-31 11:59"},
          {"01-01-70  12:00AM                    0 midnight", "file [midnight] 0 1970-01-01 00:00"},
          {"06-30-69  12:30PM              1,234,567 noon", "file [noon] 1234567 2069-06-30 12:30"},
          {"06-30-00  01:00pm                1.234 dots", "file [dots] 1234 2000-06-30 13:00"},
          {"02-03-2027  14:21             5000000000 four digits and 24 hours",
           "file [four digits and 24 hours] 5000000000 2027-02-03 14:21"},
          {"01-05-27  02:21PM                   12 name with  two blanks",
           "file [name with  two blanks] 12 2027-01-05 14:21"},
          {"01-05-27  02:21PM       <DIR>          .", "skipped"},
          {"01-05-27  02:21PM                12,34 x", "unreadable"},
          {"01-05-27  02:21PM                1,2345 x", "unreadable"},
          {"01-05-27  02:21PM               ,123 x", "unreadable"},
          {"01-05-27  02:21PM                1,234.567 x", "unreadable"},
          {"13-05-27  02:21PM                   12 x", "unreadable"},
          {"01-05-27  13:21PM                   12 x", "unreadable"},
          {"01-05-27  00:21AM                   12 x", "unreadable"},
          {"01-05-27  02:21PM                   12", "unreadable"},
          {"01-05-27  02:21PM       <DIR>", "unreadable"},
          {"01/05/27  02:21PM                   12 x", "unreadable"},
      });
}

TEST(EpochSeconds, FieldsReadAsUtcAndNothingWithoutAYear) {
  EXPECT_EQ(epochSeconds(ListedTime{1970, 1, 1, 0, 0, 0}), 0);
  EXPECT_EQ(epochSeconds(ListedTime{2001, 9, 9, 1, 46, 40}), 1000000000);
  // One second before 1 March 2024, so the leap day has to be counted.
  EXPECT_EQ(epochSeconds(ListedTime{2024, 2, 29, 23, 59, 59}), 1709251199);
  // A LIST line with a clock time carries no year. The result is then empty rather than a guess at
  // the year.
  EXPECT_EQ(epochSeconds(ListedTime{0, 12, 31, 10, 0, 0}), std::nullopt);
}

std::string entryNames(const Listing& listing) {
  std::string names;
  for (const ListingEntry& entry : listing.entries) names += "[" + entry.name + "]";
  return names;
}

// A line ends at LF, with a CR directly before it removed; a CR elsewhere stays in the name. A
// last line without its end counts as unreadable even if it looks whole, because its name may have
// been cut short.
TEST(ReadListing, LineEndsAndWhatMakesAListingCut) {
  struct Case {
    std::string name;
    std::string bytes;
    bool transferComplete;
    std::string entries;
    std::size_t unreadable;
    ListingCut cut;
  };
  const std::string a = "-rw-r--r-- 1 o g 1 Jan 1 2020 a";
  const std::string b = "drwxr-xr-x 2 o g 4096 Jan 1 2020 b";
  // The prefix "-rw-r--r-- 1 o g 1 Jan 1 2020 " has 30 characters, so a name of kListingLineMax -
  // 30 makes a line of exactly the bound, its CR LF not counted. One character more makes a line
  // unreadable, yet the lines after it are still read.
  const std::vector<Case> cases = {
      {"CR LF", a + "\r\n" + b + "\r\n", true, "[a][b]", 0, ListingCut::None},
      {"LF alone", a + "\n" + b + "\n", true, "[a][b]", 0, ListingCut::None},
      {"a CR inside a name stays", a + "\rx\r\n", true, "[a\rx]", 0, ListingCut::None},
      {"empty", "", true, "", 0, ListingCut::None},
      {"the last line without its end", a + "\r\n" + b, true, "[a]", 1, ListingCut::NoLineEnd},
      {"the transfer broke", a + "\r\n", false, "[a]", 0, ListingCut::Broken},
      {"an unreadable line", a + "\r\nnonsense\r\n" + b + "\r\n", true, "[a][b]", 1,
       ListingCut::None},
      {"a line past the bound", std::string(kListingLineMax + 1, 'x') + "\r\n" + a + "\r\n", true,
       "[a]", 1, ListingCut::None},
      {"a line at the bound",
       "-rw-r--r-- 1 o g 1 Jan 1 2020 " + std::string(kListingLineMax - 30, 'n') + "\r\n", true,
       "[" + std::string(kListingLineMax - 30, 'n') + "]", 0, ListingCut::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Listing listing = readListing(c.bytes, ListingFormat::List, c.transferComplete);
    EXPECT_EQ(entryNames(listing), c.entries);
    EXPECT_EQ(listing.unreadable.size(), c.unreadable);
    EXPECT_EQ(listing.cut, c.cut);
    // Both conditions matter: one unreadable line makes a listing incomplete even when the
    // transfer ended well.
    EXPECT_EQ(listing.complete(), c.unreadable == 0 && c.cut == ListingCut::None);
  }
}

TEST(ReadListing, BytesInAnyPiecesReadAsAtOnce) {
  const std::string bytes =
      "type=cdir;unique=R1; /top\r\n"
      "type=pdir;unique=P; ..\r\n"
      "type=file;size=3;modify=20261231100000;unique=F1; a.txt\r\n"
      "type=dir;unique=D1; sub dir\r\n"
      "garbage\r\n";
  // The sizes run from single bytes to the whole text at once, so the cuts also fall between CR
  // and LF and inside facts and names.
  for (std::size_t piece = 1; piece <= bytes.size(); ++piece) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    ListingReader reader(ListingFormat::Mlsd);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      // substr shortens the last piece by itself where fewer bytes are left.
      ASSERT_TRUE(reader.feed(std::string_view(bytes).substr(at, piece)));
    }
    const Listing listing = reader.finish(true);
    EXPECT_EQ(entryNames(listing), "[a.txt][sub dir]");
    // The id comes from the cdir line, which adds no entry of its own; the pdir line's "P" must
    // not replace it.
    EXPECT_EQ(listing.directoryUnique, "R1");
    ASSERT_EQ(listing.unreadable.size(), 1u);
    EXPECT_EQ(listing.unreadable[0], "garbage");
    EXPECT_EQ(listing.cut, ListingCut::None);
  }
}

TEST(ReadListing, ADirectoryPastTheEntryBoundIsRefusedAndAnOverlongLineIsNotKept) {
  ListingReader reader(ListingFormat::Mlsd);
  const std::string line = "type=file;size=1; f\r\n";
  // Counts the lines accepted. The loop's own limit lies one above the bound, so a reader that
  // never refused would fail the next check instead of looping for ever.
  std::size_t fed = 0;
  while (fed <= kListingEntriesMax && reader.feed(line)) ++fed;
  EXPECT_EQ(fed, kListingEntriesMax);  // the one past the bound is refused
  // The refusal lasts: a further line is turned down too, and finish reports TooManyEntries
  // although it is told that the transfer was complete.
  EXPECT_FALSE(reader.feed(line));
  const Listing listing = reader.finish(true);
  EXPECT_EQ(listing.cut, ListingCut::TooManyEntries);
  EXPECT_EQ(listing.entries.size(), kListingEntriesMax);
  EXPECT_FALSE(listing.complete());

  // A line that never ends keeps no more than the bound while it arrives.
  ListingReader endless(ListingFormat::List);
  // Sixty-four blocks of 65536 bytes make 4194304 bytes without a line end. Every feed must still
  // return true, since an overlong line, unlike too many entries, does not stop the reading.
  const std::string block(65536, 'y');
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(endless.feed(block));
  const Listing cut = endless.finish(true);
  EXPECT_EQ(cut.cut, ListingCut::NoLineEnd);
  ASSERT_EQ(cut.unreadable.size(), 1u);
  // Just the first kUnreadableLineShown bytes of the line are reported, however much of it
  // arrived.
  EXPECT_EQ(cut.unreadable[0], std::string(kUnreadableLineShown, 'y'));
}

}  // namespace
}  // namespace pellux
