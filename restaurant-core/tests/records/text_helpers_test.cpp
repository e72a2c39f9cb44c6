/*
 * Checks that a text member is read trimmed, and that a blank, number, null or absent member gives
 * none, not an empty text.
 */
#include "restaurant-core/src/records/text_helpers.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::json;

TEST(TextHelpers, TrimmedMembersAreNoneUnlessTheyHoldText) {
  const auto record = json(R"({"printer_name":" Bar ","blank":"  ","number":7,"none":null})");
  EXPECT_EQ(json_trimmed_text(record, "printer_name"), "Bar");
  for (const char* key : {"blank", "number", "none", "missing"}) {
    EXPECT_EQ(json_trimmed_text(record, key), std::nullopt) << key;
  }
  // An array that holds the key as an element is not an object with that member.
  EXPECT_EQ(json_trimmed_text(json(R"(["printer_name"])"), "printer_name"), std::nullopt);
}

}  // namespace
}  // namespace restaurant
