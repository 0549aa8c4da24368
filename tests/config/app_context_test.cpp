/*
 * Pins the application's fixed settings and checks that what was compiled in agrees with the files
 * it came from. The icon files are decoded and the local page is read at run time, from folders
 * given by build macros, and compared with the embedded data. The last test follows the same data
 * through the generated context into the one handed to the shell, including a working access check
 * and asset lookup.
 */
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>
#include <sstream>

#include "config/app_context.hpp"
#include "config/default_icon.hpp"

namespace {

using namespace varni::config;

// Binary mode keeps the bytes unchanged for an exact comparison. A missing file reads as "", which
// then fails against the embedded page.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AppConfig, IsTheProductsConstants) {
  AppConfig c = app_config();
  EXPECT_EQ(c.product_name, "Varni-estate");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.identifier, "io.varni.desktop.zozuru");
  EXPECT_EQ(c.local_page_folder, "../dist-stub");
  EXPECT_TRUE(c.windows.empty());
  EXPECT_FALSE(c.content_security_policy);
  EXPECT_FALSE(c.dev_content_security_policy);
  EXPECT_FALSE(c.dev_page_address);
  EXPECT_FALSE(c.before_build_command);
  EXPECT_TRUE(c.global_page_api);
  EXPECT_FALSE(c.tray_icon);
  EXPECT_TRUE(c.capabilities.empty());
  EXPECT_TRUE(c.plugins.empty());
  ASSERT_EQ(c.packaging_icons.size(), 5u);
  EXPECT_EQ(c.packaging_icons.front(), "icons/32x32.png");

  auto p = package_info();
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->name, "Varni-estate");
  EXPECT_EQ(p->version, (SemVer{1, 0, 0, {}, {}}));
  EXPECT_EQ(p->authors, "Varni");
  EXPECT_EQ(p->description, "Varni desktop standalone \xE2\x80\x94 estate");
  // The size counts bytes: the dash takes three in UTF-8, so 33 characters make 35 bytes.
  EXPECT_EQ(p->description.size(), 35u);
  EXPECT_EQ(p->package_name, "varni_zozuru");
}

TEST(AppConfig, IconFilesAreTheListedImages) {
  struct Icon {
    const char* file;
    int width, height;
  };
  // Index i pairs this list with packaging_icons, so both must keep the same order. The "@2x" file
  // holds twice the size in its name, 256 pixels a side.
  const Icon icons[] = {{"32x32.png", 32, 32}, {"128x128.png", 128, 128}, {"128x128@2x.png", 256, 256},
                        {"icon.png", 512, 512}, {"icon.ico", 128, 128}};
  AppConfig c = app_config();
  for (std::size_t i = 0; i < std::size(icons); ++i) {
    EXPECT_EQ(c.packaging_icons[i], std::string("icons/") + icons[i].file);
    std::string path = std::string(VARNI_TEST_ICON_DIR) + "/" + icons[i].file;
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    ASSERT_TRUE(pixbuf) << path << ": " << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), icons[i].width) << path;
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), icons[i].height) << path;
    g_object_unref(pixbuf);
  }
}

// The array compiled in at build time holds the same pixels as an independent decoder reads.
TEST(DefaultIcon, IsThe32PixelIconDecoded) {
  std::string path = std::string(VARNI_TEST_ICON_DIR) + "/32x32.png";
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  ASSERT_TRUE(pixbuf);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
  // The decoder may pad its rows, so its stride can exceed the 128 bytes of 32 pixels with four
  // channels. The compiled array has no padding: row 2, pixel 1 starts at 2 * 128 + 4 = 260 there.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  ASSERT_EQ(default_icon_rgba.size(), 4096u);
  int opaque = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32 * 4; ++x) {
      ASSERT_EQ(default_icon_rgba[y * 128 + x], pixels[y * stride + x]) << "row " << y << " byte " << x;
      // Every fourth byte is a pixel's alpha, and 255 means fully opaque. The count covers 1024
      // pixels and guards against an icon that matches its file but shows hardly anything.
      opaque += (x % 4 == 3 && pixels[y * stride + x] == 255);
    }
  EXPECT_GT(opaque, 500) << "the icon is mostly blank";
  g_object_unref(pixbuf);
}

TEST(Assets, ServeTheEmbeddedLocalPage) {
  AssetTable assets = embedded_assets();
  auto page = assets.asset("index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, read_file(std::string(VARNI_TEST_LOCAL_PAGE_DIR) + "/index.html"));
  EXPECT_TRUE(page->starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page->find("<!--"), std::string::npos);
  EXPECT_NE(page->find("<body></body>"), std::string::npos);
  EXPECT_EQ(assets.asset("/index.html"), page);
  // Apart from one leading slash, names must match exactly: an empty path or "/" does not fall
  // back to the index page, and case counts.
  for (const char* missing : {"", "/", "missing.html", "../index.html", "index.html/", "INDEX.HTML"})
    EXPECT_FALSE(assets.asset(missing)) << missing;
}

TEST(AppContext, HandsTheShellEverything) {
  AppContext ctx = generated_app_context(embedded_assets());
  EXPECT_EQ(ctx.package.name, "Varni-estate");
  EXPECT_EQ(ctx.icon.width, 32);
  EXPECT_EQ(ctx.icon.height, 32);
  EXPECT_EQ(ctx.icon.rgba.size(), 4096u);
  ASSERT_TRUE(ctx.authority);
  EXPECT_EQ(ctx.authority->table().allowed.size(), 112u);

  shell::Context s = ctx.shell_context();
  EXPECT_EQ(s.name, "Varni-estate");
  EXPECT_EQ(s.version, "1.0.0");
  EXPECT_EQ(s.identifier, "io.varni.desktop.zozuru");
  EXPECT_EQ(s.icon_width, 32);
  EXPECT_EQ(s.icon_height, 32);
  // Passing both ends makes a difference in length fail too, not only a difference in bytes.
  EXPECT_TRUE(std::equal(s.icon_rgba.begin(), s.icon_rgba.end(), default_icon_rgba.begin(),
                         default_icon_rgba.end()));
  ASSERT_TRUE(s.access);
  // The local page passes with an empty address, which a remote page could not.
  EXPECT_TRUE(s.access->check({"tts_speak", "main", "main", true, ""}));
  ASSERT_TRUE(s.asset);
  EXPECT_TRUE(s.asset("index.html"));
  EXPECT_EQ(s.page_api_scripts, ctx.page_api_scripts);
#ifdef VARNI_CONFIG_HAS_PAGE_API
  // A build with the page API hands over exactly one script; otherwise only the equality above is
  // checked.
  ASSERT_EQ(s.page_api_scripts.size(), 1u);
#endif

  // The shell's copy stays whole after the record is gone.
  ctx = generated_app_context(embedded_assets());
  EXPECT_TRUE(s.asset("index.html"));
}

}  // namespace
