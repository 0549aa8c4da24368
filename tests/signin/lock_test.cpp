#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device_lock.hpp"

namespace varni::signin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class DeviceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varni-lock-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ / "a" / "signin";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path lock_path() const { return folder_ / "device.lock"; }

  // A lock file left by someone else, modified `age` ago (negative: in the future).
  void plant_lock(std::chrono::milliseconds age) {
    std::filesystem::create_directories(folder_);
    std::ofstream(lock_path()) << "99999\n";
    const auto when = std::chrono::system_clock::now() - age;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, lock_path().c_str(), times, 0), 0);
  }

  std::filesystem::path root_;
  std::filesystem::path folder_;
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DeviceLockTest, HeldLockWritesPidAndReleaseIsIdempotent) {
  auto outcome = acquire_device_lock(folder_, 3s);
  auto* lock = std::get_if<DeviceLock>(&outcome);
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(lock->path(), lock_path());
  EXPECT_EQ(read_file(lock_path()), std::to_string(::getpid()) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  release_device_lock(*lock);
  EXPECT_FALSE(lock->held());
  EXPECT_FALSE(std::filesystem::exists(lock_path()));
  // A second release must not remove a lock that someone else has taken since.
  plant_lock(0ms);
  release_device_lock(*lock);
  EXPECT_TRUE(std::filesystem::exists(lock_path()));
}

TEST_F(DeviceLockTest, DroppingAHeldLockGivesItBack) {
  {
    auto outcome = acquire_device_lock(folder_, 1s);
    ASSERT_TRUE(std::holds_alternative<DeviceLock>(outcome));
    DeviceLock moved = std::move(std::get<DeviceLock>(outcome));
    EXPECT_TRUE(std::filesystem::exists(lock_path()));
  }
  EXPECT_FALSE(std::filesystem::exists(lock_path()));
}

TEST_F(DeviceLockTest, FreshLockGivesBusyAfterTheWait) {
  plant_lock(10s);
  const auto start = Clock::now();
  auto outcome = acquire_device_lock(folder_, 3s);
  const auto waited = Clock::now() - start;
  EXPECT_TRUE(std::holds_alternative<LockBusy>(outcome));
  EXPECT_GE(waited, 3s);
  EXPECT_LT(waited, 3500ms);
  EXPECT_EQ(read_file(lock_path()), "99999\n") << "someone else's lock stays";
}

TEST_F(DeviceLockTest, LockOlderThanTwentySecondsIsTakenOverAtOnce) {
  plant_lock(21s);
  const auto start = Clock::now();
  auto outcome = acquire_device_lock(folder_, 0s);
  EXPECT_LT(Clock::now() - start, 500ms);
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(outcome));
  EXPECT_EQ(read_file(lock_path()), std::to_string(::getpid()) + "\n");
}

TEST_F(DeviceLockTest, LockTurnsStaleWhileWaiting) {
  plant_lock(19'000ms);
  const auto start = Clock::now();
  auto outcome = acquire_device_lock(folder_, 3s);
  const auto waited = Clock::now() - start;
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(outcome));
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 2s);
}

TEST_F(DeviceLockTest, LockFromTheFutureIsNeverStale) {
  plant_lock(-3600s);
  auto outcome = acquire_device_lock(folder_, 200ms);
  EXPECT_TRUE(std::holds_alternative<LockBusy>(outcome));
  EXPECT_TRUE(std::filesystem::exists(lock_path()));
}

TEST_F(DeviceLockTest, FolderThatCannotBeMadeFails) {
  std::filesystem::create_directories(root_);
  std::ofstream(root_ / "plain-file") << "x";
  auto outcome = acquire_device_lock(root_ / "plain-file" / "signin", 3s);
  auto* failed = std::get_if<LockFailed>(&outcome);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->error, "Not a directory");
}

TEST_F(DeviceLockTest, ContendingProcessesNeverOverlapAndAllGetIt) {
  constexpr int kProcesses = 8;
  constexpr int kRounds = 4;
  std::filesystem::create_directories(root_);
  const std::filesystem::path journal = root_ / "journal";

  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      int got = 0;
      for (int round = 0; round < kRounds; ++round) {
        auto outcome = acquire_device_lock(folder_, 20s);
        auto* lock = std::get_if<DeviceLock>(&outcome);
        if (!lock) continue;
        const std::string enter = "+" + std::to_string(::getpid()) + "\n";
        const std::string leave = "-" + std::to_string(::getpid()) + "\n";
        [[maybe_unused]] auto a = ::write(fd, enter.data(), enter.size());
        std::this_thread::sleep_for(5ms);
        [[maybe_unused]] auto b = ::write(fd, leave.data(), leave.size());
        release_device_lock(*lock);
        ++got;
      }
      ::_exit(got == kRounds ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process did not get the lock every time";
  }

  std::istringstream lines(read_file(journal));
  std::string line;
  std::string holder;
  int entries = 0;
  while (std::getline(lines, line)) {
    if (line[0] == '+') {
      EXPECT_EQ(holder, "") << "two holders at once: " << holder << " and " << line.substr(1);
      holder = line.substr(1);
      ++entries;
    } else {
      EXPECT_EQ(holder, line.substr(1));
      holder.clear();
    }
  }
  EXPECT_EQ(entries, kProcesses * kRounds);
}

}  // namespace
}  // namespace varni::signin
