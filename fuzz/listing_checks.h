/*
 * Reads one listing twice, whole and in pieces, and aborts on the first rule that breaks. The
 * first two input bytes choose the piece size and whether the transfer counts as complete; the
 * rest is the listing. The whole reading goes through the shape checks, which pass each entry's
 * time on to the time checks. The pieced reading is only compared with it, so equality carries the
 * same rules over.
 */
#pragma once
// What every listing the listing reader gives must keep, whatever bytes it was given: the
// checks the MLSD and LIST targets share.
#include <string>

#include "ftp/listing.h"
#include "fuzz_support.h"

namespace pellux::fuzz {

inline void checkTime(const ListedTime& time, bool utc) {
  check(time.utc == utc, "only MLSD times are UTC");
  // The day is not checked against the month, so 31 February passes.
  check(time.month >= 1 && time.month <= 12 && time.day >= 1 && time.day <= 31,
        "dates are in range");
  // Second 60 is allowed for a leap second.
  check(time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 &&
            time.second >= 0 && time.second <= 60,
        "times are in range");
  check(time.year == 0 || (time.year >= 1 && time.year <= 9999), "years are in range");
  // Year 0 stands for a year left out. The rule runs one way: a time with minute precision may
  // still have a year.
  check(time.year != 0 || time.precision == ListedTime::Precision::Minute,
        "only the HH:MM form leaves the year out");
}

inline void checkListing(const Listing& listing, ListingFormat format) {
  // Unreadable lines count toward the bound together with the entries.
  check(listing.entries.size() + listing.unreadable.size() <= kListingEntriesMax,
        "no more than the bound of entries");
  for (const ListingEntry& entry : listing.entries) {
    check(!entry.name.empty(), "every entry has a name");
    check(entry.name.size() <= kListingLineMax, "a name is no longer than a line");
    check(entry.name.find('\n') == std::string::npos, "a name holds no line end");
    check(entry.name != "." && entry.name != "..", ". and .. are never entries");
    // A file may lack a size, and a link may have an empty target.
    check(entry.type == EntryType::File || !entry.size, "only files have sizes");
    check(entry.linkTarget.empty() || entry.type == EntryType::Link, "only links have targets");
    if (entry.modified) checkTime(*entry.modified, format == ListingFormat::Mlsd);
  }
  for (const std::string& line : listing.unreadable) {
    check(line.size() <= kUnreadableLineShown, "an unreadable line is shown cut");
  }
  check(listing.complete() == (listing.cut == ListingCut::None && listing.unreadable.empty()),
        "complete means neither cut nor unreadable");
}

// The counts are compared first, which keeps the index into the second listing in range.
inline bool sameEntries(const Listing& a, const Listing& b) {
  if (a.entries.size() != b.entries.size() || a.unreadable != b.unreadable || a.cut != b.cut ||
      a.directoryUnique != b.directoryUnique) {
    return false;
  }
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const ListingEntry& x = a.entries[i];
    const ListingEntry& y = b.entries[i];
    if (x.name != y.name || x.type != y.type || x.size != y.size || x.modified != y.modified ||
        x.unique != y.unique || x.linkTarget != y.linkTarget) {
      return false;
    }
  }
  return true;
}

/// Reads the bytes at once and in pieces of a size the first byte chooses; both must give the
/// same listing, and it must keep its shape.
inline void fuzzListing(const std::uint8_t* data, std::size_t size, ListingFormat format) {
  InputBytes input(data, size);
  // The 1 keeps the loop below advancing: byte 63 gives pieces of 64, byte 64 pieces of 1.
  const std::size_t piece = 1 + input.byte() % 64;
  const bool complete = input.byte() % 2 == 0;
  const std::string_view bytes = input.rest();
  const Listing whole = readListing(bytes, format, complete);
  checkListing(whole, format);
  ListingReader reader(format);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    // A refusal ends the feeding, but finish still runs, so the early stop is compared too.
    if (!reader.feed(bytes.substr(at, piece))) break;
  }
  check(sameEntries(whole, reader.finish(complete)), "pieces read as the whole");
  if (!complete) check(!whole.complete(), "a broken transfer is never complete");
}

}  // namespace pellux::fuzz
