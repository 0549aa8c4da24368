#pragma once
// A temporary folder put first on PATH, holding stand-ins for the tools that the commands run.
// Each stand-in appends its call to "calls" in that folder: one call a line, its own name and
// then each argument, each followed by a NUL.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace varni::testing {

using Args = std::vector<std::string>;

class FakeTools {
 public:
  FakeTools();
  ~FakeTools();
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // A stand-in named `name` that records its call, then runs the shell text `then`.
  void install(const std::string& name, const std::string& then = "exit 0");
  void remove(const std::string& name);
  // A "which" that records its call and then asks the real one.
  void install_which();

  std::vector<Args> calls() const;
  // Waits until at least `count` calls are recorded, at most `limit`.
  std::vector<Args> wait_calls(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  std::filesystem::path dir_;
  std::string old_path_;
};

// Polls `done` until it holds or `limit` passes.
template <class F>
bool wait_for(F done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool process_alive(int pid);
int read_pid(const std::filesystem::path& file);

}  // namespace varni::testing
