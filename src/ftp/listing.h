#pragma once
// Directory listings as servers send them: MLSD facts, LIST in the Unix "ls -l" form and in
// the DOS/IIS form, read into entries. Pure: lines and bytes in, values out; no client, no
// console. Everything here comes from the server and is untrusted: names are kept as sent
// (the caller decides which may become local names), every number is range-checked, and a
// listing's memory is bounded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellux {

enum class EntryType : std::uint8_t { File, Directory, Link, Other };

/// A modification time as a listing gives it. MLSD gives UTC to the second; LIST gives no zone
/// and either the minute without the year (the Unix form of the last six months), the day
/// with the year (the Unix form of older files), or the minute with the year (the DOS form).
struct ListedTime {
  enum class Precision : std::uint8_t { Second, Minute, Day };
  int year = 0;  ///< 0 when the listing leaves it out (the Unix "HH:MM" form)
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  Precision precision = Precision::Second;
  bool utc = false;  ///< MLSD's times are UTC; LIST's are in the server's zone
  friend bool operator==(const ListedTime&, const ListedTime&) = default;
};

/// Seconds since 1970-01-01 of the time's fields read as UTC; std::nullopt without a year.
std::optional<std::int64_t> epochSeconds(const ListedTime& time);

struct ListingEntry {
  std::string name;  ///< as listed, blanks kept
  EntryType type = EntryType::File;
  std::optional<std::uint64_t> size;  ///< files only
  std::optional<ListedTime> modified;
  std::string unique;      ///< MLSD's unique fact; empty when not given
  std::string linkTarget;  ///< LIST's "name -> target"
};

/// What one listing line is.
enum class LineKind : std::uint8_t {
  Entry,
  CurrentDirectory,  ///< MLSD's cdir: not an entry; its unique fact names the directory
  Skipped,           ///< pdir, ".", "..", "total N", an empty line: passed over silently
  Unreadable,
};
struct ListingLine {
  LineKind kind = LineKind::Unreadable;
  ListingEntry entry;
};

/// One MLSD line, "fact=value;fact=value; name": facts type, size, modify and unique are read
/// (names and the type's values case-blind), the rest passed over; the name is everything
/// after the first blank. Unreadable without a type, with a size, modify or type value that
/// cannot be read, or without a name.
ListingLine readMlsdLine(std::string_view line);
/// One Unix "ls -l" line: a mode of ten characters (one more for ACL marks), then the link
/// count, owner, group (or not), size (or a device's "major, minor"), month, day and "HH:MM"
/// or year; the name begins one blank after the time or year, and a link's " -> target" is
/// taken off it.
ListingLine readUnixListLine(std::string_view line);
/// One DOS/IIS line: "MM-DD-YY  HH:MM[AM|PM]  <DIR>|size  name", a year of two digits (70 to
/// 99 are 19xx, 00 to 69 20xx) or four, a size with or without thousands separators.
ListingLine readDosListLine(std::string_view line);
/// One LIST line of either form, told apart by its shape.
ListingLine readListLine(std::string_view line);

enum class ListingFormat : std::uint8_t { Mlsd, List };

/// Why a listing cannot be taken as the whole directory.
enum class ListingCut : std::uint8_t {
  None,
  Broken,          ///< the data connection broke, or its closing reply was not 2xx
  NoLineEnd,       ///< its last line had no line end
  TooManyEntries,  ///< refused past kListingEntriesMax
};

struct Listing {
  std::vector<ListingEntry> entries;
  std::string directoryUnique;  ///< from MLSD's cdir line
  /// The lines that could not be read, each cut to kUnreadableLineShown bytes.
  std::vector<std::string> unreadable;
  ListingCut cut = ListingCut::None;
  /// Every line was read and the listing is whole: only then may it decide what to remove.
  bool complete() const { return cut == ListingCut::None && unreadable.empty(); }
};

/// The bounds of a listing's memory. A line longer than kListingLineMax bytes is unreadable
/// (no name that long fits a command line), so an entry holds at most that much text besides
/// its fixed fields; a directory of more than kListingEntriesMax lines that are entries or
/// unreadable is refused. With the line being read that is at most about 2 KiB per entry.
inline constexpr std::size_t kListingLineMax = 2048;
inline constexpr std::size_t kListingEntriesMax = 100000;
inline constexpr std::size_t kUnreadableLineShown = 200;

/// Reads a listing from its bytes as they arrive, keeping no more than the entries and the
/// line being read. Lines end in CR LF or LF alone.
class ListingReader {
 public:
  explicit ListingReader(ListingFormat format) : format_(format) {}
  /// Takes the next bytes; false once the listing is refused (TooManyEntries): the rest need
  /// not be read.
  bool feed(std::string_view bytes);
  /// Ends the listing; `transferComplete` is false when the data connection broke or its
  /// closing reply was not 2xx.
  Listing finish(bool transferComplete);

 private:
  void takeLine(std::string_view line);

  ListingFormat format_;
  Listing listing_;
  std::string line_;  ///< the line being read, at most kListingLineMax + 1 bytes kept
  bool lineTooLong_ = false;
};

/// The whole listing at once.
Listing readListing(std::string_view bytes, ListingFormat format, bool transferComplete);

}  // namespace pellux
