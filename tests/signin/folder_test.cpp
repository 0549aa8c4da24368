#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "signin_folder.hpp"

namespace varni::signin {
namespace {

// Sets or unsets the variables for one case and puts them back afterwards.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SigninFolder, HashIsTheLowHalfOfFnv1a64) {
  EXPECT_EQ(folder_hash(""), 0x84222325u);
  EXPECT_EQ(folder_hash("/home/user"), 0x09ba673du);
  // Low 32 bits of the 64-bit FNV-1a of "a" (0xaf63dc4c8601ec8c).
  EXPECT_EQ(folder_hash("a"), 0x8601ec8cu);
}

TEST(SigninFolder, ChosenFromTheEnvironment) {
  struct Case {
    const char* name;
    const char* signin_dir;
    const char* runtime_dir;
    const char* tmpdir;
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"signin dir wins", "/some/exact dir", "/run/user/1", "/var/tmp", "/home/user", "/some/exact dir"},
      {"empty signin dir ignored", "", "/run/user/1", nullptr, "/home/user", "/run/user/1/varni-signin-09ba673d"},
      {"runtime dir", nullptr, "/run/user/1", "/var/tmp", "/home/user", "/run/user/1/varni-signin-09ba673d"},
      {"empty runtime dir", nullptr, "", "/var/tmp", "/home/user", "/var/tmp/varni-signin-09ba673d"},
      {"tmpdir", nullptr, nullptr, "/var/tmp", "/home/user", "/var/tmp/varni-signin-09ba673d"},
      {"nothing set", nullptr, nullptr, nullptr, "/home/user", "/tmp/varni-signin-09ba673d"},
      {"home unset", nullptr, nullptr, nullptr, nullptr, "/tmp/varni-signin-84222325"},
      {"home empty", nullptr, nullptr, nullptr, "", "/tmp/varni-signin-84222325"},
      {"home not UTF-8", nullptr, nullptr, nullptr, "/home/\xFF", "/tmp/varni-signin-84222325"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("VARNI_SIGNIN_DIR", c.signin_dir);
    env.set("XDG_RUNTIME_DIR", c.runtime_dir);
    env.set("TMPDIR", c.tmpdir);
    env.set("HOME", c.home);
    EXPECT_EQ(signin_folder().string(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace varni::signin
