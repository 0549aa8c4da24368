/*
 * Compiles small glob patterns and compares their answers with a table of expected matches, then
 * feeds the compiler malformed text. Each row compiles its own pattern, so rows share no state and
 * their order is free.
 */
#include <gtest/gtest.h>

#include "config/glob.hpp"

namespace {

using varni::config::Glob;

struct GlobCase {
  const char* pattern;
  const char* text;
  bool match;
};

// A star may match nothing and may span hyphens or dots, but the text around it must match
// exactly, case included. The pieces may not overlap: "ab*ba" needs at least four characters, so
// "aba" fails although it starts with "ab" and ends with "ba".
TEST(Glob, MatchesWholeLabels) {
  const GlobCase cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"varni-battle-*", "varni-battle-", true},
      {"varni-battle-*", "varni-battle-7", true},
      {"varni-battle-*", "varni-battle-a-b*c", true},
      {"varni-battle-*", "varni-battle", false},
      {"varni-battle-*", "Varni-battle-1", false},
      {"varni-battle-*", "x-varni-battle-1", false},
      {"private-*", "private-", true},
      {"private-*", "private-window", true},
      {"private-*", "private", false},
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"a*a", "a", false},
      {"a*a", "aa", true},
      {"ab*ba", "aba", false},
      {"ab*ba", "abba", true},
      {"*.varni.io", ".varni.io", true},
      {"*.varni.io", "a.b.varni.io", true},
      {"*.varni.io", "evilvarni.io", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "axbxbxc", true},
      {"a*b*c", "acb", false},
      {"**x", "x", true},
      {"پنجره-*", "پنجره-۱", true},
  };
  for (const auto& c : cases) {
    auto g = Glob::compile(c.pattern);
    ASSERT_TRUE(g.ok()) << c.pattern;
    EXPECT_EQ(g->matches(c.text), c.match) << "pattern \"" << c.pattern << "\", text \"" << c.text << "\"";
  }
}

TEST(Glob, RefusesInvalidUtf8) {
  // Each input is malformed in its own way: a byte that UTF-8 never uses, a lead byte with nothing
  // after it, a surrogate half, and an overlong form.
  for (const char* bad : {"main\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    auto g = Glob::compile(bad);
    ASSERT_FALSE(g.ok());
    EXPECT_NE(g.error().find("not valid UTF-8"), std::string::npos) << g.error();
  }
}

}  // namespace
