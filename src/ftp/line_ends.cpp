/*
 * Translates line ends between CR LF and LF one block at a time, each converter carrying a single
 * flag from call to call; CrlfToLf also needs finish after the last block.
 */
#include <string_view>

#include "ftp/ftp_client.h"

namespace pellux {

std::size_t CrlfToLf::convert(std::string_view input, char* out) {
  std::size_t length = 0;
  std::size_t i = 0;
  if (pendingCr_ && !input.empty()) {
    pendingCr_ = false;
    // The CR ended the previous block: an LF here completes the pair.
    if (input[0] == '\n') {
      out[length++] = '\n';
      i = 1;
    } else {
      // Here a held CR plus "ab" gives three bytes, one more than the input.
      out[length++] = '\r';
    }
  }
  for (; i < input.size(); ++i) {
    const char c = input[i];
    if (c != '\r') {
      out[length++] = c;
    } else if (i + 1 == input.size()) {
      // Held back until the next block decides: "\n" makes it one LF, "b" gives "\rb".
      pendingCr_ = true;
    } else if (input[i + 1] == '\n') {
      out[length++] = '\n';
      ++i;
    } else {
      out[length++] = '\r';
    }
  }
  return length;
}

std::size_t CrlfToLf::finish(char* out) {
  if (!pendingCr_) return 0;
  pendingCr_ = false;
  out[0] = '\r';
  return 1;
}

std::size_t LfToCrlf::convert(std::string_view input, char* out) {
  std::size_t length = 0;
  bool previousCr = lastWasCr_;
  for (const char c : input) {
    // "\r\n" passes unchanged, while "\n\n" becomes four bytes.
    if (c == '\n' && !previousCr) out[length++] = '\r';
    out[length++] = c;
    previousCr = c == '\r';
  }
  if (!input.empty()) lastWasCr_ = previousCr;
  return length;
}

}  // namespace pellux
