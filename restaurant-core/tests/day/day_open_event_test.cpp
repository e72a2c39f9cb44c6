/*
 * Checks how DayOpenPushHandler accepts or refuses a pushed day open by the sender's confirmed
 * type, and how it builds the label from the payload and the till's name, with an in-memory
 * database in which the tests create no tables.
 */
#include "restaurant-core/src/day/day_open_event.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

pos::HubEventContext sent_by(std::optional<std::string> type, std::string_view payload) {
  pos::HubEventContext context;
  context.payload = pos::testing::json(payload);
  context.device_id = "dev-9";
  context.device_name = "Till 2";
  context.confirmed_type = std::move(type);
  return context;
}

TEST(DayOpenKind, TheHubTakesADayOpenFromARestaurantTillOnly) {
  const DayOpenPushHandler kind;
  auto db = pos::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // The match is exact: a type in other letter case is refused just like an absent one, with the
  // same validation error.
  for (const auto& type : {std::optional<std::string>("waiter"), std::optional<std::string>("kds"),
                           std::optional<std::string>("Restaurant_POS"), std::optional<std::string>()}) {
    const auto described = kind.describe_hub_event(db, sent_by(type, R"({"opening_float":"50"})"));
    EXPECT_EQ(described, std::unexpected(pos::CoreError::validation("Only a restaurant till opens a day")))
        << type.value_or("none");
  }
}

TEST(DayOpenKind, LabelsATillsDayOpenByItsFloatAndTheTill) {
  const DayOpenPushHandler kind;
  auto db = pos::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_EQ(kind.describe_hub_event(db, sent_by("restaurant_pos", R"({"opening_float":"50"})"))->label,
            "Day open 50 · Till 2");
  // A float sent as a JSON number isn't taken as text, so the amount is left blank with the spaces
  // on both sides kept, and the call still succeeds.
  EXPECT_EQ(kind.describe_hub_event(db, sent_by("restaurant_pos", R"({"opening_float":50})"))->label,
            "Day open  · Till 2");
  EXPECT_EQ(kind.operations().size(), 1u);
  EXPECT_EQ(kind.operations()[0], "submit");
  EXPECT_EQ(kind.local_table(), std::nullopt);
}

}  // namespace
}  // namespace restaurant
