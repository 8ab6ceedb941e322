#include "batch/help_line.h"

#include "core/text.h"

namespace pellux {

std::string filledHelp(const HelpLine& line) {
  std::string text;
  std::string_view rest = line.text;
  for (const HelpValue& value : line.values) {
    if (!value.given) break;
    const std::size_t at = rest.find("{}");
    text.append(rest.substr(0, at));
    text.append(value.isText ? std::string(value.text) : signedDecimal(value.number));
    rest.remove_prefix(at + 2);
  }
  return text.append(rest);
}

}  // namespace pellux
