#include "shell/tasks.hpp"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core.hpp"

namespace shell {
namespace {

std::atomic<std::thread::id> g_main_thread{};
std::atomic<bool> g_loop_ended{false};

// A set of worker threads over one queue. Workers are detached and the pool is never destroyed:
// tasks may still be running when the process ends, and must not meet a destroyed queue.
class Pool {
 public:
  Pool(std::size_t min_threads, std::size_t max_threads) : min_(min_threads), max_(max_threads) {}

  void submit(std::function<void()> job) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(job));
    // A new worker whenever the idle ones cannot take every queued job: jobs handed in together
    // run side by side, not one after another behind a single idle worker.
    if (!needs_worker()) {
      cv_.notify_one();
      return;
    }
    start_worker(lock);
  }

  // A worker that waits for blocking work does not count against the limit, so waiting tasks
  // never hold up the tasks queued behind them.
  void park() {
    std::unique_lock lock(mu_);
    ++parked_;
    if (needs_worker()) start_worker(lock);
  }
  void unpark() {
    std::lock_guard lock(mu_);
    --parked_;
  }

  // The pool whose worker the current thread is, if any.
  static thread_local Pool* in_pool;

 private:
  bool needs_worker() const { return idle_ < queue_.size() && threads_ < max_ + parked_; }

  void start_worker(std::unique_lock<std::mutex>& lock) {
    ++threads_;
    lock.unlock();
    std::thread([this] {
      in_pool = this;
      work();
    }).detach();
  }

  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      while (queue_.empty()) {
        ++idle_;
        // Threads beyond the minimum leave after a quiet spell.
        bool woke = cv_.wait_for(lock, std::chrono::seconds(30), [this] { return !queue_.empty(); });
        --idle_;
        if (!woke && threads_ > min_) {
          --threads_;
          return;
        }
      }
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mu_;  // guards queue_, idle_, threads_, parked_
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0, threads_ = 0, parked_ = 0;
  const std::size_t min_, max_;
};

thread_local Pool* Pool::in_pool = nullptr;

Pool& task_pool() {
  static Pool* pool = new Pool(0, std::max<std::size_t>(4, std::thread::hardware_concurrency()));
  return *pool;
}

// Blocking work gets its own, larger pool so a slow keyring or server never starves tasks.
Pool& blocking_pool() {
  static Pool* pool = new Pool(0, 64);
  return *pool;
}

gboolean run_idle(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void free_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread.load(); }

namespace detail {
bool post_main(std::function<void()> fn) {
  if (g_loop_ended.load()) return false;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_idle, new std::function<void()>(std::move(fn)), free_fn);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}

void spawn_fn(std::function<void()> task) {
  task_pool().submit([t = std::move(task)]() mutable {
    try {
      t();
    } catch (...) {
      // A task's failure is its own; the pool goes on.
    }
  });
}

void submit_blocking(std::function<void()> job) { blocking_pool().submit(std::move(job)); }

TaskPark::TaskPark() : pool_(Pool::in_pool == &task_pool() ? &task_pool() : nullptr) {
  if (pool_) static_cast<Pool*>(pool_)->park();
}
TaskPark::~TaskPark() {
  if (pool_) static_cast<Pool*>(pool_)->unpark();
}
void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }
void mark_loop_ended() { g_loop_ended.store(true); }
bool loop_ended() { return g_loop_ended.load(); }
}  // namespace detail

}  // namespace shell
