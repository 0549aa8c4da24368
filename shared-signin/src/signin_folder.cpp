#include "signin_folder.hpp"

#include <cstdio>
#include <cstdlib>

#include <glib.h>

namespace varni::signin {
namespace {

// Set and not empty, else none.
const char* env_value(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

std::uint32_t folder_hash(std::string_view bytes) {
  std::uint32_t hash = 0x84222325u;
  for (unsigned char b : bytes) hash = (hash ^ b) * 0x1B3u;
  return hash;
}

std::filesystem::path signin_folder() {
  if (const char* dir = env_value("VARNI_SIGNIN_DIR")) return dir;
  std::filesystem::path base = "/tmp";
  if (const char* runtime = env_value("XDG_RUNTIME_DIR"))
    base = runtime;
  else if (const char* tmp = env_value("TMPDIR"))
    base = tmp;

  std::string_view home;
  if (const char* value = std::getenv("HOME"); value && g_utf8_validate(value, -1, nullptr)) home = value;
  char name[32];
  std::snprintf(name, sizeof name, "varni-signin-%08x", static_cast<unsigned>(folder_hash(home)));
  return base / name;
}

}  // namespace varni::signin
