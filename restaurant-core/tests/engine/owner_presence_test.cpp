/*
 * Checks the presence verdict on an order's owning device and the order lists a device can report.
 * The first tests are pure: a last-seen time and an optional report go through the presence rule
 * against a fixed clock, and the resulting presence becomes a conflict or nothing. The fixture
 * tests write outbox rows and orders into a temporary restaurant database, then read back the
 * orders with unsent events and the live orders. They also damage a row and drop tables to pin the
 * errors the readers return.
 */
#include "restaurant-core/src/engine/owner_presence.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// Noon UTC, so the ages in the cases can be read off the clock: 11:59:15 is 45 s ago.
const pos::Instant kNow = sys_days{2026y / 12 / 21} + 12h;

TEST(OwnerPresence, FromTheReportAndTheLastSeenTime) {
  const auto report = [](std::vector<std::string> ids, seconds age) {
    return std::optional<OwnerReport>(OwnerReport{std::move(ids), kNow - age});
  };
  struct Case {
    const char* name;
    std::optional<std::string> last_seen_at;
    std::optional<OwnerReport> report;
    OwnerPresence presence;
  };
  // The order asked about is ord-1. A report that lists it wins at any age shown here, even 5 h.
  // Otherwise the last-seen time must be at most 45 s old, and so must the report when there is
  // one: 45 s passes, while 46 s or 45.001 s is offline. Ids match by case, so ORD-1 does not
  // stand for ord-1. A missing or unreadable last-seen time counts as not seen.
  const Case cases[] = {
      {"report lists the order, hours old", std::nullopt, report({"ord-2", "ord-1"}, 5h),
       OwnerPresence::pending_changes},
      {"report lists another order only", "2026-12-21T11:59:50.000Z", report({"ORD-1", "ord-2"}, 10s),
       OwnerPresence::current},
      {"report 46 s old, seen just now", "2026-12-21T12:00:00.000Z", report({}, 46s), OwnerPresence::offline},
      {"report 45 s old", "2026-12-21T12:00:00.000Z", report({}, 45s), OwnerPresence::current},
      {"report 10 s old, seen 50 s ago", "2026-12-21T11:59:10.000Z", report({}, 10s), OwnerPresence::offline},
      {"report without a last-seen time", std::nullopt, report({}, 1s), OwnerPresence::offline},
      {"seen 30 s ago", "2026-12-21T11:59:30.000Z", std::nullopt, OwnerPresence::current},
      {"seen exactly 45 s ago", "2026-12-21T11:59:15.000Z", std::nullopt, OwnerPresence::current},
      {"seen 45.001 s ago", "2026-12-21T11:59:14.999Z", std::nullopt, OwnerPresence::offline},
      {"seen 30 s ago, at an offset", "2026-12-21T13:59:30+02:00", std::nullopt, OwnerPresence::current},
      {"last-seen time unreadable", "a while ago", std::nullopt, OwnerPresence::offline},
      {"never seen", std::nullopt, std::nullopt, OwnerPresence::offline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(owner_device_presence(c.last_seen_at, c.report, "ord-1", kNow), c.presence);
  }
}

// Only the current presence gives no conflict; the other two return the device id, its name and
// the presence unchanged.
TEST(OwnerPresence, ConflictUnlessCurrent) {
  EXPECT_EQ(owner_conflict(OwnerPresence::current, "till-1", "Bar"), std::nullopt);
  EXPECT_EQ(owner_conflict(OwnerPresence::offline, "till-1", "Bar"),
            (OwnerConflict{"till-1", "Bar", OwnerPresence::offline}));
  EXPECT_EQ(owner_conflict(OwnerPresence::pending_changes, "till-1", "Bar"),
            (OwnerConflict{"till-1", "Bar", OwnerPresence::pending_changes}));
}

class OwnerListsTest : public ::testing::Test {
 protected:
  // Throws instead of asserting, because it runs in a member initializer, where a fatal gtest
  // assertion cannot return. The log capture spans only the outbox setup.
  static pos::Connection open(const std::filesystem::path& path) {
    auto connection = testing::open_restaurant_database(path, kNow);
    const pos::testing::LogCapture quiet;
    if (auto ensured = outbox::ensure(connection); !ensured) throw std::runtime_error(ensured.error().message);
    return connection;
  }

  void sql(const std::string& text) {
    ASSERT_TRUE(db.run([&](pos::Connection& c) { c.execute_batch(text); }));
  }

  // Writes the outbox row directly. The tests then read and update rest_chain without inserting
  // into it, so its rows have to follow from this insert. A bill names its order inside the
  // payload's extensions; without one the payload is an empty object.
  void queue(const std::string& event_id, const std::string& type, const std::string& local_id, int sequence,
             const std::string& order_of_bill = {}) {
    const std::string payload =
        order_of_bill.empty() ? "{}"
                              : R"({"extensions":{"tovira_restaurant":{"order_local_id":")" + order_of_bill + "\"}}}";
    ASSERT_TRUE(db.run([&](pos::Connection& c) {
      c.execute(
          "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
          "payload_hash, sequence_no, label, state, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, 'update', ?4, 'h', ?5, 'l', 'pending', 't', 't')",
          event_id, type, local_id, payload, sequence);
    }));
  }

  void save(const std::string& local_id, const std::string& status) {
    OrderState state;
    state.local_id = local_id;
    state.status = status;
    state.source = "pos";
    state.order_type = "dine_in";
    // Two layers can fail here: the arrow reaches through the outcome of the database run to the
    // result of the save itself.
    ASSERT_TRUE(db.run([&](pos::Connection& c) { return save_order_state(c, state, kNow); })->has_value());
  }

  pos::testing::TempDir dir;
  // Must stay below dir, since members are initialized in declaration order and the path comes
  // from it.
  pos::Database db{open(dir / "tovira-restaurant.db")};
};

TEST_F(OwnerListsTest, OrdersWithUnsentEventsAreTheOrdersOfChangesAndBillsInChainOrder) {
  EXPECT_EQ(orders_with_unsent_events(db).value(), std::vector<std::string>{});

  // ord-B's first event is relayed with an older sequence number than ord-A's.
  queue("a1", "Tovira Order", "ord-A", 5);
  queue("t1", "Tovira Table", "T1", 2);
  queue("b1", "Tovira Order", "ord-B", 3);
  queue("a2", "Tovira Order", "ord-A", 6);
  queue("i1", "Sales Invoice", "inv-1", 4, "ord-C");
  queue("m1", "Tovira Menu Item", "item-1", 7);
  queue("d1", "Tovira Order", "ord-D", 8);
  queue("k1", "Customer", "cust-1", 1);
  // ord-C has only its bill waiting, named by the invoice's order. An order's
  // chain entry counts whatever its change mark.
  sql("UPDATE rest_chain SET is_change = 0 WHERE event_id = 'd1'");

  using outbox::ChainedAggregate;
  // Each aggregate appears once, at its lowest sequence number: ord-A has events 5 and 6 and
  // stands at 5, after the invoice at 4. The customer event is not part of the chain, although its
  // number 1 is the lowest.
  EXPECT_EQ(load_chained_aggregates(db).value(), (std::vector<ChainedAggregate>{
                                                     {"Tovira Table", "T1", false},
                                                     {"Tovira Order", "ord-B", true},
                                                     {"Sales Invoice", "inv-1", false},
                                                     {"Tovira Order", "ord-A", true},
                                                     {"Tovira Menu Item", "item-1", false},
                                                     {"Tovira Order", "ord-D", false},
                                                 }));
  // Tables and menu items drop out, and the invoice is replaced by the order it names, which puts
  // ord-C at 4, between ord-B at 3 and ord-A at 5. ord-D stays in although its change mark was
  // cleared.
  EXPECT_EQ(orders_with_unsent_events(db).value(), (std::vector<std::string>{"ord-B", "ord-C", "ord-A", "ord-D"}));

  // A failed read has to surface as an error from both functions; an empty list would say that
  // nothing is waiting.
  sql("DROP TABLE rest_chain");
  const RestaurantError failed(ErrorCode::internal, "database error: no such table: rest_chain");
  EXPECT_EQ(load_chained_aggregates(db).error(), failed);
  EXPECT_EQ(orders_with_unsent_events(db).error(), failed);
}

TEST_F(OwnerListsTest, ActiveOrderIdsAreTheLiveOrdersByLocalId) {
  EXPECT_EQ(active_order_ids(db).value(), std::vector<std::string>{});
  // Saved out of order, so the sorted result cannot come from insertion order. Paid and billed
  // orders still count as live; closed and void ones do not.
  for (const auto& [id, status] : std::vector<std::pair<std::string, std::string>>{
           {"e", "paid"}, {"b", "closed"}, {"a", "open"}, {"d", "billed"}, {"c", "draft"}, {"f", "void"}}) {
    save(id, status);
  }
  EXPECT_EQ(active_order_ids(db).value(), (std::vector<std::string>{"a", "c", "d", "e"}));

  // One live order with broken JSON fails the whole list instead of being left out of it.
  sql("UPDATE rest_order SET state_json = '{' WHERE local_id = 'd'");
  const auto unreadable = active_order_ids(db);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code, ErrorCode::internal);
  EXPECT_THAT(unreadable.error().message, ::testing::StartsWith("serialization error: "));

  sql("DROP TABLE rest_order");
  EXPECT_EQ(active_order_ids(db).error(),
            RestaurantError(ErrorCode::internal, "database error: no such table: rest_order"));
}

}  // namespace
}  // namespace restaurant
