/*
 * Checks how the number in the signed-out-at file is read and how a new stamp is written. The
 * fixture's store and stored reach the file directly, so reader and writer are tested apart. The
 * writing tests compare the returned stamp with the clock, the earlier number and the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "signed_out_marker.hpp"
#include "wall_clock.hpp"

namespace varni::signin {
namespace {

class MarkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varni-marker-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ / "sub" / "folder";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void store(const std::string& text) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "signed-out-at", std::ios::binary) << text;
  }
  std::string stored() const {
    std::ifstream in(folder_ / "signed-out-at", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root_;
  std::filesystem::path folder_;
};

TEST_F(MarkerTest, ReadsTheStoredNumberOrZero) {
  // Space around the number is accepted, but not inside it. Both 64-bit limits are read exactly,
  // and one step beyond either gives 0, not the nearest limit. The last text is in two pieces
  // because the hex escape would otherwise take in the digit 1.
  const std::pair<std::string, std::int64_t> cases[] = {
      {" 1700000000123\n", 1700000000123},
      {"-5", -5},
      {"+7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"abc", 0},
      {"+", 0},
      {"-", 0},
      {"", 0},
      {"12 3", 0},
      {"+-1", 0},
      {"0x10", 0},
      {"\xFF" "1", 0},
  };
  EXPECT_EQ(read_signed_out_at(folder_), 0) << "no marker";
  for (const auto& [text, value] : cases) {
    store(text);
    EXPECT_EQ(read_signed_out_at(folder_), value) << '"' << text << '"';
  }
}

TEST_F(MarkerTest, WriteCreatesTheFolderAndStampsNow) {
  const std::int64_t before = now_millis();
  auto stamp = write_signed_out_marker(folder_);
  ASSERT_TRUE(stamp) << stamp.error();
  EXPECT_GE(*stamp, before);
  EXPECT_LE(*stamp, now_millis());
  EXPECT_EQ(stored(), std::to_string(*stamp) + "\n");
}

TEST_F(MarkerTest, WriteAlwaysGrows) {
  // A stored number an hour ahead of the clock must still grow by one per write.
  const std::int64_t future = now_millis() + 3'600'000;
  store(std::to_string(future) + "\n");
  auto first = write_signed_out_marker(folder_);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, future + 1);
  auto second = write_signed_out_marker(folder_);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, future + 2);
  EXPECT_EQ(stored(), std::to_string(future + 2) + "\n");

  // This text reads as 0, so the third stamp need not exceed the second.
  store("garbage that is longer than any stamp");
  auto third = write_signed_out_marker(folder_);
  ASSERT_TRUE(third);
  EXPECT_EQ(stored(), std::to_string(*third) + "\n") << "the old content is replaced, not overwritten in place";
}

}  // namespace
}  // namespace varni::signin
