/*
 * Turns the bytes of a listing, in whatever pieces they arrive, into entries and unreadable lines.
 * feed gathers bytes in line_ up to each LF and hands the line to takeLine, which has it parsed
 * and files the result in listing_. finish must come last: it judges any unended line, settles the
 * cut and hands the listing over.
 */
#include "ftp/listing.h"
#include "platform/civil_time.h"

namespace pellux {

std::optional<std::int64_t> epochSeconds(const ListedTime& time) {
  if (time.year == 0) return std::nullopt;
  const std::int64_t days = platform::civil::daysFromCivil(
      time.year, static_cast<unsigned>(time.month), static_cast<unsigned>(time.day));
  // A leap second counts into the next minute: 23:59:60 gives the same value as 00:00:00 of the
  // next day.
  return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

bool ListingReader::feed(std::string_view bytes) {
  while (!bytes.empty() && listing_.cut != ListingCut::TooManyEntries) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // Past the bound only the fact that the line is too long is kept.
    const std::size_t room = kListingLineMax + 1 - line_.size();
    // The one byte of room past kListingLineMax is for the CR: 2048 bytes of text and a CR still
    // fit.
    lineTooLong_ = lineTooLong_ || piece.size() > room;
    line_.append(piece.substr(0, room));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
    // Tested on the gathered line, not on the piece, so a CR and LF that arrive in separate calls
    // still end the line together.
    if (line_.ends_with('\r')) line_.pop_back();
    takeLine(line_);
    line_.clear();
    lineTooLong_ = false;
  }
  return listing_.cut != ListingCut::TooManyEntries;
}

void ListingReader::takeLine(std::string_view line) {
  ListingLine read;
  if (!lineTooLong_ && line.size() <= kListingLineMax) {
    read = format_ == ListingFormat::Mlsd ? readMlsdLine(line) : readListLine(line);
  }
  switch (read.kind) {
    case LineKind::Skipped:
      return;
    case LineKind::CurrentDirectory:
      listing_.directoryUnique = std::move(read.entry.unique);
      return;
    case LineKind::Entry:
    case LineKind::Unreadable:
      break;
  }
  // Skipped lines and cdir have returned above and do not count. With 100000 lines stored, the
  // next one is dropped and sets the cut.
  if (listing_.entries.size() + listing_.unreadable.size() >= kListingEntriesMax) {
    listing_.cut = ListingCut::TooManyEntries;
    return;
  }
  if (read.kind == LineKind::Entry) {
    listing_.entries.push_back(std::move(read.entry));
  } else {
    listing_.unreadable.emplace_back(line.substr(0, kUnreadableLineShown));
  }
}

Listing ListingReader::finish(bool transferComplete) {
  if (listing_.cut == ListingCut::None && !line_.empty()) {
    // The last line had no line end: it may be a name cut short, so it is no entry.
    listing_.unreadable.emplace_back(std::string_view(line_).substr(0, kUnreadableLineShown));
    listing_.cut = ListingCut::NoLineEnd;
  }
  // An earlier cut is kept: a broken transfer that stopped inside a line reports NoLineEnd.
  if (listing_.cut == ListingCut::None && !transferComplete) listing_.cut = ListingCut::Broken;
  line_.clear();
  Listing done = std::move(listing_);
  listing_ = Listing{};
  return done;
}

Listing readListing(std::string_view bytes, ListingFormat format, bool transferComplete) {
  ListingReader reader(format);
  // The result can be ignored because a refusal is also recorded in the listing's cut.
  reader.feed(bytes);
  return reader.finish(transferComplete);
}

}  // namespace pellux
