/*
 * Turns catalog entries into a map from item code to Arabic name.
 */
#include "restaurant-core/src/gateway/item_text_map.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

TEST(ItemTextMap, PairsEachCodeWithItsArabicNameTheLaterEntryWinning) {
  EXPECT_TRUE(text_map_from_records({}).empty());
  const std::vector<ItemCatalogEntry> entries{{.item_code = "TEA", .item_name_ar = "شاي"},
                                              {.item_code = "BUN", .item_name = "Bun"},
                                              {.item_code = "TEA", .item_name_ar = "شاي أحمر"}};
  const auto names = text_map_from_records(entries);
  // BUN has no Arabic name and gets no key, and the two TEA entries share one, so three entries
  // leave a single pair.
  EXPECT_EQ(names.size(), 1U);
  EXPECT_EQ(names.at("TEA"), "شاي أحمر");
}

}  // namespace
}  // namespace restaurant
