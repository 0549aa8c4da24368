/*
 * Has node run the JavaScript that the page script functions produce and compares the resulting
 * values with the input, so the escaping is judged by a real engine. Exact spelling is checked
 * only where it matters. If node gives no output, the helpers return a null JSON value, which the
 * tests catch with is_array() or is_object().
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "main/page_script.hpp"
#include "node_process.hpp"

namespace {

using nlohmann::json;

// Evaluates the literals in strict code (where an octal escape is an error) and returns their values.
json evaluate_literals(const std::vector<std::string>& literals) {
  std::string list;
  // The comma after the last literal is harmless: JavaScript adds no element for it, so the counts
  // still agree.
  for (const auto& literal : literals) list += literal + ",\n";
  // The literals are read from a file at run time instead of being pasted into this script, so no
  // second layer of quoting can hide a mistake.
  const auto out = varni::testing::run_node(R"js(
    const src = require('fs').readFileSync(process.argv[2], 'utf8');
    console.log(JSON.stringify(new Function('"use strict"; return [' + src + '];')()));
  )js", list);
  if (!out) return json();
  return json::parse(*out);
}

TEST(PageScript, LiteralEvaluatesBackToTheSameText) {
  const std::string texts[] = {
      "",
      "plain https://www.varni.io/app/zozuru?standalone=1&sv=1.0.0.14",
      "a\"b'c`d${x}",
      "back\\slash\\\\ and \\u0041 and \\x41",
      "\\",
      "\"",
      std::string("nul\0here", 8),
      [] {
        // The string is split after each "\0" because C++ would otherwise read the digit as part
        // of the octal escape. The array's size keeps the inner nuls, and the 1 taken off is the
        // closing nul.
        const char text[] = "nul then digit \0" "1 and \0" "0";
        return std::string(text, sizeof text - 1);
      }(),
      std::string("\0", 1),
      "\t\r\n\v\f\b\x01\x1b\x7f",
      "\xc2\x85 next line, \xc2\xa0 nbsp",
      "line\u2028separator\u2029paragraph",
      "zero\u200bwidth \u200c\u200d joiners \ufeff bom",
      "\u0633\u0648\u0644\u0648\u0627\u0646 \u0627\u0645\u0644\u0627\u06a9",
      "\U0001F600 \U0001D11E astral",
      "private \ue000 unassigned \U000E0080",
      "</script><script>alert(1)</script>",
      "*/ // <!-- -->",
  };
  std::vector<std::string> literals;
  for (const auto& text : texts) literals.push_back(varni::js_string_literal(text));
  const json values = evaluate_literals(literals);
  ASSERT_TRUE(values.is_array()) << "node is needed on PATH";
  // Comes before the loop, which uses the same index for both lists. A literal that broke apart
  // into several values would show up here.
  ASSERT_EQ(values.size(), std::size(texts));
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].get<std::string>(), texts[i]) << "literal " << literals[i];
  }
}

TEST(PageScript, LiteralForm) {
  struct Case {
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\0\t\r\n", 4), R"("\0\t\r\n")"},
      {std::string("\0" "7", 2), R"("\u{0}7")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"\u2028", R"("\u{2028}")"},
      {"'\u0641\u0627", "\"'\u0641\u0627\""},
      {"\xff" "a\xc3", "\"\ufffd" "a\ufffd\""},  // bytes that are not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(varni::js_string_literal(c.text), c.literal) << c.literal;
}

// Runs a page script against a fake window object and returns the window's members afterwards.
json run_with_fake_window(const std::string& script) {
  const auto out = varni::testing::run_node(R"js(
    const src = require('fs').readFileSync(process.argv[2], 'utf8');
    const win = {};
    new Function('window', '"use strict";\n' + src)(win);
    console.log(JSON.stringify(win));
  )js", script);
  if (!out) return json();
  return json::parse(*out);
}

// Notes what both globals hold at the moment it runs, which shows whether they were set before it.
constexpr const char* kInjected = "window.seen = [window.__VN_PANEL_URL, window.__VN_BOOT_LANG];\n";

TEST(PageScript, MainPageScriptSetsBothGlobalsBeforeTheInjectedText) {
  // Holds a quote, a backslash and U+2028, which need escaping, and an Arabic letter, which does
  // not.
  const std::string start = "https://www.varni.io/app/zozuru?q=\"x\"&b=\\\u2028#\u0641";
  struct Case {
    std::string start;
    std::string boot;
  };
  // An empty boot language must still be set, as an empty string and not as a missing member.
  const Case cases[] = {{start, "fa"}, {"https://www.varni.io/", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    const std::string script = varni::main_page_script(c.start, c.boot, kInjected);
    EXPECT_TRUE(script.starts_with("window.__VN_PANEL_URL=\"")) << script;
    const json window = run_with_fake_window(script);
    ASSERT_TRUE(window.is_object()) << script;
    EXPECT_EQ(window["__VN_PANEL_URL"], c.start);
    EXPECT_EQ(window["__VN_BOOT_LANG"], c.boot);
    EXPECT_EQ(window["seen"], json::array({c.start, c.boot}));
  }
}

TEST(PageScript, WindowPageScriptSetsOnlyThePanelAddress) {
  const std::string panel = "https://www.varni.io/app/zozuru?standalone=1&sv=1.0.0.14";
  const std::string script = varni::window_page_script(panel, kInjected);
  EXPECT_EQ(script, "window.__VN_PANEL_URL=\"" + panel + "\";\n" + kInjected);
  const json window = run_with_fake_window(script);
  ASSERT_TRUE(window.is_object());
  EXPECT_EQ(window["__VN_PANEL_URL"], panel);
  EXPECT_FALSE(window.contains("__VN_BOOT_LANG"));
  // The boot language is undefined in this window, and JSON.stringify writes undefined inside an
  // array as null.
  EXPECT_EQ(window["seen"], json::array({panel, nullptr}));
}

}  // namespace
