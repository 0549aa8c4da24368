#include "device_lock.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "signin_folder.hpp"

namespace varni::signin {
namespace {

// Shared with the platform's other apps: keep these exactly.
constexpr std::chrono::seconds kStaleAfter{20};
constexpr std::chrono::milliseconds kPause{40};
constexpr const char* kLockName = "device.lock";

// A lock file left by a holder that died: modification time more than 20 s in the past.
// A time that cannot be read (the file just went away) or lies ahead is not stale.
bool is_stale(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  const auto now = std::chrono::system_clock::now();
  return now > modified && now - modified > kStaleAfter;
}

void write_pid(int fd) {
  const std::string line = std::to_string(::getpid()) + "\n";
  [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
}

}  // namespace

DeviceLock::DeviceLock(DeviceLock&& other) noexcept : path_(std::move(other.path_)), held_(other.held_) {
  other.held_ = false;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path_ = std::move(other.path_);
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

LockOutcome acquire_device_lock(const std::filesystem::path& folder, std::chrono::nanoseconds wait) {
  if (auto folder_ok = make_private_folder(folder); !folder_ok) return LockFailed{folder_ok.error()};

  const std::filesystem::path path = folder / kLockName;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      write_pid(fd);
      ::close(fd);
      return DeviceLock(path);
    }
    if (errno != EEXIST) return LockFailed{std::strerror(errno)};
    if (is_stale(path) && ::unlink(path.c_str()) == 0) continue;
    if (std::chrono::steady_clock::now() - start >= wait) return LockBusy{};
    std::this_thread::sleep_for(kPause);
  }
}

void release_device_lock(DeviceLock& lock) {
  if (!lock.held_) return;
  ::unlink(lock.path_.c_str());
  lock.held_ = false;
}

}  // namespace varni::signin
