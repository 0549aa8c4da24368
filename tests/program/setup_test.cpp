/*
 * Checks two decisions made from address text: whether a page may use a permission, and what kind
 * of main window a start address opens. The permission test first takes the host out of a start
 * address, then passes it with each page address and permission kind to permission_allowed. The
 * window test gives main_window_options a remote address, a local page name and a broken address,
 * and reads back the options or the error.
 */
#include <gtest/gtest.h>

#include "main/permission_policy.hpp"
#include "main/setup.hpp"

namespace {

using varni::PermissionKind;

// A permission needs a captured host, a page with exactly that host, and a kind of geolocation or
// user_media. Scheme, port, path and letter case do not count, while a parent domain or a sibling
// subdomain is refused.
TEST(PermissionPolicy, OnlyLocationAndMediaOnThePanelsHost) {
  const auto host = varni::captured_host("https://www.varni.io/app/zozuru?standalone=1");
  ASSERT_EQ(host, std::optional<std::string>("www.varni.io"));
  struct Case {
    std::optional<std::string> captured;
    const char* page;
    PermissionKind kind;
    bool allowed;
  } cases[] = {
      {host, "https://www.varni.io/app/other", PermissionKind::geolocation, true},
      {host, "https://www.varni.io/app/zozuru", PermissionKind::user_media, true},
      {host, "https://www.varni.io/app/zozuru", PermissionKind::other, false},  // notifications and the rest
      {host, "https://www.varni.io:8443/x", PermissionKind::geolocation, true},  // the host alone counts
      {host, "http://www.varni.io/x", PermissionKind::geolocation, true},
      {host, "https://WWW.Varni.IO/x", PermissionKind::user_media, true},
      {host, "https://orbisframe.varni.io/x", PermissionKind::user_media, false},
      {host, "https://varni.io/x", PermissionKind::geolocation, false},
      {host, "about:blank", PermissionKind::geolocation, false},
      {host, "data:text/html,hi", PermissionKind::user_media, false},
      {host, nullptr, PermissionKind::geolocation, false},
      {std::nullopt, "https://www.varni.io/x", PermissionKind::geolocation, false},
  };
  // The rows are independent, so a failed one does not stop the rest.
  for (const auto& c : cases)
    EXPECT_EQ(varni::permission_allowed(c.captured, c.page, c.kind), c.allowed)
        << (c.page ? c.page : "(no address)") << " kind " << static_cast<int>(c.kind);
  EXPECT_EQ(varni::captured_host("not an address"), std::nullopt);
}

// Scheme matching ignores case, yet the address is kept as typed. A bare name is a local page and
// gains ".html", so "index" gives "index.html". A web scheme with no host is an error, not a local
// page.
TEST(MainWindowOptions, FirstAddressPicksRemoteOrLocalPage) {
  auto remote = varni::main_window_options("HTTPS://WWW.VARNI.IO/app/zozuru", "t", "s");
  ASSERT_TRUE(remote);
  EXPECT_FALSE(remote->local_page) << "a start address typed in capitals is still a remote page";
  EXPECT_EQ(remote->url, "HTTPS://WWW.VARNI.IO/app/zozuru");
  EXPECT_EQ(remote->label, "main");
  EXPECT_EQ((std::pair{remote->width, remote->height}), (std::pair{1280.0, 800.0}));
  EXPECT_EQ((std::pair{*remote->min_width, *remote->min_height}), (std::pair{480.0, 360.0}));
  EXPECT_TRUE(remote->maximized && remote->visible);
  EXPECT_EQ(remote->init_script, "s");

  auto local = varni::main_window_options("index", "t", "s");
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->local_page);
  EXPECT_EQ(local->local_path, "index.html");

  auto bad = varni::main_window_options("https://", "t", "s");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid start address");
}

}  // namespace
