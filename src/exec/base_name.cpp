#include "exec/base_name.h"

namespace pellux {

std::string_view baseName(std::string_view name) {
  const std::size_t last = name.find_last_of("/\\:");
  return last == std::string_view::npos ? name : name.substr(last + 1);
}

NamePair splitListEntry(std::string_view entry) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos) {
    return {std::string(entry), std::string(baseName(entry))};
  }
  return {std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1))};
}

}  // namespace pellux
