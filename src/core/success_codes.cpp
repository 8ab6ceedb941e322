/*
 * Parses, matches and joins lists of expected codes; entries stay text and are read as numbers at
 * each match, so "25x" is joined unchanged yet matches 25.
 */
#include "core/success_codes.h"

#include "core/text.h"

namespace pellux {

bool SuccessCodeList::matches(long long code) const {
  for (const std::string& entry : entries) {
    if (readDecimal(entry) == code) return true;
  }
  return false;
}

std::string SuccessCodeList::joined() const {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ';';
    text += entries[i];
  }
  return text;
}

namespace {

// Text without digits also reads as 0, so only the exact text "0" may mean zero.
bool isValidEntry(std::string_view entry) { return entry == "0" || readDecimal(entry) != 0; }

}  // namespace

std::optional<SuccessCodeList> parseSuccessCodes(std::string_view text) {
  SuccessCodeList list;
  while (true) {
    const std::size_t end = text.find(';');
    const std::string_view entry = text.substr(0, end);
    if (!isValidEntry(entry)) return std::nullopt;
    list.entries.emplace_back(entry);
    if (end == std::string_view::npos) return list;
    // After a trailing ";" the empty rest goes through the check too and refuses the list.
    text.remove_prefix(end + 1);
  }
}

}  // namespace pellux
