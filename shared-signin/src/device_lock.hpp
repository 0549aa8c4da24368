#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include <sys/types.h>

namespace varni::signin {

// The file a holder made, told apart from a later file at the same path even where that one
// reuses the inode number: a lock file's modification time is when it was made.
struct LockFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
};

// The lock that orders writers of the shared record across all of the platform's apps on the
// machine: the file "device.lock" in the sign-in folder, created exclusively. Giving it back
// removes the file, but only the file this holder made; a holder that dies leaves it to be taken
// over once it is 20 s old.
class DeviceLock {
 public:
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();  // gives the lock back if still held

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return held_; }

 private:
  DeviceLock(std::filesystem::path path, LockFileIdentity made) : path_(std::move(path)), made_(made), held_(true) {}
  friend struct DeviceLockMaker;
  friend void release_device_lock(DeviceLock& lock);
  std::filesystem::path path_;
  LockFileIdentity made_;
  bool held_;
};

struct LockBusy {};
struct LockFailed {
  std::string error;
};
using LockOutcome = std::variant<DeviceLock, LockBusy, LockFailed>;

// Blocks the calling thread for up to `wait`, trying every 40 ms. Busy at once once
// close_device_locks has been called in this process.
LockOutcome acquire_device_lock(const std::filesystem::path& folder, std::chrono::nanoseconds wait);

// Removes the lock file when the lock is held and the file at its path is still the one this
// holder made; does nothing the second time.
void release_device_lock(DeviceLock& lock);

// For the end of the program: every later acquire_device_lock in this process gives busy, and
// this waits up to `limit` for the locks that are held or being taken to be given back. False
// when some are still held then.
bool close_device_locks(std::chrono::milliseconds limit);

}  // namespace varni::signin
