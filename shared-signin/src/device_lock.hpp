#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

namespace varni::signin {

// The lock that orders writers of the shared record across all of the platform's apps on the
// machine: the file "device.lock" in the sign-in folder, created exclusively. Giving it back
// removes the file; a holder that dies leaves it to be taken over once it is 20 s old.
class DeviceLock {
 public:
  explicit DeviceLock(std::filesystem::path path) : path_(std::move(path)), held_(true) {}
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();  // gives the lock back if still held

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return held_; }

 private:
  friend void release_device_lock(DeviceLock& lock);
  std::filesystem::path path_;
  bool held_;
};

struct LockBusy {};
struct LockFailed {
  std::string error;
};
using LockOutcome = std::variant<DeviceLock, LockBusy, LockFailed>;

// Blocks the calling thread for up to `wait`, trying every 40 ms.
LockOutcome acquire_device_lock(const std::filesystem::path& folder, std::chrono::nanoseconds wait);

// Removes the lock file when the lock is held; does nothing the second time.
void release_device_lock(DeviceLock& lock);

}  // namespace varni::signin
