#include "restaurant-core/src/records/setup/hub_access.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"

namespace restaurant {
namespace {

TEST(HubAccessRecord, WritesItsKeysInOrderWithNullsAndReadsThemBack) {
  const HubAccess full{true, "waiter", "2026-12-27T09:30:00.000Z"};
  const HubAccess bare{false, std::nullopt, std::nullopt};
  EXPECT_EQ(hub_access_to_json(full),
            R"({"confirmed":true,"confirmedType":"waiter","checkedAt":"2026-12-27T09:30:00.000Z"})");
  EXPECT_EQ(hub_access_to_json(bare), R"({"confirmed":false,"confirmedType":null,"checkedAt":null})");
  EXPECT_EQ(pos::read_json_text(hub_access_to_json(full), read_hub_access), full);
  EXPECT_EQ(pos::read_json_text(hub_access_to_json(bare), read_hub_access), bare);
}

TEST(HubAccessRecord, OnlyConfirmedIsRequiredAndARepeatedKeyFails) {
  struct Case {
    const char* text;
    std::optional<HubAccess> read;
    std::string message;
  };
  const Case cases[] = {
      {R"({"confirmed":true})", HubAccess{true, std::nullopt, std::nullopt}, ""},
      {R"({"checkedAt":null,"other":[1],"confirmedType":"kds","confirmed":true})", HubAccess{true, "kds", std::nullopt},
       ""},
      {R"({"confirmedType":"waiter"})", std::nullopt, "missing field `confirmed`"},
      {R"({"confirmed":true,"confirmed":false})", std::nullopt, "duplicate field `confirmed`"},
      {R"({"confirmed":true,"confirmedType":"kds","confirmedType":"waiter"})", std::nullopt,
       "duplicate field `confirmedType`"},
      {R"({"confirmed":"yes"})", std::nullopt, R"(invalid type: string "yes", expected a boolean)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = pos::read_json_text(c.text, read_hub_access);
    if (c.read) {
      EXPECT_EQ(read, *c.read);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.message);
    }
  }
}

}  // namespace
}  // namespace restaurant
