#include "main/app_window.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "main/process.hpp"
#include "url.hpp"

namespace varni {
namespace fs = std::filesystem;

shell::Result<std::string> app_window_address(std::string_view panel_address, std::string_view url) {
  auto panel = url::parse(panel_address);
  if (!panel) return shell::fail("varni_open_app_window: no panel address");
  auto target = url::parse(url);
  if (!target) return shell::fail("bad address");
  if (target->scheme != "https" || target->host.empty() || target->host != panel->host)
    return shell::fail("foreign host refused");
  return target->href();
}

shell::Result<std::string> own_executable() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return shell::fail(std::system_category().message(errno));
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

shell::Result<std::string> instance_executable() {
  auto own = own_executable();
  if (!own) return own;
  // An AppImage's runtime names the image and its mount for the program it runs, and every
  // program started from there inherits both: the image is ours only while our own file lies in
  // that mount.
  const char* appimage = std::getenv("APPIMAGE");
  const char* appdir = std::getenv("APPDIR");
  if (!appimage || !*appimage || !appdir || !*appdir) return own;
  std::error_code error;
  const fs::path mount = fs::canonical(appdir, error);
  if (error) return own;
  const fs::path inside = fs::path(*own).lexically_relative(mount);
  if (inside.empty() || *inside.begin() == "..") return own;
  return std::string(appimage);
}

shell::Status start_app_instance(const std::string& executable, const std::string& address) {
  // Only a full path: a bare name would be looked up through PATH and could start another program.
  if (executable.empty() || executable.front() != '/')
    return shell::fail(std::system_category().message(ENOENT));
  return process::start_detached(process::Invocation{executable, {address}});
}

shell::Status open_app_window(std::string_view panel_address, std::string_view url) {
  auto address = app_window_address(panel_address, url);
  if (!address) return shell::fail(address.error());
  auto executable = instance_executable();
  if (!executable) return shell::fail(executable.error());
  return start_app_instance(*executable, *address);
}

}  // namespace varni
