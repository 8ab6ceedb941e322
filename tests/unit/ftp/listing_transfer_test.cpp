// Listings read into entries over a data connection: what is asked, what comes back, how a
// listing that did not end well is marked, and that none of it shows or is logged.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ftp/listing.h"
#include "unit/ftp/transfer_fixture.h"

namespace pellux {
namespace {

using Dialogue = std::vector<std::string>;
using Names = std::vector<std::string>;

class ListingTransferTest : public test::TransferTest {
 protected:
  // The data connection is opened by a callback that listDirectory runs itself, so PASV appears in
  // the dialogue ahead of the listing command. Console output is captured for the length of the
  // call and left in console for the caller to check.
  std::optional<Listing> list(ListingFormat format, std::optional<std::string_view> argument) {
    std::optional<Listing> listing;
    test::CoutCapture out;
    listing = client.listDirectory(format, argument, [&] { return client.openPassive(); });
    console = out.text();
    return listing;
  }
  std::string console;
};

// Keeps the order of the entries, so a comparison also checks that they come in the order the
// server sent them.
Names namesOf(const Listing& listing) {
  Names names;
  for (const ListingEntry& entry : listing.entries) names.push_back(entry.name);
  return names;
}

const std::string kUnixLines =
    "-rw-r--r-- 1 o g 5 Jan 1 2020 a.txt\r\ndrwxr-xr-x 2 o g 0 Jan 1 2020 sub\r\n";

TEST_F(ListingTransferTest, ReadsTheEntriesAndMarksAListingThatDidNotEndWell) {
  struct Row {
    std::string name;
    ListingFormat format;
    std::optional<std::string> argument;
    std::function<void(test::ScriptedFtpServer&)> script;
    Dialogue dialogue;
    // An empty list and std::nullopt differ: an empty directory is a listing with no entries, a
    // refused command gives no listing. In the latter case cut is not compared.
    std::optional<Names> names;  ///< std::nullopt: no listing
    ListingCut cut;
    FailureCause cause;
    std::uint16_t detail;
  };
  // A listing that ended badly is still returned, with the entries that arrived whole and a mark
  // in cut. In the row without the last line end, b.t is left out, since it may be the start of a
  // longer name. The last row shows PASV without a listing command: the argument is refused only
  // after the data connection has been opened.
  const std::vector<Row> rows = {
      {"LIST without an argument",
       ListingFormat::List,
       std::nullopt,
       [](auto& s) { s.on("LIST").sendData(kUnixLines); },
       {"PASV", "LIST"},
       Names{"a.txt", "sub"},
       ListingCut::None,
       FailureCause::NoFailure,
       0},
      {"MLSD of a directory, LF line ends",
       ListingFormat::Mlsd,
       "dir one",
       [](auto& s) { s.on("MLSD dir one").sendData("type=file;size=5; a.txt\ntype=dir; sub\n"); },
       {"PASV", "MLSD dir one"},
       Names{"a.txt", "sub"},
       ListingCut::None,
       FailureCause::NoFailure,
       0},
      {"an empty directory",
       ListingFormat::Mlsd,
       std::nullopt,
       [](auto& s) { s.on("MLSD").sendData(""); },
       {"PASV", "MLSD"},
       Names{},
       ListingCut::None,
       FailureCause::NoFailure,
       0},
      {"the last line without its line end",
       ListingFormat::Mlsd,
       std::nullopt,
       [](auto& s) { s.on("MLSD").sendData("type=file; a.txt\r\ntype=file; b.t"); },
       {"PASV", "MLSD"},
       Names{"a.txt"},
       ListingCut::NoLineEnd,
       FailureCause::NoFailure,
       0},
      // The server resets the data connection and still says 226.
      {"the data connection broke",
       ListingFormat::List,
       std::nullopt,
       [](auto& s) {
         // The cut falls exactly after the second line end, so both entries are complete and no
         // partial line hints at the loss. The mark has to come from the broken connection itself,
         // as the 226 reports success and the cause stays NoFailure.
         s.on("LIST")
             .sendData(kUnixLines + std::string(100000, 'x'))
             .cutDataAfter(kUnixLines.size())
             .finalReply("226 Transfer complete.\r\n");
       },
       {"PASV", "LIST"},
       Names{"a.txt", "sub"},
       ListingCut::Broken,
       FailureCause::NoFailure,
       0},
      {"a closing reply that is no success",
       ListingFormat::List,
       std::nullopt,
       [](auto& s) { s.on("LIST").sendData(kUnixLines).finalReply("451 Local error.\r\n"); },
       {"PASV", "LIST"},
       Names{"a.txt", "sub"},
       ListingCut::Broken,
       FailureCause::ServerReplyFailure,
       451},
      {"refused",
       ListingFormat::Mlsd,
       "missing",
       [](auto& s) { s.on("MLSD missing").reply("550 No such directory.\r\n"); },
       {"PASV", "MLSD missing"},
       std::nullopt,
       ListingCut::None,
       FailureCause::ServerReplyFailure,
       550},
      {"an argument that would end the line",
       ListingFormat::List,
       "a\r\nDELE b",
       [](auto&) {},
       {"PASV"},
       std::nullopt,
       ListingCut::None,
       FailureCause::BadCommandSyntax,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.script(server);
    client.clearFailure();
    // The rows share one server and its transcript keeps growing, so only the lines added after
    // this point belong to the row.
    const std::size_t before = server.transcript().size();
    const std::optional<Listing> listing = list(row.format, row.argument);
    const Dialogue all = server.transcript();
    EXPECT_EQ(Dialogue(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), row.dialogue);
    // Must stop the test on a mismatch, because the names are dereferenced below whenever there is
    // a listing.
    ASSERT_EQ(listing.has_value(), row.names.has_value());
    if (listing) {
      EXPECT_EQ(namesOf(*listing), *row.names);
      EXPECT_EQ(listing->cut, row.cut);
    }
    EXPECT_EQ(client.failure().cause, row.cause);
    if (row.cause != FailureCause::NoFailure) {
      EXPECT_EQ(client.failure().detail, row.detail);
    }
    EXPECT_EQ(console, "");
  }
  EXPECT_TRUE(logLines().empty());
}

// A listing refused for its size is not read to its end; the closing reply it leaves is read
// off, so that the next command gets its own.
TEST_F(ListingTransferTest, AListingTooLongToKeepIsCutAndTheSessionGoesOn) {
  std::string lines;
  // The <= makes one line more than the limit, the smallest listing that has to be cut. The
  // entries up to the limit are kept.
  for (std::size_t i = 0; i <= kListingEntriesMax; ++i) {
    lines += "type=file;size=1; f" + std::to_string(i) + "\r\n";
  }
  server.on("MLSD").sendData(lines);
  const std::optional<Listing> listing = list(ListingFormat::Mlsd, std::nullopt);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->cut, ListingCut::TooManyEntries);
  EXPECT_EQ(listing->entries.size(), kListingEntriesMax);
  std::string directory;
  // Only keeps the command's output off the console; its text is not checked.
  test::CoutCapture quiet;
  EXPECT_TRUE(client.printDirectory(directory));
}

}  // namespace
}  // namespace pellux
