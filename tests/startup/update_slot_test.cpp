/*
 * Checks that an UpdateSlot serves one holder at a time and that a holder which throws closes it
 * to later ones. Both tests reach the pending download through callbacks passed to with_pending,
 * and the callback's return type decides what the call gives back.
 */
#include <gtest/gtest.h>

#include <thread>

#include "main/update_slot.hpp"

namespace {

using varni::PendingDownload;
using Slot = std::optional<PendingDownload>;

TEST(UpdateSlot, HoldersTakeTurns) {
  varni::UpdateSlot slot;
  ASSERT_TRUE(slot.with_pending([](Slot& p) -> shell::Status {
    p = PendingDownload{"/tmp/varni-update/x.AppImage", 0, 0};
    return {};
  }).ok());
  auto feed = [&slot] {
    for (int i = 0; i < 2000; ++i)
      slot.with_pending([](Slot& p) -> shell::Status {
        // Two threads of 2000 rounds reach exactly 4000 only if no increment is lost between them.
        p->received += 1;
        return {};
      });
  };
  std::thread a(feed), b(feed);
  a.join();
  b.join();
  const auto received = slot.with_pending([](Slot& p) -> shell::Result<std::uint64_t> { return p->received; });
  ASSERT_TRUE(received.ok());
  EXPECT_EQ(received.value(), 4000u);
}

TEST(UpdateSlot, AHolderThatFailsPoisonsTheSlot) {
  varni::UpdateSlot slot;
  const auto empty = slot.with_pending([](Slot& p) -> shell::Result<std::string> {
    if (!p) return shell::fail("no download in progress");
    return p->path.string();
  });
  EXPECT_EQ(empty.error(), "no download in progress");

  // The exception stays inside with_pending and comes back as an error.
  const auto failed = slot.with_pending([](Slot&) -> shell::Status { throw std::runtime_error("disk gone"); });
  EXPECT_EQ(failed.error(), "state poisoned");
  const auto later = slot.with_pending([](Slot&) -> shell::Result<int> { return 1; });
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "state poisoned");
}

}  // namespace
