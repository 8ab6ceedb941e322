#include "batch/keyword_table.h"

#include "core/text.h"

namespace pellux::keywords {

const KeywordRow* findKeyword(std::string_view keyword) {
  for (const KeywordRow& row : kTable) {
    if (equalsIgnoreCase(row.keyword, keyword)) return &row;
  }
  return nullptr;
}

const KeywordRow& rowFor(const Command& command) {
  const KeywordRow* first = nullptr;
  for (const KeywordRow& row : kTable) {
    if (row.kind != command.kind) continue;
    if (command.kind == CommandKind::Switch) {
      if (row.setting == command.setting) return row;
    } else if (flagFromValue(row.form) || row.flag == command.flag) {
      return row;
    }
    if (first == nullptr) first = &row;
  }
  // Only a hand-made command with a flag its kind does not use gets here; everyKindHasKeyword
  // guarantees a row of the kind exists.
  return *first;
}

}  // namespace pellux::keywords
