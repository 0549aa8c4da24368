/*
 * Checks the panel's address piece by piece and then which windows count as the program's own
 * page. That takes the exact label "main", the https scheme and exactly the panel's host; port,
 * path, query and fragment are free.
 */
#include <gtest/gtest.h>

#include "main/panel.hpp"
#include "url.hpp"

namespace {

TEST(OwnPage, PanelAddressIsTheBuildHostsPanelPage) {
  const auto panel = varni::url::parse(varni::panel_address());
  ASSERT_TRUE(panel.has_value());
  EXPECT_EQ(panel->scheme, "https");
  EXPECT_EQ(panel->path, "/app/zozuru");
  EXPECT_EQ(panel->query, "standalone=1&sv=1.0.0.14");
  EXPECT_FALSE(panel->port.has_value());
  EXPECT_FALSE(panel->fragment.has_value());
  EXPECT_EQ(varni::panel_host(), panel->host);
  // The next test builds its addresses from this host, and an empty one would make them
  // meaningless.
  EXPECT_FALSE(varni::panel_host().empty());
}

TEST(OwnPage, OnlyTheMainWindowOnAnHttpsPageOfThePanelHost) {
  const std::string host = varni::panel_host();
  struct Case {
    const char* label;
    std::optional<std::string> url;
    bool own;
  };
  // The label is compared exactly, the scheme without regard to case. A backslash is accepted in
  // the query but not right after the host, where parsers disagree on whether it ends the host
  // name.
  const Case cases[] = {
      {"main", varni::panel_address(), true},
      {"main", "https://" + host + "/app/other", true},
      {"main", "https://" + host + ":8443/app/zozuru#x", true},
      {"main", "HTTPS://" + host + "/", true},
      {"main", "https://" + host + "/app/zozuru?q=a\\b#x%zz", true},
      {"varni-game", varni::panel_address(), false},
      {"Main", varni::panel_address(), false},
      {"main ", varni::panel_address(), false},
      {"main", "varni://localhost/index.html", false},
      {"main", "http://" + host + "/app/zozuru", false},
      {"main", "about:blank", false},
      {"main", "https://evil.example/app/zozuru", false},
      {"main", "https://sub." + host + "/", false},
      {"main", "https://" + host + "\\@evil.example/", false},
      {"main", "not an address", false},
      {"main", "", false},
      {"main", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " on " + c.url.value_or("(no address)"));
    EXPECT_EQ(varni::is_own_page(c.label, c.url), c.own);
  }
}

}  // namespace
