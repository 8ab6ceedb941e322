// The PASV reply parser. Arbitrary lines must not crash it and must be read only up to the
// line limit; the three reply shapes seen in the wild, built from the first six bytes with
// the rest of the input as surrounding text, must give exactly that address and port.
#include <cstring>

#include "ftp/reply_parsers.h"
#include "fuzz_support.h"

namespace {

using pellux::fuzz::check;

constexpr std::size_t kPasvLineMax = 511;

std::string numbers(const std::uint8_t (&bytes)[6]) {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(bytes[i]);
  }
  return text;
}

void checkBuilt(const std::string& line, const std::uint8_t (&bytes)[6]) {
  const auto endpoint = pellux::parsePasvReply(line);
  check(endpoint.has_value(), "a well-formed 227 reply is accepted");
  // Network byte order: the four numbers as they lie in memory.
  std::uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof address);
  check(endpoint->address == address, "the address is the four numbers");
  check(endpoint->port == (bytes[4] << 8 | bytes[5]), "the port is high * 256 + low");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto endpoint = pellux::parsePasvReply(line);
  const auto cut = pellux::parsePasvReply(line.substr(0, kPasvLineMax));
  check(endpoint.has_value() == cut.has_value(), "only the first 511 characters count");
  if (endpoint) {
    check(endpoint->address == cut->address && endpoint->port == cut->port,
          "only the first 511 characters count");
    check(line.substr(0, kPasvLineMax).find(',') != std::string_view::npos,
          "an accepted reply has commas");
  }

  if (size < 6) return 0;
  std::uint8_t bytes[6];
  for (int i = 0; i < 6; ++i) bytes[i] = data[i];
  // Surrounding text: no commas, no digits next to the numbers, short enough to fit.
  const std::string text = pellux::fuzz::without(line.substr(6, 200), ",0123456789");
  const std::string list = numbers(bytes);
  checkBuilt("227 " + text + " (" + list + ")", bytes);
  checkBuilt("227 " + text + " " + list, bytes);
  checkBuilt("227 =" + list, bytes);
  // Text after the ")" ends the number at the parenthesis, a 0 as much as any other.
  checkBuilt("227 " + text + " (" + list + ")" + text, bytes);
  return 0;
}
