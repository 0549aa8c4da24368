#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "node_process.hpp"
#include "url.hpp"

namespace {

struct WebCase {
  const char* input;
  const char* href;
  const char* host;
  int port;  // 0 when none
};

// Expected answers are a browser's; BrowserAgreesWithTable checks them against node's URL.
const WebCase kWebCases[] = {
    {"https://www.varni.io/app/zozuru?standalone=1&sv=1.0.0.14", "https://www.varni.io/app/zozuru?standalone=1&sv=1.0.0.14",
     "www.varni.io", 0},
    {"HTTPS://WWW.Varni.IO:443", "https://www.varni.io/", "www.varni.io", 0},
    {"http://Example.COM:80/a", "http://example.com/a", "example.com", 0},
    {"https://h:80/", "https://h:80/", "h", 80},
    {"http://h:443/", "http://h:443/", "h", 443},
    {"http://h.com:08080/", "http://h.com:8080/", "h.com", 8080},
    {"https://h:/p", "https://h/p", "h", 0},
    {"http://h?q", "http://h/?q", "h", 0},
    {"http://h#f", "http://h/#f", "h", 0},
    {"http://h/?", "http://h/?", "h", 0},
    {"http://h/#", "http://h/#", "h", 0},
    {"http://h?x#y#z", "http://h/?x#y#z", "h", 0},
    {"http://h/?x?y", "http://h/?x?y", "h", 0},
    {"http://münchen.de/ä?ü#ö", "http://xn--mnchen-3ya.de/%C3%A4?%C3%BC#%C3%B6", "xn--mnchen-3ya.de", 0},
    {"http://faß.de/", "http://xn--fa-hia.de/", "xn--fa-hia.de", 0},
    {"http://ς.com/", "http://xn--3xa.com/", "xn--3xa.com", 0},
    {"https://سلام.ir/", "https://xn--mgbx5cf.ir/", "xn--mgbx5cf.ir", 0},
    {"http://XN--MNCHEN-3YA.de/", "http://xn--mnchen-3ya.de/", "xn--mnchen-3ya.de", 0},
    {"http://EXAMPLE.com./", "http://example.com./", "example.com.", 0},
    {"http://a{b}.com/", "http://a{b}.com/", "a{b}.com", 0},
    {"http://1.2.3.4/", "http://1.2.3.4/", "1.2.3.4", 0},
    {"http://[0:0::1]:80/", "http://[::1]/", "[::1]", 0},
    {"HTTP://[ABCD::1]:8080/x", "http://[abcd::1]:8080/x", "[abcd::1]", 8080},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "[1:0:0:2::3]", 0},
    {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/", "[::ffff:102:304]", 0},
    {"http://h/a/./b/../c", "http://h/a/c", "h", 0},
    {"http://h/a/%2e%2E/b", "http://h/b", "h", 0},
    {"http://h/a/..", "http://h/", "h", 0},
    {"http://h/.%2E", "http://h/", "h", 0},
    {"http://h/a/.", "http://h/a/", "h", 0},
    {"http://h//x/../y", "http://h//y", "h", 0},
    {"http://h/a/.../b", "http://h/a/.../b", "h", 0},
    {"http://h/a/..%2f", "http://h/a/..%2f", "h", 0},
    {"http://h/%7e/%C3%A4", "http://h/%7e/%C3%A4", "h", 0},
    {"http://x/\"<>`{}^|", "http://x/%22%3C%3E%60%7B%7D^|", "x", 0},
    {"http://h/?'\"<>`{}", "http://h/?%27%22%3C%3E`{}", "h", 0},
    {"http://h/#'\"<>`{}", "http://h/#'%22%3C%3E%60{}", "h", 0},
    {"http://u:p@h/", "http://u:p@h/", "h", 0},
    {"http://u:@h/", "http://u@h/", "h", 0},
    {"http://:p@h/", "http://:p@h/", "h", 0},
    {"http://:@h/", "http://h/", "h", 0},
    {"http://@h/", "http://h/", "h", 0},
    {"http://u:p:q@h/", "http://u:p%3Aq@h/", "h", 0},
    {"http://u\"<>:p;=@h/", "http://u%22%3C%3E:p%3B%3D@h/", "h", 0},
    {"http://ü:ö@h/", "http://%C3%BC:%C3%B6@h/", "h", 0},
    {"WSS://H:443/a?b", "wss://h/a?b", "h", 0},
    {"ws://h:443/", "ws://h:443/", "h", 443},
    {"ftp://h:21/x/../y", "ftp://h/y", "h", 0},
};

TEST(UrlParse, NormalisesWebAddressesAsABrowserDoes) {
  for (const auto& c : kWebCases) {
    SCOPED_TRACE(c.input);
    const auto url = varni::url::parse(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port.value_or(0), c.port);
    // The normalised form is a fixed point: handing it on (as an argument, to the web view) names
    // the same address.
    const auto again = varni::url::parse(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), c.href);
  }
}

TEST(UrlParse, BrowserAgreesWithTable) {
  nlohmann::json inputs = nlohmann::json::array();
  for (const auto& c : kWebCases) inputs.push_back(c.input);
  const auto out = varni::testing::run_node(R"js(
    const list = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
    console.log(JSON.stringify(list.map(a => {
      try { const u = new URL(a); return { href: u.href, host: u.hostname, port: u.port }; }
      catch (e) { return null; }
    })));
  )js", inputs.dump());
  ASSERT_TRUE(out.has_value()) << "node is needed on PATH";
  const auto answers = nlohmann::json::parse(*out);
  ASSERT_EQ(answers.size(), std::size(kWebCases));
  for (size_t i = 0; i < answers.size(); ++i) {
    const auto& c = kWebCases[i];
    SCOPED_TRACE(c.input);
    ASSERT_TRUE(answers[i].is_object());
    EXPECT_EQ(answers[i]["href"], c.href);
    EXPECT_EQ(answers[i]["host"], c.host);
    EXPECT_EQ(answers[i]["port"], c.port ? std::to_string(c.port) : "");
  }
}

TEST(UrlParse, RefusesTextWhoseHostParsersCouldReadDifferently) {
  const char* const refused[] = {
      "https://www.varni.io\\@evil.example/",  // a browser reads "\" as "/"
      "https://evil.example\\.www.varni.io/",
      "https://www.varni.io\t/",
      "https://www.var\nni.io/",
      "https://www.varni.io\r/",
      "https://www.varni.io /",
      " https://www.varni.io/",
      "https://www.varni.io/\x01",
      "https://www.varni.io/\x7f",
      "https://www.varni%2eio/",
      "https://www%2Evarni.io/",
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
      "http://ẞ.de/",  // mapping tables differ on these
      "http://MÜNCHEN.de/",
      "http://a\u200cb.com/",
      "http://a\u3002b.com/",
      "http://ＡＢ.com/",
      "http://a／b.com/",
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
  const Case cases[] = {
      {"varni://localhost/index.html", "varni", "localhost", "/index.html", false, "varni://localhost/index.html"},
      {"VARNI://LocalHost/Index.html", "varni", "LocalHost", "/Index.html", false, "varni://LocalHost/Index.html"},
      {"about:blank", "about", "", "blank", true, "about:blank"},
      {"data:text/html,<p>hi</p>", "data", "", "text/html,<p>hi</p>", true, "data:text/html,<p>hi</p>"},
      {"file:///etc/hosts", "file", "", "/etc/hosts", false, "file:///etc/hosts"},
      {"mailto:a@b", "mailto", "", "a@b", true, "mailto:a@b"},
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
}

}  // namespace
