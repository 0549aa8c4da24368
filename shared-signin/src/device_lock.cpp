#include "device_lock.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "signin_folder.hpp"

namespace varni::signin {
namespace {

using Clock = std::chrono::steady_clock;

// Shared with the platform's other apps: keep these exactly.
constexpr std::int64_t kStaleAfterSeconds = 20;
constexpr std::chrono::milliseconds kPause{40};
constexpr const char* kLockName = "device.lock";

// How long a taker or a releaser waits for the folder guard, which our processes hold only for a
// stat and an unlink: longer means a process stopped while holding it.
constexpr std::chrono::milliseconds kGuardWaitToTake{100};
constexpr std::chrono::milliseconds kGuardWaitToRelease{200};
constexpr std::chrono::milliseconds kGuardRetry{1};

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// A lock file left by a holder that died: modification time more than 20 s in the past. A time
// that is invalid or lies ahead is not stale. Whole seconds are compared first, so that a time
// far in the past or the future cannot overflow a sum of nanoseconds.
bool is_stale(const struct timespec& modified) {
  if (modified.tv_nsec < 0 || modified.tv_nsec >= kNanosPerSecond) return false;
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  if (modified.tv_sec > now.tv_sec) return false;
  if (modified.tv_sec < now.tv_sec - (kStaleAfterSeconds + 1)) return true;
  const std::int64_t elapsed = static_cast<std::int64_t>(now.tv_sec - modified.tv_sec) * kNanosPerSecond +
                               (now.tv_nsec - modified.tv_nsec);
  return elapsed > kStaleAfterSeconds * kNanosPerSecond;
}

LockFileIdentity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_mtim}; }

bool same_file(const LockFileIdentity& a, const LockFileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

std::optional<LockFileIdentity> file_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

// Our own processes remove a lock file only while they hold this guard, a lock on the sign-in
// folder itself: then no taker can remove a lock that another taker has just made, and no holder
// that overran can remove its successor's. It adds no file, so other apps see nothing new.
class FolderGuard {
 public:
  FolderGuard(const std::filesystem::path& folder, std::chrono::milliseconds patience) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return;
    const auto give_up = Clock::now() + patience;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        // A file system without such locks: the check of the file alone must do there.
        unsupported_ = true;
        return;
      }
      if (Clock::now() >= give_up) return;
      std::this_thread::sleep_for(kGuardRetry);
    }
    held_ = true;
  }
  ~FolderGuard() {
    if (fd_ >= 0) ::close(fd_);  // closing gives the flock back
  }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;

  // False while another of our processes holds the guard.
  bool may_remove() const { return held_ || unsupported_ || fd_ < 0; }

 private:
  int fd_ = -1;
  bool held_ = false;
  bool unsupported_ = false;
};

// Removes the lock file at `path` when it is stale, and only the very file judged stale.
bool remove_stale_lock(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const auto judged = file_at(path);
  if (!judged || !is_stale(judged->modified)) return false;
  FolderGuard guard(folder, kGuardWaitToTake);
  if (!guard.may_remove()) return false;
  const auto standing = file_at(path);
  if (!standing || !same_file(*judged, *standing)) return false;
  return ::unlink(path.c_str()) == 0;
}

// The device locks this process holds or is taking, so that the program can wait for every one
// of them to be given back before it ends. Never destroyed: detached threads may still hold a
// lock while the process ends.
struct ProcessHolders {
  std::mutex mu;  // guards count and closed
  std::condition_variable released;
  int count = 0;
  bool closed = false;
};

ProcessHolders& process_holders() {
  static ProcessHolders* holders = new ProcessHolders;
  return *holders;
}

bool enter_holders() {
  auto& h = process_holders();
  std::lock_guard lock(h.mu);
  if (h.closed) return false;
  ++h.count;
  return true;
}

bool holders_closed() {
  auto& h = process_holders();
  std::lock_guard lock(h.mu);
  return h.closed;
}

void leave_holders() {
  auto& h = process_holders();
  {
    std::lock_guard lock(h.mu);
    --h.count;
  }
  h.released.notify_all();
}

// Counts one attempt to take the lock until it fails or the lock it gave is given back.
class Attempt {
 public:
  Attempt() : entered_(enter_holders()) {}
  ~Attempt() {
    if (entered_) leave_holders();
  }
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;
  explicit operator bool() const { return entered_; }
  void hand_to_lock() { entered_ = false; }

 private:
  bool entered_;
};

void write_pid(int fd) {
  const std::string line = std::to_string(::getpid()) + "\n";
  [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
}

}  // namespace

struct DeviceLockMaker {
  static DeviceLock make(std::filesystem::path path, LockFileIdentity made) {
    return DeviceLock(std::move(path), made);
  }
};

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)), made_(other.made_), held_(other.held_) {
  other.held_ = false;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path_ = std::move(other.path_);
    made_ = other.made_;
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

LockOutcome acquire_device_lock(const std::filesystem::path& folder, std::chrono::nanoseconds wait) {
  Attempt attempt;
  if (!attempt) return LockBusy{};
  if (auto folder_ok = make_private_folder(folder); !folder_ok) return LockFailed{folder_ok.error()};

  const std::filesystem::path path = folder / kLockName;
  const auto start = Clock::now();
  for (;;) {
    // Asked at every turn: a taker already waiting when the program began to close must not
    // take the lock once it is free.
    if (holders_closed()) return LockBusy{};
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      write_pid(fd);
      struct stat made {};
      const int stat_error = ::fstat(fd, &made) == 0 ? 0 : errno;
      ::close(fd);
      if (stat_error != 0) {
        // A lock that cannot be told apart from a successor's could never be given back safely.
        ::unlink(path.c_str());
        return LockFailed{std::strerror(stat_error)};
      }
      attempt.hand_to_lock();
      return DeviceLockMaker::make(path, identity_of(made));
    }
    if (errno != EEXIST) return LockFailed{std::strerror(errno)};
    if (remove_stale_lock(folder, path)) continue;
    if (Clock::now() - start >= wait) return LockBusy{};
    std::this_thread::sleep_for(kPause);
  }
}

void release_device_lock(DeviceLock& lock) {
  if (!lock.held_) return;
  lock.held_ = false;
  {
    // Also without the guard (a process stopped while holding it): the check alone still keeps a
    // successor's lock from going in all but a moment's race.
    FolderGuard guard(lock.path_.parent_path(), kGuardWaitToRelease);
    const auto standing = file_at(lock.path_);
    if (standing && same_file(*standing, lock.made_)) ::unlink(lock.path_.c_str());
  }
  leave_holders();
}

bool close_device_locks(std::chrono::milliseconds limit) {
  auto& h = process_holders();
  std::unique_lock lock(h.mu);
  h.closed = true;
  return h.released.wait_for(lock, limit, [&] { return h.count == 0; });
}

}  // namespace varni::signin
