#include "fake_tools.hpp"

#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace varni::testing {
namespace fs = std::filesystem;

FakeTools::FakeTools() {
  std::string pattern = (fs::temp_directory_path() / "commands-tools-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  const char* path = getenv("PATH");
  old_path_ = path ? path : "/usr/bin:/bin";
  setenv("PATH", (dir_.string() + ":/usr/bin:/bin").c_str(), 1);
  fs::create_directories(dir_ / "home");
  setenv("HOME", (dir_ / "home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir_ / "home").c_str(), 1);
}

FakeTools::~FakeTools() {
  setenv("PATH", old_path_.c_str(), 1);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void FakeTools::install(const std::string& name, const std::string& then) {
  auto file = dir_ / name;
  // The call is written whole in one append: a stand-in started in the background records while
  // the next ones do, and their lines must not interleave.
  std::ofstream(file) << "#!/bin/sh\n"
                      << "record=$(mktemp '" << (dir_ / ".call-XXXXXX").string() << "')\n"
                      << "{ printf '%s\\0' \"${0##*/}\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf '\\n'; } > \"$record\"\n"
                      << "cat \"$record\" >> '" << (dir_ / "calls").string() << "'\n"
                      << "rm -f \"$record\"\n"
                      << then << "\n";
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

void FakeTools::remove(const std::string& name) { fs::remove(dir_ / name); }

void FakeTools::install_which() { install("which", "exec /usr/bin/which \"$@\""); }

std::vector<Args> FakeTools::calls() const {
  std::vector<Args> out;
  std::ifstream in(dir_ / "calls");
  std::string line;
  while (std::getline(in, line)) {
    Args args;
    std::string arg;
    std::istringstream fields(line);
    while (std::getline(fields, arg, '\0')) args.push_back(arg);
    out.push_back(args);
  }
  return out;
}

std::vector<Args> FakeTools::wait_calls(std::size_t count, std::chrono::milliseconds limit) const {
  std::vector<Args> seen;
  wait_for([&] { return (seen = calls()).size() >= count; }, limit);
  return seen;
}

bool process_alive(int pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0) return errno != ESRCH;
  // A zombie still answers kill(); it is gone for every purpose here.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

int read_pid(const fs::path& file) {
  int pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

}  // namespace varni::testing
