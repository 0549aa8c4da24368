#pragma once
// Runs a script in node (the test machine's JavaScript engine) with one input file, without a shell.
#include <glib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

namespace varni::testing {

// The script's standard output, or none when node could not run it or it failed.
inline std::optional<std::string> run_node(const std::string& script, const std::string& input) {
  char dir_template[] = "/tmp/varni-node-XXXXXX";
  const char* dir = g_mkdtemp(dir_template);
  if (!dir) return std::nullopt;
  const std::string script_path = std::string(dir) + "/script.js";
  const std::string input_path = std::string(dir) + "/input.txt";
  g_file_set_contents(script_path.c_str(), script.c_str(), static_cast<gssize>(script.size()), nullptr);
  g_file_set_contents(input_path.c_str(), input.c_str(), static_cast<gssize>(input.size()), nullptr);

  const char* argv[] = {"timeout", "20", "node", script_path.c_str(), input_path.c_str(), nullptr};
  char* out = nullptr;
  char* err = nullptr;
  int status = 0;
  const bool ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                &out, &err, &status, nullptr);
  std::optional<std::string> result;
  if (ran && g_spawn_check_wait_status(status, nullptr)) result = out;
  else if (err) std::fprintf(stderr, "node failed: %s\n", err);
  g_free(out);
  g_free(err);
  unlink(script_path.c_str());
  unlink(input_path.c_str());
  rmdir(dir);
  return result;
}

}  // namespace varni::testing
