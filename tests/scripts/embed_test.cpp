#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "scripts/page_scripts.hpp"
#include "varni/build_settings.hpp"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(PageText, EmbedsTheFileThatTheScriptTestsRun) {
  const std::string file = read_file(VARNI_INJECTED_PAGE_TEXT);
  ASSERT_FALSE(file.empty()) << VARNI_INJECTED_PAGE_TEXT;
  EXPECT_EQ(varni::scripts::injected_page_text(), file);
}

TEST(PageText, HoldsTheBridgeBeforeTheGuardWithTheDomainFilledIn) {
  const std::string_view text = varni::scripts::injected_page_text();
  const auto bridge = text.find("__VARNI_DESKTOP_BRIDGE_INSTALLED__");
  const auto guard = text.find("__VN_SCOPE_GUARD__");
  ASSERT_NE(bridge, std::string_view::npos);
  ASSERT_NE(guard, std::string_view::npos);
  EXPECT_LT(bridge, guard);
  EXPECT_EQ(text.find("@VARNI_"), std::string_view::npos);
  EXPECT_NE(text.find(std::string("'") + varni::build::domain + "'"), std::string_view::npos);
  EXPECT_EQ(text.find('\0'), std::string_view::npos);
}

}  // namespace
