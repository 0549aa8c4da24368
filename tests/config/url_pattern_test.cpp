/*
 * Checks URL patterns and the address splitter that goes with them. A shared JSON table gives
 * patterns with their expected parts and addresses with the patterns they should match; each
 * address is both split and matched, since one that cannot be split must match nothing. The
 * remaining tests cover completion of omitted parts, refused pattern syntax with its messages, and
 * the normalised form of split addresses.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "config/page_address.hpp"
#include "config/url_pattern.hpp"

namespace {

using varni::config::UrlPart;
using varni::config::UrlPattern;

// The path is a macro set by the build. If the file cannot be opened the parser sees empty input
// and throws, so the test fails instead of passing with no cases.
nlohmann::json cases() {
  std::ifstream in(VARNI_TEST_URL_CASES);
  return nlohmann::json::parse(in);
}

// The same table runs through the standard's reference implementation (url_pattern_reference.mjs).
TEST(UrlPattern, AgreesWithTheSharedTable) {
  const nlohmann::json table = cases();
  const std::pair<const char*, UrlPart> parts[] = {
      {"protocol", UrlPart::protocol}, {"username", UrlPart::username},
      {"password", UrlPart::password}, {"hostname", UrlPart::hostname},
      {"port", UrlPart::port},         {"pathname", UrlPart::pathname},
      {"search", UrlPart::search},     {"hash", UrlPart::hash}};
  std::map<std::string, UrlPattern> patterns;
  for (const auto& [name, p] : table["patterns"].items()) {
    auto compiled = UrlPattern::compile(p["text"].get<std::string>());
    ASSERT_TRUE(compiled.ok()) << compiled.error();
    for (auto [part, which] : parts)
      EXPECT_EQ(compiled->part(which), p["parts"][part].get<std::string>()) << p["text"] << " " << part;
    // The table's cases refer to patterns by name, so every pattern has to be compiled and stored
    // before the first case is looked at. Moving comes last because the part checks still read the
    // compiled value.
    patterns.emplace(name, std::move(compiled.value()));
  }
  // "match" is the standard's answer; an address that the URL module refuses ("refused") matches
  // nothing here, so the access check turns its calls away.
  for (const auto& c : table["cases"]) {
    const std::string url = c["url"];
    const bool refused = c.contains("refused");
    // split_address gives an empty result for a refused address, so its negation must equal the
    // table's flag.
    EXPECT_EQ(!varni::config::split_address(url), refused) << url;
    for (const auto& [name, pattern] : patterns) {
      // The refused flag is tested first, so a refused case expects no match whatever its "match"
      // list says, and may leave that list out.
      bool want = !refused && std::find(c["match"].begin(), c["match"].end(), name) != c["match"].end();
      EXPECT_EQ(pattern.matches(url), want) << url << " against " << name << " (" << c["why"] << ")";
    }
  }
}

// A pattern that stops at the host, or has only empty parts after it, accepts any path, query and
// fragment. The port is the exception: it stays empty and is not widened to "*".
TEST(UrlPattern, CompletesEmptyPartsToAny) {
  const char* any_path[] = {"https://www.varni.io", "https://www.varni.io/", "https://www.varni.io/?",
                            "https://www.varni.io/?#", "https://www.varni.io#"};
  for (const char* text : any_path) {
    auto p = UrlPattern::compile(text);
    ASSERT_TRUE(p.ok()) << text << ": " << p.error();
    EXPECT_EQ(p->part(UrlPart::pathname), "*") << text;
    EXPECT_EQ(p->part(UrlPart::search), "*") << text;
    EXPECT_EQ(p->part(UrlPart::hash), "*") << text;
    EXPECT_EQ(p->part(UrlPart::port), "") << text;
    EXPECT_TRUE(p->matches("https://www.varni.io/app/zozuru?standalone=1#top")) << text;
  }
  // Once path, query and fragment are all given, each must match exactly. An address without the
  // fragment fails, and so does "/App" for "/app", because paths are case-sensitive.
  auto fixed = UrlPattern::compile("https://www.varni.io/app?x=1#f");
  ASSERT_TRUE(fixed.ok());
  EXPECT_TRUE(fixed->matches("https://www.varni.io/app?x=1#f"));
  EXPECT_FALSE(fixed->matches("https://www.varni.io/app?x=2#f"));
  EXPECT_FALSE(fixed->matches("https://www.varni.io/app?x=1"));
  EXPECT_FALSE(fixed->matches("https://www.varni.io/App?x=1#f"));
}

TEST(UrlPattern, RefusesSyntaxItDoesNotHandle) {
  const std::pair<const char*, const char*> cases[] = {
      {"www.varni.io", "needs a scheme"},
      {"://www.varni.io", "needs a scheme"},
      {"https://", "names no host"},
      {"https://:443", "names no host"},
      {"https://:name.varni.io", "names no host"},
      {"https://www.varni.io/:id", "the path uses pattern syntax"},
      {"https://(www|api).varni.io", "the host uses pattern syntax"},
      {"https://{www.}?varni.io", "pattern syntax"},
      {"https://www.varni.io/*?", "ambiguous"},
      {"https://www.varni.io/a+", "the path uses pattern syntax"},
      {"https://www.varni.io:ab", "the port is not a number"},
      {"https://[::1]", "the host uses pattern syntax"},
  };
  for (auto [text, error] : cases) {
    auto p = UrlPattern::compile(text);
    ASSERT_FALSE(p.ok()) << text;
    EXPECT_NE(p.error().find(error), std::string::npos) << text << ": " << p.error();
    // The message must quote the whole pattern besides giving the reason, so that the offending
    // entry can be found among several.
    EXPECT_NE(p.error().find(std::string("\"") + text + "\""), std::string::npos) << p.error();
  }
}

TEST(PageAddress, SplitsAsABrowserDoes) {
  struct Case {
    const char* url;
    const char* host;
    const char* port;
    const char* path;
  };
  // In the first row the host is lowercased, 0443 is read as 443 and dropped as the default for
  // https, and "/a/./b/../c" becomes "/a/c" because "." vanishes and ".." cancels "b". Over http
  // 443 is not the default, so it stays. Encoded dots count as dots: "/%2e%2E/a/%2e" becomes
  // "/a/".
  const Case cases[] = {
      {"https://WWW.varni.io:0443/a/./b/../c?q#h", "www.varni.io", "", "/a/c"},
      {"https://127.0.0.1:8443/", "127.0.0.1", "8443", "/"},
      {"wss://www.varni.io:443/", "www.varni.io", "", "/"},
      {"http://www.varni.io:443/x%20y", "www.varni.io", "443", "/x%20y"},
      {"http://www.varni.io/a\"b`c", "www.varni.io", "", "/a%22b%60c"},
      {"https://www.varni.io/..", "www.varni.io", "", "/"},
      {"https://www.varni.io/%2e%2E/a/%2e", "www.varni.io", "", "/a/"},
      {"https://[::1]:8443/", "[::1]", "8443", "/"},
  };
  for (const auto& c : cases) {
    auto parts = varni::config::split_address(c.url);
    ASSERT_TRUE(parts) << c.url;
    EXPECT_EQ(parts->hostname, c.host) << c.url;
    EXPECT_EQ(parts->port, c.port) << c.url;
    EXPECT_EQ(parts->pathname, c.path) << c.url;
  }
  // The first colon ends the username, so the password is "c:d" and its own colon comes back
  // encoded. The existing %40 is kept as it is, neither decoded nor encoded again.
  auto userinfo = varni::config::split_address("https://a%40b:c:d@www.varni.io/");
  ASSERT_TRUE(userinfo);
  EXPECT_EQ(userinfo->username, "a%40b");
  EXPECT_EQ(userinfo->password, "c%3Ad");
  // Spellings that parsers read differently, and schemes without a browser's normalisation, are
  // refused rather than guessed at: the shell hands over addresses that the web view has already
  // normalised.
  for (const char* refused : {"https://www.varni.io@/", "https://www.varni.io:65536/", "https://a b/",
                              "https://%zz.varni.io/", "https://1.2.3.256/", "https://xn--mnche3ya.varni.io/",
                              "https://a@b@www.varni.io/", "https://127.1/", "https://0x7f.0.0.1/",
                              "file:///etc/passwd", "varni://localhost/index.html", "about:blank",
                              "https://www.varni.io%00/", ":x", "1https://a/"})
    EXPECT_FALSE(varni::config::split_address(refused)) << refused;
}

}  // namespace
