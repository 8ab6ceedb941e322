/*
 * Parses one MLSD line into an entry, the listed directory itself, or a line to skip. The line is
 * split at its first blank into facts and name, the facts are walked from left to right, and the
 * type fact then decides what the line is. The default kind is Unreadable and becomes Entry only
 * at the very end, so an early return never yields a half-read entry.
 */
#include "core/text.h"
#include "ftp/listing.h"
#include "ftp/listing_fields.h"

namespace pellux {
namespace {

using namespace listing_fields;

// "20261231100000" or "20261231100000.123": UTC to the second, the fraction passed over.
std::optional<ListedTime> readModifyFact(std::string_view value) {
  const std::size_t dot = value.find('.');
  if (dot != std::string_view::npos) {
    if (!allDigits(value.substr(dot + 1))) return std::nullopt;
    value = value.substr(0, dot);
  }
  if (value.size() != 14 || !allDigits(value)) return std::nullopt;
  const auto year = numberIn(value.substr(0, 4), 1, 9999);
  const auto month = numberIn(value.substr(4, 2), 1, 12);
  const auto day = numberIn(value.substr(6, 2), 1, 31);
  const auto hour = numberIn(value.substr(8, 2), 0, 23);
  const auto minute = numberIn(value.substr(10, 2), 0, 59);
  // 60: a leap second.
  const auto second = numberIn(value.substr(12, 2), 0, 60);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return ListedTime{*year, *month, *day, *hour, *minute, *second, ListedTime::Precision::Second,
                    true};
}

// Kept apart from EntryType because cdir and pdir are MLSD types that never become entries.
enum class TypeFact { File, Directory, CurrentDirectory, ParentDirectory, Link, Other };

// proftpd: "OS.unix=symlink"; pure-ftpd: "OS.unix=slink:<target>".
TypeFact readTypeFact(std::string_view value) {
  if (equalsIgnoreCase(value, "file")) return TypeFact::File;
  if (equalsIgnoreCase(value, "dir")) return TypeFact::Directory;
  if (equalsIgnoreCase(value, "cdir")) return TypeFact::CurrentDirectory;
  if (equalsIgnoreCase(value, "pdir")) return TypeFact::ParentDirectory;
  if (equalsIgnoreCase(value, "OS.unix=symlink") || startsWithIgnoreCase(value, "OS.unix=slink")) {
    return TypeFact::Link;
  }
  return TypeFact::Other;
}

}  // namespace

ListingLine readMlsdLine(std::string_view line) {
  ListingLine read;
  if (line.empty()) return {LineKind::Skipped, {}};
  const std::size_t blank = line.find(' ');
  // No blank, or nothing after it, means there is no name. Further blanks belong to the name:
  // "type=file;  a" names " a".
  if (blank == std::string_view::npos || blank + 1 == line.size()) return read;
  std::string_view facts = line.substr(0, blank);
  read.entry.name = std::string(line.substr(blank + 1));
  std::optional<TypeFact> type;
  while (!facts.empty()) {
    // The last fact may lack its ';': find then gives npos, which is cut to the length, and the
    // removal below is cut the same way so that it cannot run past the end.
    const std::size_t end = std::min(facts.find(';'), facts.size());
    const std::string_view fact = facts.substr(0, end);
    facts.remove_prefix(std::min(end + 1, facts.size()));
    // Splits at the first '=' only, since a value may hold another: "type=OS.unix=symlink" gives
    // "type" and "OS.unix=symlink".
    const std::size_t equals = fact.find('=');
    if (equals == std::string_view::npos) {
      if (fact.empty()) continue;
      return {};  // a fact is "name=value"
    }
    const std::string_view name = fact.substr(0, equals);
    const std::string_view value = fact.substr(equals + 1);
    if (equalsIgnoreCase(name, "type")) {
      type = readTypeFact(value);
    } else if (equalsIgnoreCase(name, "size")) {
      read.entry.size = decimalValue(value);
      // An empty result drops the facts already read, so the caller sees a plain Unreadable line.
      if (!read.entry.size) return {};
    } else if (equalsIgnoreCase(name, "modify")) {
      read.entry.modified = readModifyFact(value);
      if (!read.entry.modified) return {};
    } else if (equalsIgnoreCase(name, "unique")) {
      if (value.empty()) return {};
      read.entry.unique = std::string(value);
    }
  }
  if (!type) return {};
  switch (*type) {
    // This must come before the test for "." below: a cdir line may carry that name, and skipping
    // it would lose the unique fact that ListingReader takes from it.
    case TypeFact::CurrentDirectory:
      read.kind = LineKind::CurrentDirectory;
      return read;
    case TypeFact::ParentDirectory:
      return {LineKind::Skipped, {}};
    case TypeFact::File:
      read.entry.type = EntryType::File;
      break;
    case TypeFact::Directory:
      read.entry.type = EntryType::Directory;
      break;
    case TypeFact::Link:
      read.entry.type = EntryType::Link;
      break;
    case TypeFact::Other:
      read.entry.type = EntryType::Other;
      break;
  }
  // A server may list these as plain directories, without cdir or pdir; they must not become
  // entries.
  if (read.entry.name == "." || read.entry.name == "..") return {LineKind::Skipped, {}};
  // A directory's size is no size its copy will have (pure-ftpd sends sizd for it anyway).
  if (read.entry.type != EntryType::File) read.entry.size.reset();
  read.kind = LineKind::Entry;
  return read;
}

}  // namespace pellux
