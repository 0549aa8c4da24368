/*
 * Checks varni::url::parse against a shared table of web addresses, lists of refused texts and a
 * few addresses with other schemes. The first two tests walk the same kWebCases table: one
 * compares the parser with the expected href, host and port, the other compares those expectations
 * with Node's URL class, so the table itself is tied to an engine outside the code under test.
 * Rows whose node_agrees is false take part in the first test but not in the second. A refusal
 * shows as an empty result, with no reason attached.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "node_process.hpp"
#include "url.hpp"
#include "url_cases.hpp"

namespace {

using varni::testing::kEngineRefuses;
using varni::testing::kWebCases;

TEST(UrlParse, NormalisesWebAddressesAsTheEngineDoes) {
  for (const auto& c : kWebCases) {
    SCOPED_TRACE(c.input);
    const auto url = varni::url::parse(c.input);
    // ASSERT rather than EXPECT, since the lines below dereference the result. A failure here ends
    // the test, so later rows are not tried.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host, c.host);
    // The table writes "no port" as 0, and value_or(0) turns an empty port into the same number.
    EXPECT_EQ(url->port.value_or(0), c.port);
    // The normalised form is a fixed point: handing it on (as an argument, to the web view) names
    // the same address.
    const auto again = varni::url::parse(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), c.href);
  }
}

TEST(UrlParse, NodeAgreesWithTable) {
  std::vector<const varni::testing::WebCase*> rows;
  nlohmann::json inputs = nlohmann::json::array();
  for (const auto& c : kWebCases) {
    // The skip comes before both push_backs, so rows and inputs stay the same length and answer i
    // belongs to rows[i].
    if (!c.node_agrees) continue;
    rows.push_back(&c);
    inputs.push_back(c.input);
  }
  // The script reads the list from the file named in process.argv[2] and prints one JSON array.
  // map keeps order and length, and an address that Node refuses becomes null, so it fails the
  // is_object check for its own row instead of shifting the rows after it.
  const auto out = varni::testing::run_node(R"js(
    const list = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
    console.log(JSON.stringify(list.map(a => {
      try { const u = new URL(a); return { href: u.href, host: u.hostname, port: u.port }; }
      catch (e) { return null; }
    })));
  )js", inputs.dump());
  ASSERT_TRUE(out.has_value()) << "node is needed on PATH";
  const auto answers = nlohmann::json::parse(*out);
  // The loop indexes rows with positions taken from answers, so the sizes must match first.
  ASSERT_EQ(answers.size(), rows.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    const auto& c = *rows[i];
    SCOPED_TRACE(c.input);
    ASSERT_TRUE(answers[i].is_object());
    EXPECT_EQ(answers[i]["href"], c.href);
    EXPECT_EQ(answers[i]["host"], c.host);
    // Node gives the port as a string: 8443 in the table is compared with "8443", and 0 with the
    // empty string Node uses when no port is kept.
    EXPECT_EQ(answers[i]["port"], c.port ? std::to_string(c.port) : "");
  }
}

TEST(UrlParse, RefusesTextWhoseHostParsersCouldReadDifferently) {
  // A hex escape in a C++ literal takes in every hex digit that follows it, so \x01 and \x7f need
  // a character such as "/" or "?" after them. The port row 65536 is one above the largest 16-bit
  // port.
  const char* const refused[] = {
      "https://www.varni.io\\@evil.example/",  // a browser reads "\" as "/"
      "https://evil.example\\.www.varni.io/",
      "https://www.varni.io\\.evil.example/",
      "http://h\\",
      "https://www.varni.io\t/",
      "https://www.var\nni.io/",
      "https://www.varni.io\r/",
      "https://www.varni.io /",
      "https://www.varni.io\x01/",
      "https://www.varni.io\x7f?q",
      " https://www.varni.io/",
      "https://www.varni.io ",
      "https://www.varni%2eio/",
      "https://www%2Evarni.io/",
      "https://50%off.varni.io/",
      "https://u%zz@www.varni.io/",  // the characters that the path may hold, in the authority
      "https://www.varni.io:44%33/",
      "https://[fe80::1%25eth0]/",
      "https://a@b@c/",  // the browser takes the last "@", an RFC 3986 parser the first
      "https:example.com",
      "https:/example.com",
      "https:///example.com",
      "https://",
      "https://u@/",
      "https://:443/",
      "http://0x7f.1/",  // a browser's IPv4 forms
      "http://2130706433/",
      "http://127.1/",
      "http://01.2.3.4/",
      "http://1.2.3.4./",
      "http://1.2.3.4.5/",
      "http://foo.1/",
      "ws://0x7f.1/",
      "ftp://2130706433/",
      "http://\uFF10x7f.1/",  // the same, mapped
      "http://a<b.com/",
      "http://a^b.com/",
      "http://a|b.com/",
      "http://[v1.x]/",
      "http://[1.2.3.4]/",
      "http://[::1/",
      "http://[::1]x/",
      "http://h:8o/",
      "http://h:65536/",
      "http://h:-1/",
      "http://h/\xff",  // not UTF-8
      "www.varni.io",
      "/app/zozuru",
      "",
      ":",
      "1http://h/",
      "--unknown-option",
  };
  for (const char* input : refused) {
    SCOPED_TRACE(input);
    // EXPECT lets the loop go on, so one run reports each text that was wrongly accepted.
    EXPECT_FALSE(varni::url::parse(input).has_value());
  }
  for (const char* input : kEngineRefuses) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(varni::url::parse(input).has_value());
  }
}

TEST(UrlParse, OtherSchemesKeepTheirPartsAsGiven) {
  struct Case {
    const char* input;
    const char* scheme;
    const char* host;
    const char* path;
    bool opaque;
    const char* href;
  };
  // The scheme is lowered but the host keeps its capitals, as LocalHost shows. In the last row the
  // two UTF-8 bytes of the umlaut become %C3%9C, port 08 becomes 8, and the malformed percent
  // signs in query and fragment pass through unchanged.
  const Case cases[] = {
      {"varni://localhost/index.html", "varni", "localhost", "/index.html", false, "varni://localhost/index.html"},
      {"VARNI://LocalHost/Index.html", "varni", "LocalHost", "/Index.html", false, "varni://LocalHost/Index.html"},
      {"about:blank", "about", "", "blank", true, "about:blank"},
      {"data:text/html,<p>hi</p>", "data", "", "text/html,<p>hi</p>", true, "data:text/html,<p>hi</p>"},
      {"file:///etc/hosts", "file", "", "/etc/hosts", false, "file:///etc/hosts"},
      {"mailto:a@b", "mailto", "", "a@b", true, "mailto:a@b"},
      {"data:text/html,50%off\\", "data", "", "text/html,50%off\\", true, "data:text/html,50%off\\"},
      {"foo://M\u00DCnchen:08/x?%zz#%", "foo", "M%C3%9Cnchen", "/x", false, "foo://M%C3%9Cnchen:8/x?%zz#%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = varni::url::parse(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->opaque, c.opaque);
    EXPECT_EQ(url->href(), c.href);
  }
  EXPECT_EQ(varni::url::parse("varni://x:99/")->port, 99);
  // Their authority is held to the same rules.
  for (const char* refused : {"foo://a@b@c/", "foo://a<b/", "foo://a\\b/", "foo://a b/", "foo://@:443/", "foo://:@"})
    EXPECT_FALSE(varni::url::parse(refused).has_value()) << refused;
}

}  // namespace
