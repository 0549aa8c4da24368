#include "signed_out_marker.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "signin_folder.hpp"
#include "wall_clock.hpp"
#include "white_space.hpp"

namespace varni::signin {
namespace {

constexpr const char* kMarkerName = "signed-out-at";

// The marker as a plain file of this user's in a folder that no one else may write to, checked
// on what was opened; none otherwise. The folder may be reached through a link (the marker itself
// may not), so a reader and the apps that write through the link agree on the stamp.
int open_marker(const std::filesystem::path& folder) {
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  const int fd =
      check_private_folder(dir) ? ::openat(dir, kMarkerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
  ::close(dir);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<std::int64_t> parse_signed_out_at(std::string_view text) {
  text = trim_white_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number so that the minimum value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

std::int64_t read_signed_out_at(const std::filesystem::path& folder) {
  const int fd = open_marker(folder);
  if (fd < 0) return 0;
  std::string text;
  char buffer[256];
  bool failed = false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR) {
      failed = got < 0;
      break;
    }
  }
  ::close(fd);
  if (failed || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return 0;
  return parse_signed_out_at(text).value_or(0);
}

std::int64_t next_signed_out_stamp(const std::filesystem::path& folder) {
  const std::int64_t stored = read_signed_out_at(folder);
  const std::int64_t after_stored = stored == std::numeric_limits<std::int64_t>::max() ? stored : stored + 1;
  return std::max(now_millis(), after_stored);
}

shell::Result<std::int64_t> write_signed_out_marker(const std::filesystem::path& folder) {
  if (auto folder_ok = make_private_folder(folder); !folder_ok) return shell::fail(folder_ok.error());
  const std::int64_t stamp = next_signed_out_stamp(folder);
  const std::string line = std::to_string(stamp) + "\n";
  const std::filesystem::path path = folder / kMarkerName;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return shell::fail(std::strerror(errno));
  const ssize_t written = ::write(fd, line.data(), line.size());
  const int write_errno = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(line.size()))
    return shell::fail(written < 0 ? std::strerror(write_errno) : "short write");
  return stamp;
}

}  // namespace varni::signin
