/*
 * Parses version strings and checks the numbers, the dot-separated identifiers and the text
 * written back, then checks that malformed strings are refused with an error quoting them. The
 * tables pair up at the edges: a form accepted in one often has a close neighbour refused in the
 * other.
 */
#include <gtest/gtest.h>

#include "config/semver.hpp"

namespace {

using varni::config::parse_semver;

TEST(SemVer, ParsesTheRulesForms) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  // Leading zeros are accepted in build metadata ("+001") but refused in a numeric pre-release
  // identifier ("-01"). The last row is the largest 64-bit value; one more is refused in the next
  // test.
  const Case cases[] = {
      {"1.0.0", 1, 0, 0, {}, {}},
      {"0.0.0", 0, 0, 0, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
      {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0-alpha+001", 1, 0, 0, {"alpha"}, {"001"}},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
      {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre_release, c.pre) << c.text;
    EXPECT_EQ(v->build_metadata, c.build) << c.text;
    // Writing the version back must reproduce the input exactly, which also shows that no
    // identifier was lost or reordered.
    EXPECT_EQ(v->text(), c.text);
  }
}

TEST(SemVer, RefusesWhatTheRulesRefuse) {
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.00", "1.0.0-",
                          "1.0.0+", "1.0.0-alpha..1", "1.0.0-01", "1.0.0-al_pha", "1.0.0+bu!ld",
                          "v1.0.0", " 1.0.0", "1.0.0 ", "-1.0.0", "1.-1.0", "1..0",
                          "18446744073709551616.0.0", "1.0.0-+x"}) {
    auto v = parse_semver(bad);
    ASSERT_FALSE(v.ok()) << "\"" << bad << "\" parsed";
    EXPECT_NE(v.error().find(std::string("\"") + bad + "\""), std::string::npos) << v.error();
  }
}

}  // namespace
