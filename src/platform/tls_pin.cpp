// Certificate pins as users paste them, and fingerprints as the program prints them.
#include "platform/platform.h"
#include "platform/tls.h"

namespace pellux::platform {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// What `openssl x509 -noout -fingerprint -sha256` prints before the digest.
constexpr std::string_view kFingerprintPrefix = "SHA256 Fingerprint=";

}  // namespace

std::optional<CertificatePin> parseCertificatePin(std::string_view text) {
  if (text.size() >= kFingerprintPrefix.size() &&
      equalsIgnoreCase(text.substr(0, kFingerprintPrefix.size()), kFingerprintPrefix)) {
    text.remove_prefix(kFingerprintPrefix.size());
  }
  // Colons, when used, sit between every pair: "AB:CD:..." or "abcd...", nothing in between.
  const bool colons = text.size() == 95;
  if (text.size() != 64 && !colons) return std::nullopt;
  CertificatePin pin{};
  for (std::size_t i = 0, at = 0; i < pin.size(); ++i) {
    if (colons && i > 0 && text[at++] != ':') return std::nullopt;
    const int high = hexDigit(text[at++]);
    const int low = hexDigit(text[at++]);
    if (high < 0 || low < 0) return std::nullopt;
    pin[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return pin;
}

std::string fingerprintText(const CertificatePin& pin) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < pin.size(); ++i) {
    if (i > 0) text += ':';
    text += kDigits[pin[i] >> 4];
    text += kDigits[pin[i] & 0x0F];
  }
  return text;
}

}  // namespace pellux::platform
