/*
 * Loads the tail of a partial local file and checks an arriving stream against it block by block,
 * so a resumed transfer adds data only behind matching bytes.
 */
#include "ftp/resume_overlap.h"

#include <algorithm>

#include "platform/platform.h"

namespace pellux {

std::optional<ResumeOverlap> ResumeOverlap::fromLocalFile(const std::string& path,
                                                          std::uint64_t offset, bool exact) {
  // Offset 10000 gives length 4096 and start 5904; offset 1000 gives length 1000 and start 0, so
  // the subtraction below cannot wrap.
  const std::uint64_t length = std::min(offset, kResumeOverlap);
  const std::uint64_t start = offset - length;
  platform::File file = platform::File::openRead(path);
  if (!file || !file.seek(start)) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const long got = file.read(bytes.data() + filled, bytes.size() - filled);
    if (got <= 0) return std::nullopt;
    filled += static_cast<std::size_t>(got);
  }
  return ResumeOverlap(std::move(bytes), start, exact);
}

std::optional<std::size_t> ResumeOverlap::take(std::string_view block) {
  // With 4000 of 4096 bytes matched, a 1024-byte block has 96 compared and 928 left to the caller.
  const std::size_t wanted = std::min(block.size(), expected_.size() - matched_);
  if (block.substr(0, wanted) != std::string_view(expected_).substr(matched_, wanted)) {
    return std::nullopt;
  }
  matched_ += wanted;
  if (exact_ && block.size() > wanted) return std::nullopt;
  return wanted;
}

}  // namespace pellux
