#include "core/netrc.h"

#include "core/text.h"

namespace pellux {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

/// Reads the tokens of a netrc text one after the other.
class NetrcTokens {
 public:
  explicit NetrcTokens(std::string_view text) : text_(text) {}

  /// The next token, unquoted and unescaped; std::nullopt at the end of the text.
  std::optional<std::string> next() {
    const std::size_t start = text_.find_first_not_of(kBlanks, at_);
    if (start == std::string_view::npos) {
      at_ = text_.size();
      return std::nullopt;
    }
    at_ = start;
    if (text_[at_] == '"') return quoted();
    const std::size_t end = std::min(text_.find_first_of(kBlanks, at_), text_.size());
    std::string token(text_.substr(at_, end - at_));
    at_ = end;
    return token;
  }

  /// Skips the rest of the current line and every line after it up to and including the
  /// first empty one (a lone CR counts as empty): the body of a macdef.
  void skipMacroBody() {
    at_ = lineAfter(at_);
    while (at_ < text_.size()) {
      const std::size_t next = lineAfter(at_);
      std::string_view line = text_.substr(at_, next - at_);
      at_ = next;
      if (line.ends_with('\n')) line.remove_suffix(1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.empty()) return;
    }
  }

 private:
  std::size_t lineAfter(std::size_t from) const {
    const std::size_t feed = text_.find('\n', from);
    return feed == std::string_view::npos ? text_.size() : feed + 1;
  }

  /// A token in quotes; one without its closing quote runs to the end of the text.
  std::string quoted() {
    std::string token;
    for (++at_; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return token;
      }
      if (c == '\\' && at_ + 1 < text_.size())
        token += unescaped(text_[++at_]);
      else
        token += c;
    }
    return token;
  }

  static char unescaped(char c) {
    switch (c) {
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      default:
        return c;  // \" and \\ and any other escaped character stand for themselves
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

struct ParsedEntry {
  bool isDefault = false;
  std::string machine;
  NetrcEntry values;
};

bool loginMatches(const NetrcEntry& entry, std::optional<std::string_view> user) {
  return !user || (entry.login && *entry.login == *user);
}

}  // namespace

std::optional<NetrcEntry> findNetrcEntry(std::string_view text, std::string_view host,
                                         std::optional<std::string_view> user) {
  NetrcTokens tokens(text);
  std::optional<ParsedEntry> current;
  std::optional<NetrcEntry> fallback;
  // An entry ends where the next one begins, or with the text.
  const auto finish = [&]() -> std::optional<NetrcEntry> {
    if (!current || !loginMatches(current->values, user)) return std::nullopt;
    if (!current->isDefault && equalsIgnoreCase(current->machine, host)) return current->values;
    if (current->isDefault && !fallback) fallback = current->values;
    return std::nullopt;
  };
  while (const std::optional<std::string> token = tokens.next()) {
    if (*token == "machine" || *token == "default") {
      if (auto found = finish()) return found;
      current = ParsedEntry{*token == "default", {}, {}};
      if (!current->isDefault) current->machine = tokens.next().value_or("");
      continue;
    }
    if (*token == "macdef") {
      tokens.next();  // the macro's name
      tokens.skipMacroBody();
      continue;
    }
    std::optional<std::string>* field = nullptr;
    if (*token == "login")
      field = current ? &current->values.login : nullptr;
    else if (*token == "password")
      field = current ? &current->values.password : nullptr;
    else if (*token == "account")
      field = current ? &current->values.account : nullptr;
    else
      continue;  // a token this reader does not know, or one outside any entry
    std::optional<std::string> value = tokens.next();
    if (field != nullptr && value) *field = std::move(value);
  }
  if (auto found = finish()) return found;
  return fallback;
}

bool holdsLineBreak(const NetrcEntry& entry) {
  for (const auto* value : {&entry.login, &entry.password, &entry.account}) {
    if (*value && value->value().find_first_of("\r\n") != std::string::npos) return true;
  }
  return false;
}

}  // namespace pellux
