#include <gtest/gtest.h>

#include <string>

#include <varni/build_settings.hpp>

#include "json_text.hpp"
#include "signin_address.hpp"
#include "white_space.hpp"

namespace varni::signin {
namespace {

TEST(SigninAddress, PercentEncodesEveryByteButUnreserved) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"/app/zozuru?standalone=1", "%2Fapp%2Fzozuru%3Fstandalone%3D1"},
      {"a b+c&d#", "a%20b%2Bc%26d%23"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode_component(in), out) << in;
}

TEST(SigninAddress, HandoffAddressCarriesTicketAndNextPath) {
  const std::string base = std::string("https://") + varni::build::web_host;
  EXPECT_EQ(signin_base_address(), base);
  EXPECT_EQ(session_handoff_address("T0k/+=", "/app/zozuru?standalone=1&sv=1.0.0.14"),
            base + "/api/sso/session?ticket=T0k%2F%2B%3D&next=%2Fapp%2Fzozuru%3Fstandalone%3D1%26sv%3D1.0.0.14");
}

TEST(SigninAddress, LocalPathOfAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.example.com/app/zozuru?standalone=1&sv=1.0.0.14", "/app/zozuru?standalone=1&sv=1.0.0.14"},
      {"https://www.example.com", "/"},
      {"https://www.example.com?x=1", "/?x=1"},
      {"https://www.example.com#top", "/#top"},
      {"https://www.example.com//app//x", "/app//x"},
      {"https://www.example.com///", "/"},
      {"  https://h/p?q#f \n", "/p?q#f"},
      {"h/p", "/p"},
      {"", "/"},
      {"a://b://c/d", "/c/d"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(local_path_of_address(in), out) << in;
}

TEST(JsonText, QuotesAndEscapes) {
  EXPECT_EQ(json_text_value("plain"), "\"plain\"");
  EXPECT_EQ(json_text_value("a\"b\\c\n\x01"), R"("a\"b\\c\n\u0001")");
  EXPECT_EQ(json_text_value("\xC3\xA9"), "\"\xC3\xA9\"");
  EXPECT_EQ(json_text_value("x\xFF"), "\"x\xEF\xBF\xBD\"");
  EXPECT_EQ(strict_json_text_value("x\xFF"), std::nullopt);
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\r\n\v\f x y \xC2\xA0\xE3\x80\x80"), "x y");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero width space is not white space
  EXPECT_TRUE(is_only_white_space(""));
  EXPECT_TRUE(is_only_white_space(" \xE2\x80\xA8 "));
  EXPECT_FALSE(is_only_white_space(" . "));
}

}  // namespace
}  // namespace varni::signin
