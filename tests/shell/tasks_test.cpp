#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/tasks.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Tasks, BlockingWorkGivesItsValueOrSaysItFailed) {
  std::promise<std::string> out;
  shell::spawn([&] {
    auto v = shell::blocking([] { return 41 + 1; });
    auto e = shell::blocking([]() -> int { throw std::runtime_error("disk gone"); });
    auto r = shell::blocking([]() -> shell::Result<int> { return shell::fail("refused"); });
    out.set_value(std::to_string(*v) + "|" + e.error() + "|" + r.error());
  });
  auto f = out.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), "42|blocking job failed: disk gone|refused");
}

TEST(Tasks, SlowBlockingWorkDoesNotQueueBehindItself) {
  // Twelve tasks each wait for 300 ms of blocking work; run side by side they end in well under
  // the 3.6 s they would take one after the other.
  constexpr int n = 12;
  std::atomic<int> done{0};
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i)
    shell::spawn([&] {
      shell::blocking([] { std::this_thread::sleep_for(300ms); });
      ++done;
    });
  while (done < n && std::chrono::steady_clock::now() - start < 10s) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(done.load(), n);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Tasks, TasksRunOffTheCallingThread) {
  std::promise<std::thread::id> where;
  shell::spawn([&] { where.set_value(std::this_thread::get_id()); });
  auto f = where.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_NE(f.get(), std::this_thread::get_id());
}

}  // namespace

namespace {

TEST(Tasks, TasksWaitingForBlockingWorkDoNotHoldUpOthers) {
  // More tasks than the pool has workers wait on blocking work that only ends when a later task
  // has run; a pool that counted the waiting tasks as busy would never run it.
  constexpr int waiting = 32;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> done{0};
  for (int i = 0; i < waiting; ++i)
    shell::spawn([&, released] {
      shell::blocking([released] { released.wait_for(std::chrono::seconds(10)); });
      ++done;
    });
  std::promise<void> late;
  shell::spawn([&] { late.set_value(); });
  auto f = late.get_future();
  EXPECT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release.set_value();
  auto start = std::chrono::steady_clock::now();
  while (done < waiting && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(done.load(), waiting);
}

}  // namespace
