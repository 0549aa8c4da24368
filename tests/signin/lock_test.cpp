/*
 * Checks the lock file device.lock: how it is taken, waited for, taken over when too old, given
 * back and closed to new takers. The fixture gives each test a temporary root, and plant_lock with
 * set_modified fakes a holder of a chosen age through the file's modification time. Where real
 * competition is needed, forked processes append enter and leave lines to a shared journal, which
 * the parent reads for overlaps. The test of close_device_locks runs each of its three cases in a
 * child process and reads the result from the exit status.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/varni-lock-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Neither level of this path exists yet, so a test that does not plant a lock also makes
    // acquire_device_lock create the folders.
    folder_ = root_ / "a" / "signin";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path lock_path() const { return folder_ / "device.lock"; }

  // A lock file left by someone else, modified `age` ago (negative: in the future).
  void plant_lock(std::chrono::milliseconds age) {
    std::filesystem::create_directories(folder_);
    std::ofstream(lock_path()) << "99999\n";
    // The unnamed stream above is closed at the end of its statement. The time must be set after
    // that, since writing the text would bring the modification time back to now.
    set_modified(lock_path(), age);
  }

  static void set_modified(const std::filesystem::path& path, std::chrono::milliseconds age) {
    const auto when = std::chrono::system_clock::now() - age;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    // Splits the nanoseconds into whole seconds and a remainder: 1,500,000,000 becomes 1 s and
    // 500,000,000 ns. The braces pick the timespec overload below.
    set_modified(path, {ns / 1'000'000'000, ns % 1'000'000'000});
  }
  static void set_modified(const std::filesystem::path& path, struct timespec when) {
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A file system may clamp a time it cannot store, which would quietly turn a far-future case
    // into another one. Only the seconds are compared, as the finer part may be rounded.
    ASSERT_EQ(st.st_mtim.tv_sec, when.tv_sec) << "the file system cannot hold this time";
  }

  std::filesystem::path root_;
  std::filesystem::path folder_;
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that is missing reads as an empty string, so comparing contents also shows whether the
  // file is still there.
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
    // Moving the lock must hand over the duty to give it back without removing the file. The file
    // goes when this block ends, with no call to release_device_lock.
    DeviceLock moved = std::move(std::get<DeviceLock>(outcome));
    EXPECT_TRUE(std::filesystem::exists(lock_path()));
  }
  EXPECT_FALSE(std::filesystem::exists(lock_path()));
}

TEST_F(DeviceLockTest, FreshLockGivesBusyAfterTheWait) {
  // At 10 s old the lock would be 13 s old when the 3 s wait ends, still below the 20 s limit, so
  // it stays fresh throughout.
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
  // A wait of zero leaves no time for another try, so the takeover has to happen on the first look
  // at the file.
  auto outcome = acquire_device_lock(folder_, 0s);
  EXPECT_LT(Clock::now() - start, 500ms);
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(outcome));
  EXPECT_EQ(read_file(lock_path()), std::to_string(::getpid()) + "\n");
}

TEST_F(DeviceLockTest, LockTurnsStaleWhileWaiting) {
  // The lock passes 20 s about one second into the 3 s wait. Success in under 2 s shows that the
  // age is checked again during the wait and not just at its start or end.
  plant_lock(19'000ms);
  const auto start = Clock::now();
  auto outcome = acquire_device_lock(folder_, 3s);
  const auto waited = Clock::now() - start;
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(outcome));
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 2s);
}

TEST_F(DeviceLockTest, LockFromTheFutureIsNeverStale) {
  struct Case {
    const char* name;
    struct timespec modified;
  };
  const auto in_an_hour = std::chrono::duration_cast<std::chrono::seconds>(
      (std::chrono::system_clock::now() + 1h).time_since_epoch());
  // The second time is 13,569,465,600 s, or about 1.36e19 ns, above the signed 64-bit limit of
  // about 9.22e18. An age worked out in such nanoseconds could wrap round and make the lock look
  // old.
  const Case cases[] = {
      {"an hour ahead", {in_an_hour.count(), 0}},
      // Past the year 2262 the time in nanoseconds no longer fits 64 bits.
      {"the year 2400", {13'569'465'600, 999'999'999}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plant_lock(0ms);
    set_modified(lock_path(), c.modified);
    auto outcome = acquire_device_lock(folder_, 200ms);
    EXPECT_TRUE(std::holds_alternative<LockBusy>(outcome));
    EXPECT_EQ(read_file(lock_path()), "99999\n");
  }
}

TEST_F(DeviceLockTest, AHolderThatOverranDoesNotRemoveItsSuccessorsLock) {
  auto first = acquire_device_lock(folder_, 0s);
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(first));
  set_modified(lock_path(), 25s);  // stale now, and taken over
  auto second = acquire_device_lock(folder_, 0s);
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(second));
  // Both locks belong to this process, so the file holds the same pid text before and after the
  // takeover. The pid alone therefore cannot tell release_device_lock whose file it is, and the
  // comparison below mainly shows that the file still exists.
  const std::string successor = read_file(lock_path());

  release_device_lock(std::get<DeviceLock>(first));
  EXPECT_EQ(read_file(lock_path()), successor) << "the successor still holds the lock";
  EXPECT_TRUE(std::holds_alternative<LockBusy>(acquire_device_lock(folder_, 0s)));
  release_device_lock(std::get<DeviceLock>(second));
  EXPECT_FALSE(std::filesystem::exists(lock_path()));
}

TEST_F(DeviceLockTest, FolderThatCannotBeMadeFails) {
  std::filesystem::create_directories(root_);
  std::ofstream(root_ / "plain-file") << "x";
  auto outcome = acquire_device_lock(root_ / "plain-file" / "signin", 3s);
  auto* failed = std::get_if<LockFailed>(&outcome);
  ASSERT_NE(failed, nullptr);
  // The system's text for ENOTDIR: a folder cannot be made beneath a regular file. The result must
  // be LockFailed, not LockBusy.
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
      // O_APPEND puts each write at the current end of the file, so the journal keeps the order in
      // which processes entered and left.
      const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      int got = 0;
      for (int round = 0; round < kRounds; ++round) {
        auto outcome = acquire_device_lock(folder_, 20s);
        auto* lock = std::get_if<DeviceLock>(&outcome);
        // A missed round leaves got below kRounds, and the child then exits with 1. Leaving
        // through _exit also keeps the fixture's TearDown from removing the shared folder while
        // other processes use it.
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
      // An enter line is valid only when nobody holds the lock, and a leave line only from the
      // current holder. With 8 processes and 4 rounds, 32 enter lines must be found.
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

// Holders of one round, from a journal of "+pid" and "-pid" lines: how many entered while
// another held the lock.
int overlaps_in(const std::string& journal) {
  std::istringstream lines(journal);
  std::string line;
  int holding = 0, overlaps = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // The count is raised only on an enter line, as the second test is skipped otherwise. The
    // order +1 +2 -1 -2 gives one overlap, while +1 -1 +2 -2 gives none.
    if (line[0] == '+' && holding++ > 0) ++overlaps;
    if (line[0] == '-') --holding;
  }
  return overlaps;
}

// Every process finds the same stale lock at once: each may remove that file, but none may
// remove the fresh lock that another has just made in its place.
TEST_F(DeviceLockTest, ProcessesRacingForAStaleLockNeverHoldItTogether) {
  constexpr int kProcesses = 16;
  constexpr int kRounds = 50;
  const std::filesystem::path journal = root_ / "journal";
  int overlaps = 0, rounds_with_two = 0, rounds_untaken = 0;
  for (int round = 0; round < kRounds; ++round) {
    plant_lock(60s);
    std::filesystem::remove(journal);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(go[1]);
        char byte;
        // The read returns at end of file, which comes once every copy of the write end is closed.
        // That is why each child first closes its own copy.
        [[maybe_unused]] auto started = ::read(go[0], &byte, 1);  // all start as the pipe closes
        const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        auto outcome = acquire_device_lock(folder_, 0s);
        auto* lock = std::get_if<DeviceLock>(&outcome);
        if (!lock) ::_exit(1);
        const std::string enter = "+" + std::to_string(::getpid()) + "\n";
        const std::string leave = "-" + std::to_string(::getpid()) + "\n";
        [[maybe_unused]] auto a = ::write(fd, enter.data(), enter.size());
        std::this_thread::sleep_for(20ms);
        [[maybe_unused]] auto b = ::write(fd, leave.data(), leave.size());
        release_device_lock(*lock);
        ::_exit(0);
      }
      children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    // More than one child may succeed in a round, because a late one can take the lock after the
    // first gives it back. Only overlapping holders are an error, besides a round in which nobody
    // succeeds.
    int taken = 0;
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++taken;
    }
    rounds_untaken += taken == 0;
    const int round_overlaps = overlaps_in(read_file(journal));
    overlaps += round_overlaps;
    rounds_with_two += round_overlaps > 0;
    std::filesystem::remove(lock_path());
  }
  EXPECT_EQ(overlaps, 0) << kProcesses << " processes x " << kRounds << " rounds: " << rounds_with_two
                         << " rounds had two holders at once";
  EXPECT_EQ(rounds_untaken, 0) << "every round someone takes the stale lock";
}

// Runs `body` in a child process and gives its exit status: the end of the program's locks
// cannot be undone within one process.
int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The bodies return 0 to 5, so 100 marks a child that was ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(DeviceLockTest, ClosingWaitsForTheHoldersAndRefusesNewTakers) {
  const int status = in_child([&] {
    auto outcome = acquire_device_lock(folder_, 0s);
    if (!std::holds_alternative<DeviceLock>(outcome)) return 1;
    // The lock moves into the thread, which gives it back after 300 ms. close_device_locks must
    // wait for that, and later attempts must get LockBusy without making a file, although the lock
    // is free.
    std::thread holder([lock = std::move(std::get<DeviceLock>(outcome))]() mutable {
      std::this_thread::sleep_for(300ms);
      release_device_lock(lock);
    });
    const auto start = Clock::now();
    const bool all_given_back = close_device_locks(5s);
    const auto waited = Clock::now() - start;
    holder.join();
    if (!all_given_back || waited < 250ms) return 2;
    if (std::filesystem::exists(lock_path())) return 3;
    if (!std::holds_alternative<LockBusy>(acquire_device_lock(folder_, 1s))) return 4;
    if (std::filesystem::exists(lock_path())) return 5;
    return 0;
  });
  EXPECT_EQ(status, 0);

  const int waiter = in_child([&] {
    auto outcome = acquire_device_lock(folder_, 0s);
    if (!std::holds_alternative<DeviceLock>(outcome)) return 1;
    // Written by the taker thread and read only after join, so it needs no guard of its own.
    std::optional<LockOutcome> waited;
    std::thread taker([&] { waited = acquire_device_lock(folder_, 5s); });
    std::this_thread::sleep_for(100ms);
    // Free just before closing: the taker's next turn comes after both.
    release_device_lock(std::get<DeviceLock>(outcome));
    const bool given_back = close_device_locks(1s);
    taker.join();
    if (!std::holds_alternative<LockBusy>(*waited)) return 2;
    if (!given_back) return 3;
    return std::filesystem::exists(lock_path()) ? 4 : 0;
  });
  EXPECT_EQ(waiter, 0) << "a taker waiting when closing began gives up, also once the lock is free";

  const int stuck = in_child([&] {
    // The lock stays in outcome while closing runs, so the 100 ms pass and close_device_locks must
    // return false.
    auto outcome = acquire_device_lock(folder_, 0s);
    return close_device_locks(100ms) ? 1 : 0;
  });
  EXPECT_EQ(stuck, 0) << "a lock still held is reported";
}

}  // namespace
}  // namespace varni::signin
