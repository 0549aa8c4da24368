// The sign-in folder may sit under a shared temporary folder with a name that anyone can guess:
// what another local user plants there must neither be written through nor believed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "device_lock.hpp"
#include "signed_out_marker.hpp"

namespace varni::signin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The tests compare the marker file with this whole text, line feed included, and the number read
// from it with 1700000000123, so the two must change together.
constexpr const char* kStamp = "1700000000123\n";
// Serves as both user and group id in the chown below. It must differ from the id the tests run
// under, or the folder would count as our own.
constexpr uid_t kOtherUser = 65534;

// A file that cannot be opened reads as an empty string, so a comparison with kStamp also fails
// when the file has gone.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat does not follow a link, so a link gives its own mode and not its target's. The mask drops
// the file type and keeps the permission bits; a missing path gives 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class PrivateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varni-private-test.XXXXXX";
    // mkdtemp fills in the X's in place, which is why the pattern is a writable array and not a
    // string literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Only the path is set here. Each test puts its own folder or link there, so nothing may exist
    // under it yet.
    folder_ = root_ / "signin";
    // What a planted link points at: a folder and a file of the victim's own.
    fs::create_directory(root_ / "target");
    ::chmod((root_ / "target").c_str(), 0750);
    std::ofstream(root_ / "target" / "signed-out-at") << kStamp;
    std::ofstream(root_ / "victim") << kStamp;
  }
  void TearDown() override { fs::remove_all(root_); }

  // The mode is a parameter because a case may loosen the target itself: 0770 after the second
  // plant, 0750 otherwise.
  void expect_victims_untouched(mode_t target_mode = 0750) {
    EXPECT_EQ(read_file(root_ / "victim"), kStamp);
    EXPECT_EQ(read_file(root_ / "target" / "signed-out-at"), kStamp);
    EXPECT_FALSE(fs::exists(root_ / "target" / "device.lock"));
    EXPECT_EQ(mode_of(root_ / "target"), target_mode) << "no mode change through a link";
  }

  fs::path root_;
  fs::path folder_;
};

// A link is followed only to read the marker, and only into a folder of ours that no one else may
// write to: what is read there is our own.
TEST_F(PrivateFolderTest, WhatAnotherUserPlantsIsNeitherWrittenNorBelieved) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& root, const fs::path& folder)> plant;
    bool foreign_owner = false;  // only root can hand a folder to someone else
    // Zero stands for a marker that is missing or not believed.
    std::int64_t reads = 0;
  };
  const std::vector<Case> cases = {
      {"the folder is a link to a folder of ours",
       [](const fs::path& root, const fs::path& folder) { fs::create_directory_symlink(root / "target", folder); },
       false, 1700000000123},
      {"the folder is a link to a folder of ours that others may write to",
       [](const fs::path& root, const fs::path& folder) {
         fs::create_directory_symlink(root / "target", folder);
         ::chmod((root / "target").c_str(), 0770);
       }},
      {"the folder is a link to nowhere",
       [](const fs::path& root, const fs::path& folder) { fs::create_directory_symlink(root / "nowhere", folder); }},
      {"the folder belongs to another user",
       [](const fs::path&, const fs::path& folder) {
         fs::create_directory(folder);
         std::ofstream(folder / "signed-out-at") << kStamp;
         // A failed ASSERT leaves only this lambda, not the test that called it.
         ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
         ::chmod(folder.c_str(), 0755);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GTEST_SKIP would leave the whole test, so a case that needs root is passed over by hand.
    if (c.foreign_owner && ::geteuid() != 0) {
      std::cout << "[ SKIPPED  ] " << c.name << ": not root\n";
      continue;
    }
    // remove_all deletes a link itself and not what it points at, so the target outlives each
    // case. Its mode is then put back, because the second case changes it.
    fs::remove_all(folder_);
    ::chmod((root_ / "target").c_str(), 0750);
    c.plant(root_, folder_);
    // Taken after planting, so any later difference comes from the calls under test and not from
    // the plant.
    const mode_t planted = mode_of(root_ / "target");

    auto outcome = acquire_device_lock(folder_, 100ms);
    EXPECT_TRUE(std::holds_alternative<LockFailed>(outcome));
    if (auto* failed = std::get_if<LockFailed>(&outcome)) {
      EXPECT_FALSE(failed->error.empty());
    }
    // For the link to a closed folder of ours this gives the stamp, although the lock and the
    // write are both refused on the same path.
    EXPECT_EQ(read_signed_out_at(folder_), c.reads);
    auto written = write_signed_out_marker(folder_);
    EXPECT_FALSE(written);
    expect_victims_untouched(planted);
    if (c.foreign_owner) {
      // This branch runs as root, whom file modes do not stop, so only a check of the owner can
      // have kept the folder unchanged.
      EXPECT_EQ(read_file(folder_ / "signed-out-at"), kStamp);
      EXPECT_EQ(mode_of(folder_), 0755u);
      EXPECT_FALSE(fs::exists(folder_ / "device.lock"));
    }
  }
}

TEST_F(PrivateFolderTest, AMarkerThatIsALinkIsNeitherWrittenNorRead) {
  fs::create_directory(folder_);
  ::chmod(folder_.c_str(), 0700);
  // The folder is ours with mode 0700, so the link is the one reason left to refuse the marker.
  fs::create_symlink(root_ / "victim", folder_ / "signed-out-at");
  EXPECT_EQ(read_signed_out_at(folder_), 0);
  EXPECT_FALSE(write_signed_out_marker(folder_));
  expect_victims_untouched();
  // The link has to stay as well: a write that replaced it with a regular file would leave the
  // victim whole and still be wrong.
  EXPECT_TRUE(fs::is_symlink(folder_ / "signed-out-at"));
}

// One marker is read twice. At mode 0777 it counts as 0; once the lock has set the folder to 0700,
// the same file gives its stamp.
TEST_F(PrivateFolderTest, OurOwnOpenFolderCountsOnlyOnceTheLockHasClosedIt) {
  fs::create_directory(folder_);
  ::chmod(folder_.c_str(), 0777);
  std::ofstream(folder_ / "signed-out-at") << kStamp;
  EXPECT_EQ(read_signed_out_at(folder_), 0) << "others could have written it";

  auto outcome = acquire_device_lock(folder_, 100ms);
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(outcome));
  EXPECT_EQ(mode_of(folder_), 0700u);
  EXPECT_EQ(read_signed_out_at(folder_), 1700000000123);
  auto written = write_signed_out_marker(folder_);
  ASSERT_TRUE(written) << written.error();
  EXPECT_GT(*written, 1700000000123);
}

}  // namespace
}  // namespace varni::signin
