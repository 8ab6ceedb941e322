/*
 * Splits list entries into a name and an optional second name, and hands them out one by one from
 * a list file or from memory. Both sources fill the caller's entry only when they return Entry.
 */
#include "exec/entry_source.h"

#include <utility>

namespace pellux {

ListEntry ListEntry::fromLine(std::string line) {
  ListEntry entry;
  const std::size_t equals = line.find('=');
  entry.name = line.substr(0, equals);
  if (equals != std::string::npos) entry.second = line.substr(equals + 1);
  // Moved last, since both substr calls read the line; "a=b=c" has given "a" and "b=c".
  entry.text = std::move(line);
  return entry;
}

ListEntry ListEntry::pair(std::string name, std::string second) {
  ListEntry entry;
  entry.text = name + "=" + second;
  entry.name = std::move(name);
  entry.second = std::move(second);
  return entry;
}

EntrySource::Next ListFileEntries::next(ListEntry& entry) {
  switch (reader_.next(line_)) {
    case ListFileReader::Next::Line:
      entry = ListEntry::fromLine(line_);
      return Next::Entry;
    case ListFileReader::Next::End:
      return Next::End;
    case ListFileReader::Next::Error:
      break;
  }
  return Next::Error;
}

EntrySource::Next EntryList::next(ListEntry& entry) {
  if (next_ < entries_.size()) {
    entry = entries_[next_++];
    return Next::Entry;
  }
  // next_ stays at the end, so further calls repeat this answer.
  return error_ ? Next::Error : Next::End;
}

}  // namespace pellux
