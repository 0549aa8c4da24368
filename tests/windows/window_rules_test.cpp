// The rules of the window commands that need no window: addresses, labels, sizes, the settings of
// a new window, and the argument errors the dispatcher gives before a task touches any window.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <varni/build_settings.hpp>

#include "main/dispatcher.hpp"
#include "main/panel.hpp"
#include "main/window_commands.hpp"
#include "scripts/page_scripts.hpp"
#include "shell/testing.hpp"

namespace varni {
namespace {
using nlohmann::json;

const std::string host = build::web_host;
const std::string domain = build::domain;

TEST(OpenWindowAddress, AcceptsHttpsOnThePanelsHostInNormalisedForm) {
  struct Case { std::string url, expected; };
  const Case cases[] = {
      {"https://" + host + "/app/other", "https://" + host + "/app/other"},
      {"https://" + host + "/app/zozuru?standalone=1#top", "https://" + host + "/app/zozuru?standalone=1#top"},
      {"HTTPS://" + host + "/Game", "https://" + host + "/Game"},
      {"https://WWW." + domain + "/", "https://www." + domain + "/"},
      {"https://" + host + ":8443/x", "https://" + host + ":8443/x"},
      {"https://" + host + ":443", "https://" + host + "/"},
  };
  // With another host the WWW row would name a foreign host and be refused, which would look like
  // a fault in the normalising.
  ASSERT_EQ(host, "www." + domain) << "the capitals case assumes the default web host";
  for (const auto& c : cases) {
    auto address = open_window_address(panel_address(), c.url);
    ASSERT_TRUE(address.ok()) << c.url << ": " << address.error();
    EXPECT_EQ(*address, c.expected) << c.url;
  }
}

// The foreign host text answers addresses that parse but have the wrong scheme or host, so
// "javascript:alert(1)" gets it too. Text without a scheme is a bad address. The host must match
// exactly: neither the bare domain nor another subdomain of it passes.
TEST(OpenWindowAddress, RefusalsGiveTheExactTexts) {
  const std::string refused = "varni_open_window: foreign host refused";
  const std::string bad = "varni_open_window: bad address";
  const std::string no_panel = "varni_open_window: no panel address";
  struct Case { std::string panel, url, error; };
  const Case cases[] = {
      {panel_address(), "http://" + host + "/app/zozuru", refused},
      {panel_address(), "https://games." + domain + "/", refused},
      {panel_address(), "https://" + domain + "/", refused},
      {panel_address(), "https://" + host + ".evil.test/", refused},
      {panel_address(), "https://evil.test/?u=https://" + host + "/", refused},
      {panel_address(), "wss://" + host + "/", refused},
      {panel_address(), "file:///etc/passwd", refused},
      {panel_address(), "javascript:alert(1)", refused},
      {panel_address(), "not an address", bad},
      {panel_address(), "/app/zozuru", bad},
      {panel_address(), host + "/app/zozuru", bad},
      {panel_address(), "", bad},
      // The panel is checked first, whatever the url.
      {"", "https://" + host + "/", no_panel},
      {"zozuru", "not an address", no_panel},
  };
  for (const auto& c : cases) {
    auto address = open_window_address(c.panel, c.url);
    // The dereference in the message runs only when the assertion fails, which is when the address
    // does hold a value.
    ASSERT_FALSE(address.ok()) << c.url << " gave " << *address;
    EXPECT_EQ(address.error(), c.error) << "panel '" << c.panel << "', url '" << c.url << "'";
  }
}

// A missing label, an empty one and one with nothing left after cleaning all give "varni-game".
// Cleaning comes before cutting: in the last row 47 letters are kept, "!" is dropped, "b" becomes
// the 48th character and "c" is cut.
TEST(WindowLabel, KeepsAsciiWordCharactersUpTo48) {
  const std::string letters60(60, 'k');
  struct Case { std::optional<std::string> label; std::string expected; };
  const Case cases[] = {
      {std::nullopt, "varni-game"},
      {"", "varni-game"},
      {"***", "varni-game"},
      {"my window!", "mywindow"},
      {"varni-battle-7_B", "varni-battle-7_B"},
      {"private-x", "private-x"},
      {"پنجره1", "1"},  // Persian letters are dropped
      {"a\nb\tc/../d", "abcd"},
      {letters60, std::string(48, 'k')},
      // Dropped characters do not count towards the 48.
      {std::string(50, '*') + letters60, std::string(48, 'k')},
      {std::string(47, 'a') + "!" + "bc", std::string(47, 'a') + "b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window_label(c.label), c.expected) << (c.label ? "'" + *c.label + "'" : "none");
}

// The default fills in a missing number first, then the limits apply. Both sets of limits share
// the default 1280x800 and the ceiling 7680x4320, and differ in their floors, 480x360 and 320x240.
TEST(WindowSize, DefaultsThenLimits) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> width, height;
    const SizeLimits* limits;
    double expected_width, expected_height;
  };
  // Width and height are handled independently, as the row with a width of 1000.5 and no height
  // shows; the fraction is kept at this stage. Infinities end at the nearest limit, but NaN counts
  // as missing: it compares false with every number, so comparing it with the limits would not
  // replace it.
  const Case cases[] = {
      {std::nullopt, std::nullopt, &open_window_limits, 1280, 800},
      {100, 100, &open_window_limits, 480, 360},
      {10000, 10000, &open_window_limits, 7680, 4320},
      {-5, 0, &open_window_limits, 480, 360},
      {1000.5, std::nullopt, &open_window_limits, 1000.5, 800},
      {inf, -inf, &open_window_limits, 7680, 360},
      {nan, nan, &open_window_limits, 1280, 800},
      {std::nullopt, std::nullopt, &resize_limits, 1280, 800},
      {100, 100, &resize_limits, 320, 240},
      {400, 300, &resize_limits, 400, 300},
      {8000, 5000, &resize_limits, 7680, 4320},
  };
  for (const auto& c : cases) {
    const Size s = window_size(c.width, c.height, *c.limits);
    // Exact comparison of doubles is right here, because a result is the given number, a default
    // or a limit, with no arithmetic in between.
    EXPECT_EQ(s.width, c.expected_width) << c.width.value_or(-1) << " x " << c.height.value_or(-1);
    EXPECT_EQ(s.height, c.expected_height) << c.width.value_or(-1) << " x " << c.height.value_or(-1);
  }
}

// Builds the options without opening a window, so the settings can be checked with no display.
TEST(NewWindowOptions, CarryThePanelAddressButNoBootLanguageNorMainWindowSettings) {
  const std::string panel_href = "https://" + host + "/app/zozuru?standalone=1&sv=1.0.0.14";
  // The cleaned label and the checked address are passed as separate arguments, and "ignored" in
  // the request must not reach the options. The size does come from the request: 100 is raised to
  // 480 and 10000 lowered to 4320.
  OpenWindowRequest request{"ignored", 100, 10000, std::nullopt, std::nullopt};
  const auto o = new_window_options(request, "mywindow", "https://" + host + "/app/other", panel_href,
                                    scripts::injected_page_text());
  EXPECT_EQ(o.label, "mywindow");
  EXPECT_EQ(o.url, "https://" + host + "/app/other");
  EXPECT_FALSE(o.local_page);
  EXPECT_EQ(o.title, build::name_fa);
  EXPECT_EQ(o.width, 480);
  EXPECT_EQ(o.height, 4320);
  EXPECT_TRUE(o.focused);
  EXPECT_TRUE(o.visible);
  EXPECT_FALSE(o.maximized);
  // No minimum is set on the window itself; the size limits act on the requested numbers alone.
  EXPECT_FALSE(o.min_width || o.min_height);
  // The whole script is compared, so an extra setting would fail the test. The assignment must
  // come before the page text, because scripts run from top to bottom and the page text could
  // otherwise read the address before it is set.
  EXPECT_EQ(o.init_script,
            "window.__VN_PANEL_URL=\"" + panel_href + "\";\n" + std::string(scripts::injected_page_text()));

  // An empty title is a title and is kept. Only a missing one falls back to the platform's name,
  // and quotes pass through unescaped.
  const std::pair<std::optional<std::string>, std::string> titles[] = {
      {"Battle \"1\"", "Battle \"1\""}, {"", ""}, {std::nullopt, build::name_fa}};
  for (const auto& [given, expected] : titles) {
    request.title = given;
    EXPECT_EQ(new_window_options(request, "l", "u", panel_href, "").title, expected);
  }
}

// The calls are made without a window or an app, so the errors have to come from reading the
// arguments.
TEST(WindowCommandArguments, BadArgumentsAreAnsweredWithTheArgumentError) {
  const std::string url = "https://" + host + "/app/other";
  // key is the argument that the error must name. The row with bytes set has a good url in its
  // arguments and must still fail on "url".
  struct Case { std::string command; json args; std::string key; bool bytes = false; };
  const Case cases[] = {
      {"varni_open_window", json::object(), "url"},
      {"varni_open_window", {{"url", nullptr}}, "url"},
      {"varni_open_window", {{"url", 5}}, "url"},
      {"varni_open_window", {{"url", url}, {"width", "wide"}}, "width"},
      {"varni_open_window", {{"url", url}, {"height", json::array()}}, "height"},
      {"varni_open_window", {{"url", url}, {"label", 7}}, "label"},
      {"varni_open_window", {{"url", url}, {"title", json::object()}}, "title"},
      {"varni_open_window", {{"url", url}}, "url", true},
      // The calling window is taken before "op".
      {"varni_window_ctl", json::object(), "window"},
      {"varni_window_ctl", {{"op", "size"}}, "window"},
  };
  for (const auto& c : cases) {
    auto t = shell::testing::make_call(c.command, c.args, std::nullopt, std::nullopt, c.bytes);
    // Taking a call and accepting its arguments are separate things: the dispatcher returns true
    // for a known command, and the argument error arrives through the reply.
    ASSERT_TRUE(command_dispatcher(t.call)) << c.command;
    ASSERT_TRUE(t.reply->wait()) << c.command << " " << c.args << " was not answered";
    EXPECT_FALSE(t.reply->ok()) << c.command << " " << c.args;
    // Only the start of the message is fixed, up to the argument's name in backquotes. What
    // follows may vary with the kind of mistake, such as a missing value or a wrong type.
    EXPECT_EQ(t.reply->error().rfind("invalid args `" + c.key + "`", 0), 0u)
        << c.command << " " << c.args << " gave: " << t.reply->error();
    // A call refused for its arguments must not be answered a second time by the command itself.
    EXPECT_EQ(t.reply->answers(), 1);
  }
}

}  // namespace
}  // namespace varni
