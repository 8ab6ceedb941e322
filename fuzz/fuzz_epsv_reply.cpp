// The EPSV reply parser. Arbitrary lines must not crash it; an accepted line names a port
// from 1 to 65535 within its first 511 characters; and a well-formed reply built from the
// input's first bytes (delimiter and port) around arbitrary text gives exactly that port.
#include <string>

#include "ftp/reply_parsers.h"
#include "fuzz_support.h"

namespace {

using pellux::fuzz::check;

constexpr std::size_t kLineMax = 511;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto port = pellux::parseEpsvReply(line);
  check(port == pellux::parseEpsvReply(line.substr(0, kLineMax)),
        "only the first 511 characters count");
  if (port) check(*port != 0, "port 0 is never accepted");

  if (size < 3) return 0;
  // A printable delimiter from the first byte, a port from the next two.
  const char delimiter = static_cast<char>('!' + data[0] % ('~' - '!' + 1));
  const unsigned wanted = (data[1] << 8 | data[2]);
  if (wanted == 0) return 0;
  const std::string text = pellux::fuzz::without(line.substr(3, 200), "(");
  const std::string d(1, delimiter);
  const auto built = pellux::parseEpsvReply("229 " + text + " (" + d + d + d +
                                            std::to_string(wanted) + d + ")" + text);
  check(built.has_value(), "a well-formed 229 reply is accepted");
  check(built && *built == wanted, "the port is the number between the delimiters");
  return 0;
}
