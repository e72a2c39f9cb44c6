#include "restaurant-core/src/service/kitchen/kitchen_print_slot.hpp"

#include <optional>
#include <utility>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

TEST(KitchenPrintSlot, OneHolderPerJobUntilReleased) {
  const auto first = claim_print_slot("K1", "ticket", "");
  ASSERT_EQ(first, "K1|ticket|");
  EXPECT_FALSE(claim_print_slot("K1", "ticket", ""));
  // Another kind or printer of the same ticket is another job.
  const auto void_slip = claim_print_slot("K1", "void", "");
  const auto bar = claim_print_slot("K1", "ticket", "pk-bar");
  ASSERT_TRUE(void_slip);
  ASSERT_TRUE(bar);
  release_print_slot(*first);
  const auto again = claim_print_slot("K1", "ticket", "");
  EXPECT_TRUE(again);
  for (const auto& key : {*again, *void_slip, *bar}) release_print_slot(key);
}

TEST(KitchenPrintSlot, AHeldSlotGoesBackWithItsHolder) {
  {
    auto held = PrintSlot::claim("K2", "cancel", "pk");
    ASSERT_TRUE(held);
    EXPECT_FALSE(PrintSlot::claim("K2", "cancel", "pk"));
    // A moved slot is held by its new holder alone.
    const PrintSlot moved(std::move(*held));
    held.reset();
    EXPECT_FALSE(PrintSlot::claim("K2", "cancel", "pk"));
  }
  EXPECT_TRUE(PrintSlot::claim("K2", "cancel", "pk"));
}

}  // namespace
}  // namespace restaurant
