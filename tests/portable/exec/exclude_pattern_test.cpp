#include "exec/exclude_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellux {
namespace {

TEST(GlobMatches, ShellGlobsWhoseWildcardsNeverMatchASlash) {
  struct Case {
    std::string glob;
    std::string text;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"*.o", "main.o", true},  {"*.o", ".o", true},
      {"*.o", "main.c", false}, {"*.o", "main.o.bak", false},
      {"*", "", true},          {"*", "anything", true},
      {"*", "a/b", false},      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "abcbc", true}, {"a*b*c", "acb", false},
      {"a/*", "a/b", true},     {"a/*", "a/b/c", false},
      {"*/c", "a/b/c", false},  {"*/*/c", "a/b/c", true},
      {"a*", "ab/c", false},    {"?", "x", true},
      {"?", "", false},         {"?", "/", false},
      {"a?c", "abc", true},     {"a?c", "a/c", false},
      {"[abc]x", "bx", true},   {"[abc]x", "dx", false},
      {"[a-c]", "b", true},     {"[a-c]", "d", false},
      {"[!a-c]", "d", true},    {"[!a-c]", "b", false},
      {"[^a-c]", "d", true},    {"[!x]", "/", false},
      {"[/]", "/", false},      {"[]]", "]", true},
      {"[]a]", "a", true},      {"[!]]", "]", false},
      {"[a-]", "-", true},      {"[", "[", true},
      {"[ab", "[ab", true},     {"\\*", "*", true},
      {"\\*", "x", false},      {"\\?", "?", true},
      {"[\\]]", "]", true},     {"CASE", "case", false},
      {"case", "case", true},   {"*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glob + " against " + c.text);
    EXPECT_EQ(globMatches(c.glob, c.text), c.matches);
  }
}

TEST(ExcludePattern, WhereAPatternMatchesInTheTree) {
  struct Case {
    std::string pattern;
    std::string path;
    bool isDirectory;
    bool excluded;
  };
  const std::vector<Case> cases = {
      // Without a "/": a name at any depth.
      {"*.tmp", "a.tmp", false, true},
      {"*.tmp", "deep/er/a.tmp", false, true},
      {"*.tmp", "a.tmp/b", false, false},
      {"cache", "cache", true, true},
      {"cache", "x/cache", true, true},
      {"cache", "x/cache", false, true},
      {"cache", "cachex", true, false},
      // A trailing "/": directories only.
      {"cache/", "x/cache", true, true},
      {"cache/", "x/cache", false, false},
      {"*/", "anything", true, true},
      {"*/", "anything", false, false},
      // A leading "/": anchored at the root.
      {"/cache", "cache", true, true},
      {"/cache", "x/cache", true, false},
      {"/*.log", "a.log", false, true},
      {"/*.log", "sub/a.log", false, false},
      {"/build/", "build", true, true},
      {"/build/", "build", false, false},
      // A "/" inside: the whole path from the root.
      {"docs/*.pdf", "docs/a.pdf", false, true},
      {"docs/*.pdf", "x/docs/a.pdf", false, false},
      {"docs/*.pdf", "docs/sub/a.pdf", false, false},
      {"*/*.pdf", "docs/a.pdf", false, true},
      // Case counts, blanks are ordinary characters.
      {"*.TMP", "a.tmp", false, false},
      {"with space", "d/with space", false, true},
      {" lead", " lead", false, true},
      {" lead", "lead", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " against " + c.path);
    const auto pattern = ExcludePattern::parse(c.pattern);
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(pattern->matches(c.path, c.isDirectory), c.excluded);
    EXPECT_EQ(pattern->text(), c.pattern);
  }
}

TEST(ExcludePattern, EmptyPatternsAreRefusedAndAnyOfSeveralExcludes) {
  for (const std::string empty : {"", "/", "//"}) {
    SCOPED_TRACE(empty);
    EXPECT_FALSE(ExcludePattern::parse(empty).has_value());
  }
  std::vector<ExcludePattern> patterns;
  for (const std::string text : {"*.o", "/tmp/", "docs/*.pdf"}) {
    patterns.push_back(*ExcludePattern::parse(text));
  }
  EXPECT_TRUE(isExcluded(patterns, "src/main.o", false));
  EXPECT_TRUE(isExcluded(patterns, "tmp", true));
  EXPECT_FALSE(isExcluded(patterns, "tmp", false));
  EXPECT_TRUE(isExcluded(patterns, "docs/a.pdf", false));
  EXPECT_FALSE(isExcluded(patterns, "src/main.c", false));
  EXPECT_FALSE(isExcluded({}, "anything", false));
}

}  // namespace
}  // namespace pellux
