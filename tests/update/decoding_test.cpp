// The pure rules of the update commands: installer names, the chunk decoder, progress.
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "main/base64.hpp"
#include "main/update.hpp"

namespace varni::update {
namespace {

TEST(InstallerName, KeepsOnlyASafeLastPiece) {
  struct Case { std::string filename; std::string name; std::string error; };
  // 124 letters and the four of .deb make 128 characters, the longest name accepted; the row with
  // one more letter is refused.
  const std::string stem128(124, 'a');
  // Slash and backslash both end a folder part, characters that are not allowed are dropped rather
  // than refused, and dots at either end go. So ...deb shrinks to deb and fails on its kind, while
  // .... shrinks to nothing and fails on its name. The row with NUL bytes needs its explicit
  // length of 14, and the split literal before ckage keeps the hex escape from taking in the c.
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
  // The first = ends the data, so whatever follows it is not even checked for bad characters.
  // Padding is optional: QQ carries 12 bits, which give one byte and leave 4 bits to drop.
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
      // Several groups: white space, "=" and a bad character between and inside them.
      {"QUJDREVG", "ABCDEF"},
      {"QUJD REVG\n", "ABCDEF"},
      {"QUJDR EVGR0g", "ABCDEFGH"},
      {"QUJDREVGR0g=QUJD", "ABCDEFGH"},
      {"QUJDREVG-UJD", std::nullopt},
      {"QUJDRE-G", std::nullopt},
      {"QUJDREVG\x80", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = base64::decode_chunk(c.data);
    if (!c.bytes) {
      ASSERT_FALSE(r.ok()) << "'" << c.data << "'";
      EXPECT_EQ(r.error(), "bad base64");
      continue;
    }
    ASSERT_TRUE(r.ok()) << "'" << c.data << "': " << r.error();
    // Comparing whole strings with their lengths lets the row of three NUL bytes count.
    EXPECT_EQ(std::string(r->begin(), r->end()), *c.bytes) << "'" << c.data << "'";
  }
}

// The decoding rule read one character at a time, to hold the decoder to on inputs that mix
// whole groups with every kind of exception.
std::optional<std::string> decode_by_the_rule(std::string_view data) {
  std::string out;
  // Old bits may run off the top, which is well defined for an unsigned type; at most the low 12
  // bits matter at any step.
  std::uint32_t bits = 0;
  int held = 0;
  for (char ch : data) {
    int v = -1;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else if (ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ') continue;
    else if (ch == '=') break;
    else return std::nullopt;
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      // The shift binds tighter than the mask. For QU the values 16 and 20 make 1044 with 12 bits
      // held; 4 stay held, and 1044 >> 4 is 65, the letter A.
      out += static_cast<char>(bits >> held & 0xFF);
    }
  }
  // Fewer than 8 bits may still be held here. They are dropped without a look at their value, so a
  // single letter decodes to nothing and is no error.
  return out;
}

TEST(ChunkDecoder, AgreesWithTheRuleOnMixedInput) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The fixed seed makes every run test the same inputs, so a failure can be repeated.
  std::mt19937 random(20240531);
  for (int round = 0; round < 2000; ++round) {
    std::string data(random() % 64, 'A');
    for (char& ch : data) {
      // Of 100 picks, 90 give a letter of the alphabet, 7 white space, 2 an = and 1 any byte at
      // all. Rare exceptions leave runs of whole groups between them.
      unsigned pick = random() % 100;
      if (pick < 90) ch = alphabet[random() % alphabet.size()];
      else if (pick < 97) ch = " \t\r\n"[random() % 4];
      else if (pick < 99) ch = '=';
      else ch = static_cast<char>(random() % 256);
    }
    auto want = decode_by_the_rule(data);
    auto got = base64::decode_chunk(data);
    ASSERT_EQ(got.ok(), want.has_value()) << "'" << data << "'";
    if (!want) continue;
    ASSERT_EQ(std::string(got->begin(), got->end()), *want) << "'" << data << "'";
  }
}

TEST(Progress, PercentIsRoundedCappedOrUnknown) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  struct Case { std::uint64_t received, total; std::int32_t percent; };
  // Halves round up, so 1 of 200, which is 0.5 percent, gives 1. The row with the largest count
  // would overflow 64 bits if it were simply multiplied by 100. A total of 0 means unknown and
  // gives -1, whatever was received.
  const Case cases[] = {
      {2, 3, 67}, {1, 3, 33}, {1, 2, 50}, {1, 200, 1}, {0, 10, 0}, {10, 10, 100},
      {5, 3, 100}, {most, 1, 100}, {0, 0, -1}, {7, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
}

TEST(Progress, PayloadKeepsItsMemberOrder) {
  EXPECT_EQ(progress_payload({2, 3, 67}), R"({"received":2,"total":3,"percent":67})");
  EXPECT_EQ(progress_payload({9, 0, -1}), R"({"received":9,"total":0,"percent":-1})");
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  // The largest 64-bit count must be written digit for digit; a detour through a double would
  // round it.
  EXPECT_EQ(progress_payload({most, most, 100}),
            R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

TEST(Paths, ReplyTextReplacesBytesThatAreNotUtf8) {
  // The stray byte turns into the three bytes of U+FFFD, while the valid two-byte letter in the
  // next check passes unchanged.
  EXPECT_EQ(path_text("/tmp/\xFF" "x/varni-update/a.deb"), "/tmp/\xEF\xBF\xBDx/varni-update/a.deb");
  EXPECT_EQ(path_text("/tmp/\xD9\x81/a.deb"), "/tmp/\xD9\x81/a.deb");
}

TEST(Paths, DownloadFolderFollowsTmpdir) {
  const char* old = std::getenv("TMPDIR");
  // A later setenv may invalidate the pointer from getenv, so the text is copied first. After that
  // the pointer serves to tell an unset variable from an empty one. The checks are EXPECTs, which
  // do not return early, so the restore at the end is reached even when one fails.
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
