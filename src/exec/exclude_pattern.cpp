/*
 * Parses exclude patterns and matches them against relative paths. ExcludePattern::parse strips
 * the outer slashes into two flags, and matches uses them to choose between the whole path and the
 * last name. globMatches then walks glob and text together, with matchOne and matchSet judging one
 * glob element against one character.
 */
#include "exec/exclude_pattern.h"

#include <algorithm>

namespace pellux {
namespace {

// One "[...]" at the front of `glob`: whether it matches `c`, and its length; std::nullopt
// when the "[" has no closing "]" (then it is an ordinary character).
struct SetMatch {
  bool matched;
  std::size_t length;
};
std::optional<SetMatch> matchSet(std::string_view glob, char c) {
  std::size_t at = 1;
  const bool negated = at < glob.size() && (glob[at] == '!' || glob[at] == '^');
  if (negated) ++at;
  bool matched = false;
  bool first = true;
  // A "]" in first place is a member, so "[]a]" matches "]" or "a"; a later unescaped one closes
  // the set.
  while (at < glob.size() && (glob[at] != ']' || first)) {
    first = false;
    char low = glob[at];
    if (low == '\\' && at + 1 < glob.size()) low = glob[++at];
    char high = low;
    // A "-" right before the closing "]" is no range: "[a-]" matches "a" or "-".
    if (at + 2 < glob.size() && glob[at + 1] == '-' && glob[at + 2] != ']') {
      high = glob[at + 2];
      // The extra step skips the backslash: in "[a-\z]" at goes from 1 to 2, high is read at 4,
      // and at ends there.
      if (high == '\\' && at + 3 < glob.size()) high = glob[++at + 2];
      at += 2;
    }
    if (c >= low && c <= high) matched = true;
    ++at;
  }
  if (at >= glob.size()) return std::nullopt;
  // at stands on the closing "]", so at + 1 is the set's length. The "/" test comes apart from the
  // negation, or "[!a]" would match a "/".
  return SetMatch{c != '/' && matched != negated, at + 1};
}

// Whether the glob's first element matches `c`, and how long that element is.
std::optional<std::size_t> matchOne(std::string_view glob, char c) {
  if (glob[0] == '?') return c != '/' ? std::optional<std::size_t>(1) : std::nullopt;
  if (glob[0] == '[') {
    if (const auto set = matchSet(glob, c)) {
      return set->matched ? std::optional<std::size_t>(set->length) : std::nullopt;
    }
  }
  if (glob[0] == '\\' && glob.size() > 1) {
    return glob[1] == c ? std::optional<std::size_t>(2) : std::nullopt;
  }
  return glob[0] == c ? std::optional<std::size_t>(1) : std::nullopt;
}

}  // namespace

bool globMatches(std::string_view glob, std::string_view text) {
  // The usual backtracking over the last "*": it never crosses a "/", so once a "/" has to be
  // passed the star can give no more.
  std::size_t g = 0, t = 0;
  std::optional<std::size_t> starGlob;
  std::size_t starText = 0;
  while (t < text.size()) {
    if (g < glob.size() && glob[g] == '*') {
      starGlob = ++g;
      starText = t;
      continue;
    }
    if (g < glob.size()) {
      if (const auto length = matchOne(glob.substr(g), text[t])) {
        g += *length;
        ++t;
        continue;
      }
    }
    // On a mismatch the last star takes one more character and matching restarts behind it. With
    // "*.o" on "a.b.o", the "." at 1 fits but "b" does not, so the star grows until it holds
    // "a.b".
    if (starGlob && text[starText] != '/') {
      g = *starGlob;
      t = ++starText;
      continue;
    }
    return false;
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

std::optional<ExcludePattern> ExcludePattern::parse(std::string_view text) {
  std::string_view glob = text;
  const bool directoriesOnly = glob.ends_with('/');
  if (directoriesOnly) glob.remove_suffix(1);
  const bool anchored = glob.starts_with('/');
  if (anchored) glob.remove_prefix(1);
  if (glob.empty()) return std::nullopt;
  // "/build" keeps only "build" as its glob, so the flag must remember the anchor: it matches
  // "build" but not "src/build", while a plain "build" matches both.
  const bool wholePath = anchored || glob.find('/') != std::string_view::npos;
  return ExcludePattern(std::string(text), std::string(glob), wholePath, directoriesOnly);
}

bool ExcludePattern::matches(std::string_view relativePath, bool isDirectory) const {
  if (directoriesOnly_ && !isDirectory) return false;
  if (wholePath_) return globMatches(glob_, relativePath);
  const std::size_t slash = relativePath.rfind('/');
  return globMatches(
      glob_, slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1));
}

// An empty list excludes nothing. The path is judged by itself, not by its parents: "build/"
// matches the directory "build" but not the file "build/a.o".
bool isExcluded(const std::vector<ExcludePattern>& patterns, std::string_view relativePath,
                bool isDirectory) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const ExcludePattern& pattern) {
    return pattern.matches(relativePath, isDirectory);
  });
}

}  // namespace pellux
