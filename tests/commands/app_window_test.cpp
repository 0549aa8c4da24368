#include "main/app_window.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "fake_tools.hpp"

namespace varni {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string panel = "https://www.example.org/app/zozuru?standalone=1&sv=1.0.0.14";

TEST(AppWindowAddress, AcceptsOnlyHttpsOnThePanelsHostAndNormalises) {
  struct Case { std::string url, expected; };
  const Case cases[] = {
      {"HTTPS://WWW.EXAMPLE.ORG/app/zozuru?Lang=FA&x=1", "https://www.example.org/app/zozuru?Lang=FA&x=1"},
      {"https://www.example.org", "https://www.example.org/"},
      {"https://www.example.org:8443/app#Top", "https://www.example.org:8443/app#Top"},
      {"https://www.example.org:443/", "https://www.example.org/"},
  };
  for (const auto& c : cases) {
    auto address = app_window_address(panel, c.url);
    ASSERT_TRUE(address.ok()) << c.url << ": " << address.error();
    EXPECT_EQ(*address, c.expected) << c.url;
  }
}

TEST(AppWindowAddress, RefusalsGiveTheExactTexts) {
  struct Case { std::string panel, url, error; };
  const Case cases[] = {
      {panel, "http://www.example.org/app/zozuru", "foreign host refused"},
      {panel, "https://example.org/", "foreign host refused"},
      {panel, "https://www.example.org.evil.test/", "foreign host refused"},
      {panel, "https://evil.test/?https://www.example.org/", "foreign host refused"},
      {panel, "wss://www.example.org/", "foreign host refused"},
      {panel, "not an address", "bad address"},
      {panel, "/app/zozuru", "bad address"},
      {panel, "", "bad address"},
      {"", "https://www.example.org/", "varni_open_app_window: no panel address"},
      {"zozuru", "https://www.example.org/", "varni_open_app_window: no panel address"},
  };
  for (const auto& c : cases) {
    auto address = app_window_address(c.panel, c.url);
    ASSERT_FALSE(address.ok()) << c.url << " gave " << *address;
    EXPECT_EQ(address.error(), c.error) << "panel '" << c.panel << "', url '" << c.url << "'";
  }
}

TEST(AppInstance, OwnExecutableIsTheRunningFile) {
  auto exe = own_executable();
  ASSERT_TRUE(exe.ok()) << exe.error();
  EXPECT_EQ(fs::path(*exe), fs::canonical("/proc/self/exe"));
}

TEST(AppInstance, StartsOnlyByFullPath) {
  testing::FakeTools tools;
  tools.install("varni-copy");
  // A bare name would be looked up on PATH, where the stand-in is.
  EXPECT_EQ(start_app_instance("varni-copy", "https://www.example.org/").error(), "No such file or directory");
  EXPECT_EQ(start_app_instance((tools.dir() / "absent").string(), "https://www.example.org/").error(),
            "No such file or directory");
  ASSERT_TRUE(start_app_instance((tools.dir() / "varni-copy").string(), "https://www.example.org/a b").ok());
  EXPECT_EQ(tools.wait_calls(1), (std::vector<testing::Args>{{"varni-copy", "https://www.example.org/a b"}}));
}

// The test program itself stands in for the shell: started with the recording variable set, it
// writes its arguments there and ends (see main below).
TEST(AppInstance, OpenStartsTheOwnExecutableWithTheNormalisedAddress) {
  testing::FakeTools tools;
  auto record = tools.dir() / "started";
  setenv("COMMANDS_RECORD_START", record.c_str(), 1);
  setenv("APPIMAGE", "", 1);  // empty: not an AppImage
  auto opened = open_app_window(panel, "HTTPS://WWW.Example.ORG/app/zozuru?Next=%2Fhome");
  unsetenv("APPIMAGE");
  unsetenv("COMMANDS_RECORD_START");
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_TRUE(testing::wait_for([&] { return fs::exists(record); }, 5s));
  std::ifstream in(record);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "https://www.example.org/app/zozuru?Next=%2Fhome");
  EXPECT_FALSE(std::getline(in, line)) << "one argument only";

  EXPECT_EQ(open_app_window(panel, "http://www.example.org/").error(), "foreign host refused");
}

// Inside an AppImage the running file lies in this instance's private mount, which goes away
// with it: the new instance is started from the AppImage itself.
TEST(AppInstance, FromAnAppImageTheAppImageFileIsStarted) {
  testing::FakeTools tools;
  tools.install("Varni.AppImage");
  // Should this test program be started instead, it only records that.
  auto own = tools.dir() / "own-started";
  setenv("COMMANDS_RECORD_START", own.c_str(), 1);
  // The image's mount, as its runtime names it: the folder this program runs from.
  setenv("APPDIR", (fs::canonical("/proc/self/exe").parent_path().string() + "/").c_str(), 1);
  setenv("APPIMAGE", (tools.dir() / "Varni.AppImage").c_str(), 1);
  auto opened = open_app_window(panel, "https://WWW.example.org/app/zozuru?a=1");
  // A relative name is never looked up on PATH, where a program of that name is.
  setenv("APPIMAGE", "Varni.AppImage", 1);
  auto relative = open_app_window(panel, "https://www.example.org/");
  unsetenv("APPIMAGE");
  unsetenv("APPDIR");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(tools.wait_calls(1), (std::vector<testing::Args>{{"Varni.AppImage", "https://www.example.org/app/zozuru?a=1"}}));
  EXPECT_EQ(relative.ok() ? "started" : relative.error(), "No such file or directory");
  std::this_thread::sleep_for(200ms);
  unsetenv("COMMANDS_RECORD_START");
  EXPECT_EQ(tools.calls().size(), 1u);
  EXPECT_FALSE(fs::exists(own)) << "the running program's own file is not started";
}

// Every program an AppImage starts inherits its variables: a program that is not running from
// that image's mount starts its own file, never the other program.
TEST(AppInstance, AnAppImageOfAnotherProgramIsNotStarted) {
  testing::FakeTools tools;
  tools.install("Other.AppImage");
  struct Case { const char* appdir; };
  const Case cases[] = {{nullptr}, {""}, {"/tmp/.mount_Other"}, {tools.dir().c_str()}};
  for (const auto& c : cases) {
    auto record = tools.dir() / "started";
    fs::remove(record);
    setenv("COMMANDS_RECORD_START", record.c_str(), 1);
    setenv("APPIMAGE", (tools.dir() / "Other.AppImage").c_str(), 1);
    if (c.appdir) setenv("APPDIR", c.appdir, 1);
    else unsetenv("APPDIR");
    auto opened = open_app_window(panel, "https://www.example.org/a");
    unsetenv("APPIMAGE");
    unsetenv("APPDIR");
    unsetenv("COMMANDS_RECORD_START");
    const std::string where = c.appdir ? c.appdir : "(unset)";
    ASSERT_TRUE(opened.ok()) << where << ": " << opened.error();
    EXPECT_TRUE(testing::wait_for([&] { return fs::exists(record); }, 5s)) << where << ": own file not started";
  }
  EXPECT_TRUE(tools.calls().empty()) << "the other AppImage was started";
}

}  // namespace
}  // namespace varni

int main(int argc, char** argv) {
  if (const char* record = getenv("COMMANDS_RECORD_START")) {
    std::string tmp = std::string(record) + ".tmp";
    {
      std::ofstream out(tmp);
      for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    }
    std::filesystem::rename(tmp, record);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
