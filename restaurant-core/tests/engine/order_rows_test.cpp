/*
 * Tests three small questions about stored orders: whether an order belongs in the list, which
 * local id a JSON value carries, and whether the outbox holds a refused change for an order. The
 * first two work on values in memory; the last reads seeded outbox events from a temporary
 * database.
 */
#include "restaurant-core/src/engine/order_rows.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

// Makes one ticket per given status, so an empty list is an order without tickets.
StoredOrder order(std::string status, std::vector<std::string> ticket_statuses, std::string modified) {
  StoredOrder stored;
  stored.state.status = std::move(status);
  for (auto& ticket : ticket_statuses) {
    Kot kot;
    kot.status = std::move(ticket);
    stored.state.kots.push_back(std::move(kot));
  }
  stored.modified = std::move(modified);
  return stored;
}

TEST(OrderRowListed, FollowsTheStatusTheTicketsAndTheCutOff) {
  constexpr std::string_view kCutOff = "2026-03-07T08:30:00.000Z";
  // One millisecond before the cut-off. Paired with rows modified exactly at it, this pins the
  // cut-off as inclusive.
  constexpr const char* kBefore = "2026-03-07T08:29:59.999Z";
  struct Case {
    StoredOrder order;
    bool listed;
  };
  // Open and paid orders are listed at any age, and so is a closed order with a ticket still open.
  // A void order with an open ticket, or a closed one with a cancelled ticket, is listed only from
  // the cut-off on.
  const Case cases[] = {
      {order("open", {}, kBefore), true},
      {order("paid", {}, kBefore), true},
      {order("void", {"open"}, std::string(kCutOff)), true},
      {order("void", {"open"}, kBefore), false},
      {order("void", {}, std::string(kCutOff)), false},
      {order("closed", {"done", "bumped"}, std::string(kCutOff)), false},
      {order("closed", {"done", "open"}, kBefore), true},
      {order("closed", {"cancelled"}, std::string(kCutOff)), true},
      {order("closed", {"cancelled"}, kBefore), false},
      {order("merged", {}, std::string(kCutOff)), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(order_row_listed(c.order, kCutOff), c.listed)
        << c.order.state.status << " with " << c.order.state.kots.size() << " ticket(s) at " << c.order.modified;
  }
}

TEST(JsonLocalId, IsATrimmedNonBlankString) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"local_id":" o-1 "})", "o-1"}, {R"({"local_id":"  "})", std::nullopt}, {R"({"local_id":7})", std::nullopt},
      {R"({"id":"o-1"})", std::nullopt},  {R"(["o-1"])", std::nullopt},
  };
  // The number 7 is not turned into text, and an "id" key does not stand in for "local_id". The
  // parse result is dereferenced unchecked, so each text must be valid JSON.
  for (const auto& [text, expected] : cases) EXPECT_EQ(json_local_id(*pos::parse_json(text)), expected) << text;
}

TEST(OrderHasRefusedChange, OnlyABlockedOrderEventCounts) {
  const pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", pos::testing::at(8, 0));
  pos::testing::seed_event(db,
                           {.event_id = "e1", .state = "done", .aggregate_type = "Tovira Order", .local_id = "o-1"});
  pos::testing::seed_event(
      db, {.event_id = "e2", .state = "blocked", .aggregate_type = "Sales Invoice", .local_id = "o-1"});
  // At this point o-1 has an order event that is done and a blocked event of another type; neither
  // is enough alone. Only e3 joins the two conditions.
  EXPECT_FALSE(order_has_refused_change(db, "o-1").value());
  pos::testing::seed_event(db,
                           {.event_id = "e3", .state = "blocked", .aggregate_type = "Tovira Order", .local_id = "o-1"});
  EXPECT_TRUE(order_has_refused_change(db, "o-1").value());
  EXPECT_FALSE(order_has_refused_change(db, "o-2").value());
}

}  // namespace
}  // namespace restaurant
