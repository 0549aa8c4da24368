#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "shell/result.hpp"

namespace varni {

struct PendingDownload {
  std::filesystem::path path;  // the download folder joined with the installer name
  std::uint64_t total = 0;     // the size the page announced; 0 when it gave none
  std::uint64_t received = 0;  // bytes appended so far
};

// The application's one update state. A holder that fails half-way may have left the download
// inconsistent with its file, so from then on every command is refused with "state poisoned".
class UpdateSlot {
 public:
  // Runs fn(std::optional<PendingDownload>&) under the lock; fn returns a shell::Result.
  template <class Fn>
  auto with_pending(Fn&& fn) -> decltype(fn(std::declval<std::optional<PendingDownload>&>())) {
    using Reply = decltype(fn(std::declval<std::optional<PendingDownload>&>()));
    std::lock_guard guard(mutex_);
    if (poisoned_) return Reply::fail("state poisoned");
    try {
      return std::forward<Fn>(fn)(pending_);
    } catch (...) {
      poisoned_ = true;
      return Reply::fail("state poisoned");
    }
  }

  // Once an installer has started, the download it came from may no longer change: the program
  // is about to end, and the next instance starts afresh.
  void close() { closed_ = true; }
  bool closed() const { return closed_; }

 private:
  std::mutex mutex_;
  std::optional<PendingDownload> pending_;
  bool poisoned_ = false;
  std::atomic<bool> closed_{false};
};

}  // namespace varni
