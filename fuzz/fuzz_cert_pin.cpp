// The certificate pin reader. Any text: it never reads past the input, and what it accepts
// prints back, in the colon form, as a text it reads to the same pin. The first 32 bytes of
// the input, printed in each accepted form, read back to exactly those bytes.
#include <algorithm>
#include <cctype>

#include "fuzz_support.h"
#include "platform/tls.h"

namespace {

using pellux::fuzz::check;
using pellux::platform::CertificatePin;
using pellux::platform::fingerprintText;
using pellux::platform::parseCertificatePin;

std::string lowerWithoutColons(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ':') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto pin = parseCertificatePin(text)) {
    check(parseCertificatePin(fingerprintText(*pin)) == pin, "a pin prints back to itself");
  }
  if (size >= 32) {
    CertificatePin bytes{};
    std::copy_n(data, bytes.size(), bytes.begin());
    const std::string printed = fingerprintText(bytes);
    check(printed.size() == 95, "a fingerprint has 32 pairs and 31 colons");
    for (const std::string& form :
         {printed, lowerWithoutColons(printed), "sha256 Fingerprint=" + printed}) {
      check(parseCertificatePin(form) == bytes, "every accepted form reads back the same pin");
    }
  }
  return 0;
}
