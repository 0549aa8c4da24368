// The pure rules of the update commands: installer names, the chunk decoder, progress.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "main/base64.hpp"
#include "main/update.hpp"

namespace varni::update {
namespace {

TEST(InstallerName, KeepsOnlyASafeLastPiece) {
  struct Case { std::string filename; std::string name; std::string error; };
  const std::string stem128(124, 'a');
  const Case cases[] = {
      {"../../tmp/Setup-2.0.EXE", "Setup-2.0.EXE", ""},
      {"C:\\Users\\me\\Setup.msi", "Setup.msi", ""},
      {"my app.AppImage", "myapp.AppImage", ""},
      {"p\xC3\xA4" "ckage_1.deb", "pckage_1.deb", ""},
      {std::string("a\0b/../c\0d.deb", 14), "cd.deb", ""},
      {"..hidden.exe..", "hidden.exe", ""},
      {"x.DeB", "x.DeB", ""},
      // Always started by full path, so a leading hyphen can never read as an option.
      {"-rf.deb", "-rf.deb", ""},
      {stem128 + ".deb", stem128 + ".deb", ""},
      {stem128 + "a.deb", "", "bad installer name"},
      {"...deb", "", "unsupported installer kind"},
      {"..exe", "", "unsupported installer kind"},
      {"setup.exe.txt", "", "unsupported installer kind"},
      {"setup", "", "unsupported installer kind"},
      {"downloads/", "", "bad installer name"},
      {"downloads\\", "", "bad installer name"},
      {"....", "", "bad installer name"},
      {"", "", "bad installer name"},
      {"\xD9\x81\xD8\xA7.", "", "bad installer name"},
  };
  for (const auto& c : cases) {
    auto r = installer_name(c.filename);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << "'" << c.filename << "': " << r.error();
      EXPECT_EQ(*r, c.name) << "'" << c.filename << "'";
    } else {
      ASSERT_FALSE(r.ok()) << "'" << c.filename << "' gave " << *r;
      EXPECT_EQ(r.error(), c.error) << "'" << c.filename << "'";
    }
  }
}

TEST(ChunkDecoder, DecodesLenientlyAndRefusesForeignCharacters) {
  struct Case { std::string data; std::optional<std::string> bytes; };
  const Case cases[] = {
      {"QUJD", "ABC"},
      {"QU JD\n", "ABC"},
      {"\tQ\rUJ D", "ABC"},
      {"QQ==", "A"},
      {"QQ", "A"},
      {"QUI", "AB"},
      {"QUJD=-!not base64", "ABC"},
      {"=QUJD", ""},
      {"", ""},
      {" \n", ""},
      {"+/8=", "\xFB\xFF"},
      {"AAAA", std::string(3, '\0')},
      {"QU-D", std::nullopt},
      {"QU_D", std::nullopt},
      {"QUJD\f", std::nullopt},
      {"QUJ\xC3\xA4" "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = base64::decode_chunk(c.data);
    if (!c.bytes) {
      ASSERT_FALSE(r.ok()) << "'" << c.data << "'";
      EXPECT_EQ(r.error(), "bad base64");
      continue;
    }
    ASSERT_TRUE(r.ok()) << "'" << c.data << "': " << r.error();
    EXPECT_EQ(std::string(r->begin(), r->end()), *c.bytes) << "'" << c.data << "'";
  }
}

TEST(Progress, PercentIsRoundedCappedOrUnknown) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  struct Case { std::uint64_t received, total; std::int32_t percent; };
  const Case cases[] = {
      {2, 3, 67}, {1, 3, 33}, {1, 2, 50}, {1, 200, 1}, {0, 10, 0}, {10, 10, 100},
      {5, 3, 100}, {most, 1, 100}, {0, 0, -1}, {7, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
}

TEST(Progress, PayloadKeepsItsMemberOrder) {
  EXPECT_EQ(progress_payload({2, 3, 67}).dump(), R"({"received":2,"total":3,"percent":67})");
  EXPECT_EQ(progress_payload({9, 0, -1}).dump(), R"({"received":9,"total":0,"percent":-1})");
}

TEST(Paths, ReplyTextReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(path_text("/tmp/\xFF" "x/varni-update/a.deb"), "/tmp/\xEF\xBF\xBDx/varni-update/a.deb");
  EXPECT_EQ(path_text("/tmp/\xD9\x81/a.deb"), "/tmp/\xD9\x81/a.deb");
}

TEST(Paths, DownloadFolderFollowsTmpdir) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", "/var/tmp/me", 1);
  EXPECT_EQ(download_folder(), "/var/tmp/me/varni-update");
  unsetenv("TMPDIR");
  EXPECT_EQ(download_folder(), "/tmp/varni-update");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(download_folder(), "/tmp/varni-update") << "an empty TMPDIR must not mean the working folder";
  setenv("TMPDIR", "rel/tmp", 1);
  EXPECT_EQ(download_folder(), std::filesystem::current_path() / "rel/tmp/varni-update")
      << "installers are started by full path";
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

}  // namespace
}  // namespace varni::update
