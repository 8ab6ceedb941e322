#pragma once
// Where a list run takes its entries from: a list file is one source, a list made in memory
// (a plan of work, a test) another. Entries come with their fields already split, so that a
// runner and the steps it runs never split a text again.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/list_file_reader.h"

namespace pellux {

/// One entry of a list run.
struct ListEntry {
  /// The entry as the list gives it: what a name-only step (del, mkd, rmd) acts on, and what its
  /// report record and log lines name.
  std::string text;
  /// The text before the first "=", the whole text without one.
  std::string name;
  /// The text after the first "=", kept when it is empty; std::nullopt without "=".
  std::optional<std::string> second;

  /// The entry of a list-file line: split at its first "=".
  static ListEntry fromLine(std::string line);
  /// A name and a second name given apart, as a plan gives them; the text joins them with "=".
  static ListEntry pair(std::string name, std::string second);
};

class EntrySource {
 public:
  enum class Next { Entry, End, Error };
  virtual ~EntrySource() = default;
  /// The next entry. After Error, error() holds the error number (0 for a line longer than a
  /// list allows), and every further call gives Error again.
  virtual Next next(ListEntry& entry) = 0;
  virtual int error() const = 0;
};

/// The entries of a list file, by the list-file format.
class ListFileEntries final : public EntrySource {
 public:
  /// The reader to open the file with.
  ListFileReader& reader() { return reader_; }
  Next next(ListEntry& entry) override;
  int error() const override { return reader_.error(); }

 private:
  ListFileReader reader_;
  std::string line_;
};

/// Entries held in memory, in their order; with `errorAfterLast`, the last one is followed by an
/// error with that number instead of the end.
class EntryList final : public EntrySource {
 public:
  explicit EntryList(std::vector<ListEntry> entries, std::optional<int> errorAfterLast = {})
      : entries_(std::move(entries)), error_(errorAfterLast) {}
  Next next(ListEntry& entry) override;
  int error() const override { return error_.value_or(0); }

 private:
  std::vector<ListEntry> entries_;
  std::size_t next_ = 0;
  std::optional<int> error_;
};

}  // namespace pellux
