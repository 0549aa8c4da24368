#pragma once
// Addresses with the engine's reading of them, shared by the unit tests and the engine test.

namespace varni::testing {

struct WebCase {
  const char* input;
  const char* href;
  const char* host;
  int port;  // 0 when none
  bool node_agrees = true;  // node's URL writes it the same way
};

// Expected answers are the engine's: the engine test checks them in a real web view, the node
// test against node's URL where it agrees with the engine.
inline const WebCase kWebCases[] = {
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
    {"http://x/\"<>`{}^|", "http://x/%22%3C%3E%60%7B%7D%5E|", "x", 0, false},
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
    // After the host anything goes: the engine keeps it, encodes it or drops it, and it cannot
    // move the host.
    {"https://www.varni.io/app/zozuru?standalone=1&q=50%off", "https://www.varni.io/app/zozuru?standalone=1&q=50%off",
     "www.varni.io", 0},
    {"https://www.varni.io/app/zozuru?q=a\\b", "https://www.varni.io/app/zozuru?q=a\\b", "www.varni.io", 0},
    {"https://www.varni.io/app/zozuru#x%zz", "https://www.varni.io/app/zozuru#x%zz", "www.varni.io", 0},
    {"http://h/%zz/%/%4", "http://h/%zz/%/%4", "h", 0},
    {"http://h/a\\b\\..\\c", "http://h/a/c", "h", 0},
    {"http://h/?a\\b#c\\d", "http://h/?a\\b#c\\d", "h", 0},
    {"http://h/a b\tc\nd?e f\rg#h i ", "http://h/a%20bcd?e%20fg#h%20i", "h", 0},
    {"http://h/\x01\x7f?\x01\x7f#\x01\x7f", "http://h/%01%7F?%01%7F#%01%7F", "h", 0},
    // Names mapped as the engine maps them (UTS #46).
    {"http://\u1F9E/", "http://xn--uxa551l/", "xn--uxa551l", 0},
    {"https://x\U000E0100.varni.io/", "https://x.varni.io/", "x.varni.io", 0},
    {"http://\u1E9E.de/", "http://ss.de/", "ss.de", 0},
    {"http://M\u00DCNCHEN.de/", "http://xn--mnchen-3ya.de/", "xn--mnchen-3ya.de", 0},
    {"http://a\u3002b.com/", "http://a.b.com/", "a.b.com", 0},
    {"http://\uFF21\uFF22.com/", "http://ab.com/", "ab.com", 0},
    {"http://\u0627\u06F1.com/", "http://xn--mgb81b.com/", "xn--mgb81b.com", 0},
    {"http://\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4"
     "\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4\u00E4.com/",
     "http://xn--4caaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com/", "xn--4caaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com", 0},
    // No hyphen or length rules.
    {"http://a..b/", "http://a..b/", "a..b", 0},
    {"https://-x-.varni.io/", "https://-x-.varni.io/", "-x-.varni.io", 0},
    {"https://ab--c.varni.io/", "https://ab--c.varni.io/", "ab--c.varni.io", 0},
    {"http://a_b.c/", "http://a_b.c/", "a_b.c", 0},
};

// Refused by the engine, and so by us: punycode that does not decode, the bidi and joiner rules,
// a label that begins with a combining mark, and names that map to what a host may not hold.
inline const char* const kEngineRefuses[] = {
    "http://xn--mnche3ya.de/",
    "http://xn--a.com/",
    "http://xn--/",
    "http://a\u05D0.com/",
    "http://\u05D0.1com/",
    "http://\u0660\u0661.com/",
    "http://\u0301a.com/",
    "http://a\u200Cb.com/",
    "http://a\u200Db.com/",
    "http://a\uFF0Fb.com/",
    "http://a\uFF05b.com/",
    "http://\u00AD/",
};

}  // namespace varni::testing
