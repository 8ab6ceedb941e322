#pragma once
// The patterns that leave entries of a directory tree out: "*", "?" and "[...]" as in shell
// globs, matched case-sensitively against the path relative to the tree's root, with "/"
// between the names. Pure.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellux {

class ExcludePattern {
 public:
  /// A trailing "/" is taken off and makes the pattern match directories only; a leading "/"
  /// anchors it at the root; a pattern without any other "/" matches an entry's name at any
  /// depth, one with a "/" inside matches the whole relative path. std::nullopt for a pattern
  /// that is empty once those are taken off.
  static std::optional<ExcludePattern> parse(std::string_view text);

  /// "*" matches any run of characters but "/", "?" one character but "/", "[abc]", "[a-z]"
  /// one of a set ("[!...]" or "[^...]" one outside it; "]" first in a set is itself; never
  /// "/"); "\\" makes the next character stand for itself; a "[" without its "]" is itself.
  bool matches(std::string_view relativePath, bool isDirectory) const;
  /// As the user wrote it.
  const std::string& text() const { return text_; }

 private:
  ExcludePattern(std::string text, std::string glob, bool wholePath, bool directoriesOnly)
      : text_(std::move(text)),
        glob_(std::move(glob)),
        wholePath_(wholePath),
        directoriesOnly_(directoriesOnly) {}

  std::string text_;
  std::string glob_;
  bool wholePath_;
  bool directoriesOnly_;
};

/// True when any of the patterns matches.
bool isExcluded(const std::vector<ExcludePattern>& patterns, std::string_view relativePath,
                bool isDirectory);

/// Whether a glob matches a text, "/" matched only by itself (see ExcludePattern::matches).
bool globMatches(std::string_view glob, std::string_view text);

}  // namespace pellux
