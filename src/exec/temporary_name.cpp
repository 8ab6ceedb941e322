#include "exec/temporary_name.h"

#include "exec/base_name.h"
#include "ftp/ftp_client.h"

namespace pellux {

std::optional<std::string> temporaryName(std::string_view path) {
  const std::string_view base = baseName(path);
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  const std::string_view directory = path.substr(0, path.size() - base.size());
  return std::string(directory) + std::string(kTemporaryPrefix) + std::string(base) +
         std::string(kTemporarySuffix);
}

bool isTemporaryName(std::string_view path) {
  const std::string_view base = baseName(path);
  return base.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
         base.starts_with(kTemporaryPrefix) && base.ends_with(kTemporarySuffix);
}

std::optional<ArgumentFault> temporaryArgumentFault(std::string_view remoteName) {
  const auto temporary = temporaryName(remoteName);
  if (!temporary) return std::nullopt;
  if (baseName(*temporary).size() > kFileNameMax) return ArgumentFault::TooLong;
  return argumentFault(*temporary, kNameArgumentMax);
}

}  // namespace pellux
