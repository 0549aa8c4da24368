/*
 * Works out where the sign-in folder lies and decides whether it may be used. The check by path
 * and the check by descriptor share one test of type, owner and write bits, so they cannot drift
 * apart. Creating the folder ends in the check by path, whose verdict is the result.
 */
#include "signin_folder.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

namespace varni::signin {
namespace {

// Set and not empty, else none.
const char* env_value(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Only write access by others counts: mode 0755 passes, while 0775 fails on the group's write bit.
shell::Status private_folder_status(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return shell::fail("The sign-in folder is a link or not a folder");
  if (st.st_uid != ::geteuid()) return shell::fail("The sign-in folder belongs to another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return shell::fail("Other users may write to the sign-in folder");
  return {};
}

}  // namespace

shell::Status check_private_folder(const std::filesystem::path& folder) {
  struct stat st {};
  // lstat reports a link itself, which then fails the folder test; stat would report the folder
  // behind it.
  if (::lstat(folder.c_str(), &st) != 0) return shell::fail(std::strerror(errno));
  return private_folder_status(st);
}

shell::Status check_private_folder(int folder_fd) {
  struct stat st {};
  if (::fstat(folder_fd, &st) != 0) return shell::fail(std::strerror(errno));
  return private_folder_status(st);
}

shell::Status make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return shell::fail(ec.message());
  // Only our own real folder gets its mode changed: chmod would follow a planted link.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
    (void)::chmod(folder.c_str(), 0700);
  // Judges the mode as it now stands, so a refused chmod matters only if others can still write.
  return check_private_folder(folder);
}

std::uint32_t folder_hash(std::string_view bytes) {
  // The low 32 bits of a product depend only on the low 32 bits of its factors, so the lower
  // halves of the 64-bit constants and unsigned wrap-around suffice.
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
  // The name takes 13 characters, 8 hex digits and the closing NUL: 22 of the 32 bytes.
  char name[32];
  std::snprintf(name, sizeof name, "varni-signin-%08x", static_cast<unsigned>(folder_hash(home)));
  return base / name;
}

}  // namespace varni::signin
