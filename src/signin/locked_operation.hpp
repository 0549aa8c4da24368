#pragma once
#include <chrono>
#include <utility>
#include <variant>

#include "device_lock.hpp"
#include "signin/signin_context.hpp"

namespace varni::signin {

// For the end of the program: no work takes the device lock any more, and the work under it still
// running on other threads is waited for, up to the longest it can take. False when some is
// still running then.
inline bool finish_locked_work() {
  // A taker still waiting then gives up at its next turn; one that took the lock just before
  // keeps to the work's limit.
  constexpr auto kLongest = kLockedWorkLimit + std::chrono::seconds(1);
  return close_device_locks(std::chrono::duration_cast<std::chrono::milliseconds>(kLongest));
}

// Runs `work` while this process holds the device lock, and gives the lock back before
// returning, on every path. A lock that is not taken in time, or cannot be taken, gives
// `busy()` instead. `work` keeps to the context's deadline (start_locked_work).
template <class F, class B>
auto with_device_lock(SigninContext& context, F&& work, B&& busy) -> decltype(work()) {
  LockOutcome outcome = acquire_device_lock(context.folder, context.lock_wait);
  auto* lock = std::get_if<DeviceLock>(&outcome);
  if (!lock) return std::forward<B>(busy)();
  start_locked_work(context);
  auto result = std::forward<F>(work)();
  release_device_lock(*lock);
  return result;
}

template <class F>
auto with_device_lock(SigninContext& context, F&& work) -> decltype(work()) {
  return with_device_lock(context, std::forward<F>(work), [] { return SigninFailure::busy(); });
}

}  // namespace varni::signin
