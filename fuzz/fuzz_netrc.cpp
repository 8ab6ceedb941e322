// The netrc reader. Any text: an entry found holds no value longer than the text. A file
// written from the input's fields, every value quoted and escaped, behind a macro and an entry
// of another host that name the same host, gives back exactly those fields, and nothing for
// another login.
#include <string>
#include <vector>

#include "core/netrc.h"
#include "core/text.h"
#include "fuzz_support.h"

namespace {

using pellux::NetrcEntry;
using pellux::fuzz::check;

// Escapes the quote, the backslash, LF, CR and tab, so a"b becomes "a\"b" and no value can close
// its own quotes or break the line. Other bytes, NUL included, go through raw.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

void checkAnyText(std::string_view text, std::string_view host) {
  const auto entry = pellux::findNetrcEntry(text, host, std::nullopt);
  if (!entry) return;
  for (const auto* value : {&entry->login, &entry->password, &entry->account}) {
    // A value the entry does not have is skipped.
    check(!*value || (*value)->size() <= text.size(), "a value comes from the text");
  }
}

// Splits the input at byte 1 into host, login, password and account, in that order; anything after
// a fourth separator is ignored.
void checkWritten(std::string_view rest) {
  std::vector<std::string> fields;
  while (!rest.empty() && fields.size() < 4) {
    const std::size_t end = std::min(rest.find('\x01'), rest.size());
    fields.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  // Missing fields become empty strings: an input of "h", byte 1, "u" gives host h, login u and an
  // empty password and account, which are still written as "".
  fields.resize(4);
  const std::string& host = fields[0];
  const std::string& login = fields[1];
  const std::string& password = fields[2];
  const std::string& account = fields[3];
  // The blank line ends the macro, so its machine line must not count as an entry. The host with
  // "x" added catches a prefix match. The real entry puts its login last and separates its words
  // with LF, tab and CR LF.
  const std::string text = "macdef m\nmachine " + quoted(host) + " login " + quoted(login) +
                           " password decoy\n\nmachine " + quoted(host + "x") + " login " +
                           quoted(login) + " password decoy\nmachine " + quoted(host) +
                           "\n account " + quoted(account) + "\tpassword " + quoted(password) +
                           "\r\nlogin " + quoted(login) + "\n";
  const auto entry = pellux::findNetrcEntry(text, host, std::nullopt);
  check(entry.has_value(), "the written entry is found");
  check(entry->login == login && entry->password == password && entry->account == account,
        "the written values come back");
  const auto forLogin = pellux::findNetrcEntry(text, host, login);
  check(forLogin.has_value() && forLogin->password == password, "the login finds its entry");
  // Adding a character always makes a different login, even from an empty one.
  check(!pellux::findNetrcEntry(text, host, login + "!"), "another login finds none");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pellux::fuzz::InputBytes input(data, size);
  // The first byte picks a host of 0 to 15 bytes, and the text searched starts behind it.
  const std::string_view host = input.take(input.byte() % 16);
  checkAnyText(input.rest(), host);
  checkWritten(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
