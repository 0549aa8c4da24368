#pragma once
// Threads: the main thread owns GTK and WebKit; everything else reaches it through run_on_main.
// Command tasks run on the async run time; blocking work (keyring, HTTP, file locks) goes to the
// blocking pool so that no task can hold the event loop.
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

#include "shell/result.hpp"

namespace shell {

bool on_main_thread();

namespace detail {
bool post_main(std::function<void()> fn);
bool loop_ended();
void spawn_fn(std::function<void()> task);
void submit_blocking(std::function<void()> job);

// While it lives, the task thread that made it counts as waiting, not as running.
class TaskPark {
 public:
  TaskPark();
  ~TaskPark();
  TaskPark(const TaskPark&) = delete;
  TaskPark& operator=(const TaskPark&) = delete;

 private:
  void* pool_;
};

// Lets move-only work (a lambda that owns a Call) travel where a std::function is needed.
template <class F>
std::function<void()> to_function(F&& f) {
  using D = std::decay_t<F>;
  if constexpr (std::is_copy_constructible_v<D>) {
    return std::function<void()>(std::forward<F>(f));
  } else {
    auto p = std::make_shared<D>(std::forward<F>(f));
    return [p] { (*p)(); };
  }
}
}  // namespace detail

// Queues fn for the main thread and returns at once. False when the event loop has ended.
template <class F>
bool run_on_main(F&& fn) {
  return detail::post_main(detail::to_function(std::forward<F>(fn)));
}

namespace detail {
template <class R>
struct ResultOf { using type = Result<R>; };
template <class R>
struct ResultOf<Result<R>> { using type = Result<R>; };
}  // namespace detail

// Runs fn on the main thread and waits for its result; on the main thread itself it runs fn
// directly. A function that returns Result<R> gives that Result; any other R is wrapped.
template <class F>
auto run_on_main_sync(F&& fn) -> typename detail::ResultOf<std::invoke_result_t<F&>>::type {
  using R = std::invoke_result_t<F&>;
  using Out = typename detail::ResultOf<R>::type;
  if (on_main_thread()) {
    if constexpr (std::is_void_v<R>) { fn(); return Out(); }
    else return Out(fn());
  }
  auto promise = std::make_shared<std::promise<Out>>();
  auto future = promise->get_future();
  bool queued = run_on_main([promise, f = std::forward<F>(fn)]() mutable {
    if constexpr (std::is_void_v<R>) { f(); promise->set_value(Out()); }
    else promise->set_value(Out(f()));
  });
  if (!queued) return Out::fail("event loop gone");
  // A job queued just as the loop ends never runs; the waiter must not wait for it for ever.
  while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (detail::loop_ended()) return Out::fail("event loop gone");
  try {
    return future.get();
  } catch (const std::future_error&) {
    return Out::fail("event loop gone");
  }
}

// Starts a task on the async run time; its handle is dropped.
template <class F>
void spawn(F&& task) {
  detail::spawn_fn(detail::to_function(std::forward<F>(task)));
}

// From a task: runs fn on the blocking pool and waits. The error says when the job threw or
// was dropped before it ran.
template <class F>
auto blocking(F&& fn) -> typename detail::ResultOf<std::invoke_result_t<F&>>::type {
  using R = std::invoke_result_t<F&>;
  using Out = typename detail::ResultOf<R>::type;
  auto promise = std::make_shared<std::promise<Out>>();
  auto future = promise->get_future();
  detail::submit_blocking(detail::to_function([promise, f = std::forward<F>(fn)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) { f(); promise->set_value(Out()); }
      else promise->set_value(Out(f()));
    } catch (const std::exception& e) {
      promise->set_value(Out::fail(std::string("blocking job failed: ") + e.what()));
    } catch (...) {
      promise->set_value(Out::fail("blocking job failed"));
    }
  }));
  detail::TaskPark park;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return Out::fail("blocking job cancelled");
  }
}

}  // namespace shell
