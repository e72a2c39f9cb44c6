/*
 * Tests the path of an order event from its payload to the stored order and the sync outbox. The
 * fixture holds a temporary database, an event queue on it and the outlet's environment; its save
 * helper sends a payload through the engine, and the tests then read back the order and outbox
 * rows. They cover stamping and labels, the sync state, which earlier event a new one waits for,
 * and refusals. The last tests cover table numbers, which are given out in blocks of 26 so that
 * devices with different blocks start from different numbers.
 */
#include "restaurant-core/src/engine/order_write.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// The 250 ms are there to show that the stamped time keeps its milliseconds.
const pos::Instant kNow = sys_days{2026y / 12 / 26} + 20h + 40min + 15s + 250ms;

pos::JsonValue json(std::string_view text) { return *pos::parse_json(text); }

class OrderWrite : public ::testing::Test {
 protected:
  OrderWrite() {
    env_.device_id = "dev-1";
    env_.device_short = "T1";
    env_.settings = json(R"({"enabled":true})");
    env_.tables = std::make_shared<const OutletTables>(
        OutletTables{.names = {"T5", "T6"}, .seats = {}, .labels = {}, .first_labels = {}});
    env_.now = kNow;
    // Set apart from env_.now and one day ahead of its UTC date, so neither value can be worked
    // out from the other here.
    env_.today = "2026-12-27";
    env_.acting_user = "waiter@tovira.test";
  }

  // Opens no transaction of its own; a test that needs a failed save undone must wrap the call in
  // one.
  Result<OrderEventResult> save(std::string_view operation, std::string_view payload) {
    return save_order_and_queue(queue_, env_, operation, json(payload));
  }

  // Stores an order directly, without queueing an event, so a test can start from any status and
  // table number.
  void put_order(std::string_view local_id, std::string_view table, std::int64_t seq, std::string_view status) {
    OrderState state;
    state.local_id = local_id;
    state.status = status;
    state.source = "pos";
    state.order_type = "dine_in";
    state.table = std::string(table);
    state.table_seq = seq;
    // In a helper this assertion ends only the helper; the calling test records the failure and
    // runs on.
    ASSERT_TRUE(save_order_state(db_, state, kNow));
  }

  // A table name cannot be bound as a parameter, so it is formatted into the statement; pass a
  // literal name. COUNT(*) gives one row even for an empty table, so there is a row to read.
  std::int64_t count(std::string_view table) {
    return std::get<0>(*db_.query_row<std::int64_t>(fmt::format("SELECT COUNT(*) FROM {}", table)));
  }

  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "till.db", kNow);
  pos::testing::TestKinds kinds_{
      {pos::testing::TestKind("Tovira Order", {"create", "update", "fire", "void", "transfer", "close"})}};
  // Initialised from db_ and kinds_, so it must stay declared after both.
  pos::EventQueue queue_{.connection = db_, .registry = kinds_, .queued = 0, .now = kNow};
  OutletEnv env_;
};

TEST(RestaurantMode, OnlyAnEnabledOutletWrites) {
  pos::Bootstrap profile;
  profile.profile.name = "P1";
  // Only the boolean true turns the mode on: null, a missing key, false and the string "yes" all
  // give the same error.
  for (const char* settings : {"null", R"({})", R"({"enabled":false})", R"({"enabled":"yes"})"}) {
    EXPECT_EQ(ensure_restaurant_mode(json(settings), profile).error(),
              RestaurantError(ErrorCode::validation, "Restaurant mode is off for POS Profile P1"))
        << settings;
  }
  EXPECT_TRUE(ensure_restaurant_mode(json(R"({"enabled":true})"), profile));
}

TEST_F(OrderWrite, QueuesTheStampedEventAndMarksTheOrderQueued) {
  ASSERT_TRUE(save("create", R"({"local_id":"ord-1","order_number":"A-7","order_type":"takeaway"})"));
  EXPECT_EQ(queue_.queued, 1);
  const auto [label, operation, payload, depends] =
      *db_.query_row<std::string, std::string, std::string, std::optional<std::string>>(
          "SELECT label, operation, payload_json, depends_on_event_id FROM sync_outbox");
  EXPECT_EQ(label, "Order A-7 · create");
  EXPECT_EQ(operation, "create");
  EXPECT_EQ(depends, std::nullopt);
  const auto sent = json(payload);
  // The payload had neither opened_at nor waiter; both were filled in from the environment before
  // the event was stored, so the queued JSON carries them.
  EXPECT_EQ(sent.find("opened_at")->as_string(), "2026-12-26T20:40:15.250Z");
  EXPECT_EQ(sent.find("waiter")->as_string(), "waiter@tovira.test");
  EXPECT_EQ(load_order_or_not_found(db_, "ord-1")->sync_state, "queued");

  // This payload has no order number, yet the label must still read A-7, so the number comes from
  // the stored order.
  ASSERT_TRUE(save("update", R"({"local_id":"ord-1","ops":[{"op":"header","notes":"window seat"}]})"));
  EXPECT_EQ(std::get<0>(*db_.query_row<std::string>("SELECT label FROM sync_outbox WHERE operation = 'update'")),
            "Order A-7 · update");
}

// Only the order the event names goes out, so only it is marked queued; the
// order merged into keeps its sync state.
TEST_F(OrderWrite, AMergeQueuesTheOrderItNamesOnly) {
  put_order("o1", "T5", 1, "open");
  put_order("o2", "T6", 1, "open");
  // The two orders start in different sync states, so a change to either would show. Queueing o1
  // must also clear its "HTTP 500" error.
  ASSERT_TRUE(set_order_sync_state(db_, "o1", "error", "HTTP 500", std::nullopt, kNow));
  ASSERT_TRUE(set_order_sync_state(db_, "o2", "synced", std::nullopt, "SO-2", kNow));
  ASSERT_TRUE(save("transfer", R"({"local_id":"o1","merge_into":"o2"})"));
  using Row = std::tuple<std::string, std::string, std::optional<std::string>>;
  const std::vector<Row> rows = db_.query<std::string, std::string, std::optional<std::string>>(
      "SELECT local_id, sync_state, sync_error FROM rest_order ORDER BY local_id");
  EXPECT_EQ(rows, (std::vector<Row>{{"o1", "queued", std::nullopt}, {"o2", "synced", std::nullopt}}));
}

// The next event of an order waits for its newest one only while that one is
// still to be sent.
TEST_F(OrderWrite, DependsOnTheNewestEventNotYetDone) {
  ASSERT_TRUE(save("create", R"({"local_id":"ord-1","order_type":"takeaway"})"));
  const auto first = std::get<0>(*db_.query_row<std::string>("SELECT event_id FROM sync_outbox"));
  // Pending, retry and blocked all count as still to be sent, so the order's next event has to
  // wait for them; only done lets it go without a dependency.
  for (const char* state : {"pending", "retry", "blocked", "done"}) {
    db_.execute("UPDATE sync_outbox SET state = ?1", state);
    EXPECT_EQ(*latest_pending_order_event(db_, "ord-1"),
              std::string_view(state) == "done" ? std::nullopt : std::optional(first))
        << state;
  }
  EXPECT_EQ(*latest_pending_order_event(db_, "ord-2"), std::nullopt);

  // The loop left the event done, and the update would then depend on nothing.
  db_.execute("UPDATE sync_outbox SET state = 'pending'");
  ASSERT_TRUE(save("update", R"({"local_id":"ord-1","ops":[{"op":"header","notes":"window seat"}]})"));
  const auto second = *db_.query_row<std::string, std::optional<std::string>>(
      "SELECT event_id, depends_on_event_id FROM sync_outbox WHERE operation = 'update'");
  EXPECT_EQ(std::get<1>(second), first);
  EXPECT_EQ(*latest_pending_order_event(db_, "ord-1"), std::get<0>(second));
}

// With the chain rules in force an order event waits in the one chain: on the
// newest event before it, and, while an event of another order is refused, a
// free event passes over the held ones to the newest free one.
TEST_F(OrderWrite, WithTheChainRulesAnEventDependsOnTheChain) {
  // Puts the chain rules in force; from here an event can depend on another order's event, as
  // second does on first.
  ASSERT_TRUE(outbox::ensure(db_));
  // Returns the id and dependency of the order's newest event, the one with the highest sequence
  // number.
  const auto last = [&](std::string_view local_id) {
    return *db_.query_row<std::string, std::optional<std::string>>(
        "SELECT event_id, depends_on_event_id FROM sync_outbox WHERE aggregate_local_id = ?1 "
        "ORDER BY sequence_no DESC LIMIT 1",
        local_id);
  };
  // Doubled braces are literal braces to fmt; only the single pair is replaced by the local id.
  const auto header = [](std::string_view local_id) {
    return fmt::format(R"({{"local_id":"{}","ops":[{{"op":"header","notes":"window"}}]}})", local_id);
  };
  ASSERT_TRUE(save("create", R"({"local_id":"ord-1","order_type":"takeaway"})"));
  const auto [first, first_depends] = last("ord-1");
  EXPECT_EQ(first_depends, std::nullopt);
  ASSERT_TRUE(save("create", R"({"local_id":"ord-2","order_type":"takeaway"})"));
  const auto [second, second_depends] = last("ord-2");
  EXPECT_EQ(second_depends, first);
  ASSERT_TRUE(save("update", header("ord-1")));
  const auto [third, third_depends] = last("ord-1");
  EXPECT_EQ(third_depends, second);

  // Blocking second holds ord-2 only. Its next event waits on second itself, while the next one of
  // ord-1 skips both second and held and waits on third, although third was queued behind second.
  db_.execute("UPDATE sync_outbox SET state = 'blocked' WHERE event_id = ?1", second);
  ASSERT_TRUE(save("update", header("ord-2")));
  const auto [held, held_depends] = last("ord-2");
  EXPECT_EQ(held_depends, second);
  ASSERT_TRUE(save("update", header("ord-1")));
  EXPECT_EQ(std::get<1>(last("ord-1")), third);
  // The newest event of the chain is the free one just added, not held.
  EXPECT_EQ(*outbox::newest_chain_event(db_), std::get<0>(last("ord-1")));
}

// The engine takes "_" in a local id, the outbox does not: the order row
// written before the refusal goes with the caller's rollback.
TEST_F(OrderWrite, ALocalIdTheOutboxRefusesLeavesNothing) {
  {
    // Never committed, so leaving this scope rolls back the order row; the counts must be read
    // after it.
    pos::Transaction transaction(db_, pos::TransactionKind::immediate);
    EXPECT_EQ(save("create", R"({"local_id":"ord_1","order_type":"takeaway"})").error(),
              RestaurantError(ErrorCode::validation, "Invalid local id"));
  }
  EXPECT_EQ(count("rest_order"), 0);
  EXPECT_EQ(count("sync_outbox"), 0);
}

TEST_F(OrderWrite, SavesAnEventThatCameWithItsOwnOutboxEvent) {
  const auto payload = json(R"({"local_id":"ord-9","order_type":"takeaway","opened_at":"2026-12-26T20:00:00.000Z"})");
  // The event brings its own id, label and sequence number, and the stored label must be the one
  // given here.
  pos::OutboxEventRecord event{.event_id = "0195f1a2-0000-7000-8000-000000000009",
                               .aggregate_type = "Tovira Order",
                               .operation = "create",
                               .aggregate_local_id = "ord-9",
                               .payload_json = "{}",
                               .payload_hash = "h1",
                               .label = "Order ord-9 · create",
                               .depends_on_event_id = std::nullopt,
                               .sequence_no = 4};
  // Differs from the fixture's dev-1 and T1: the event comes from another device than the one
  // saving it.
  const EventOrigin origin{"dev-2", "T2", false};
  ASSERT_TRUE(save_order_with_event(queue_, env_, origin, payload, event));
  EXPECT_EQ(queue_.queued, 1);
  EXPECT_EQ(std::get<0>(*db_.query_row<std::string>("SELECT label FROM sync_outbox")), "Order ord-9 · create");
  EXPECT_EQ(load_order_or_not_found(db_, "ord-9")->sync_state, "queued");

  // An event of another aggregate type is refused as a validation error, and the queued count
  // stays at 1.
  event.aggregate_type = "Tovira Table";
  const auto refused =
      save_order_with_event(queue_, env_, origin, json(R"({"local_id":"ord-8","order_type":"takeaway"})"), event);
  EXPECT_EQ(refused.error().code, ErrorCode::validation);
  EXPECT_EQ(queue_.queued, 1);
}

TEST_F(OrderWrite, AssignsTheTableSequence) {
  struct Order {
    const char* local_id;
    const char* table;
    std::int64_t seq;
    const char* status;
  };
  // Each case names only what differs from the defaults: a create for table T5 on a standalone
  // till. Designated initialisers must follow the order of these fields. A null seq expects the
  // payload to end without a number.
  const struct {
    const char* name;
    bool multi = true;
    const char* role = "standalone";
    const char* device_short = "T1";
    const char* operation = "create";
    const char* payload = R"({"local_id":"new","table":"T5"})";
    std::vector<Order> orders = {};
    std::optional<std::int64_t> seq;
  } cases[] = {
      {.name = "first on a standalone till", .seq = 1},
      {.name = "first on a hub", .role = "hub", .seq = 1},
      {.name = "first on terminal T3", .role = "terminal", .device_short = "T3", .seq = 79},
      {.name = "after the highest in use",
       .orders = {{"a", "T5", 1, "open"}, {"b", "T5", 2, "closed"}, {"c", "T5", 3, "billed"}},
       .seq = 4},
      {.name = "the block's top in use", .orders = {{"a", "T5", 1, "paid"}, {"b", "T5", 26, "draft"}}, .seq = 2},
      {.name = "other tables do not count", .orders = {{"a", "T6", 1, "open"}}, .seq = 1},
      {.name = "the last block ends at 702", .role = "terminal", .device_short = "T26", .seq = 677},
      {.name = "asked number kept", .payload = R"({"local_id":"new","table":"T5","table_seq":5})", .seq = 5},
      {.name = "zero replaced",
       .payload = R"({"local_id":"new","table":"T5","table_seq":0})",
       .orders = {{"a", "T5", 1, "open"}},
       .seq = 2},
      {.name = "off", .multi = false, .seq = std::nullopt},
      {.name = "an update", .operation = "update", .seq = std::nullopt},
      {.name = "no table", .payload = R"({"local_id":"new"})", .seq = std::nullopt},
      {.name = "transfer to its own table keeps its number",
       .operation = "transfer",
       .payload = R"({"local_id":"a","table":"T5"})",
       .orders = {{"a", "T5", 3, "open"}},
       .seq = std::nullopt},
      {.name = "transfer to another table",
       .operation = "transfer",
       .payload = R"({"local_id":"a","table":"T6"})",
       .orders = {{"a", "T5", 3, "open"}, {"b", "T6", 1, "open"}},
       .seq = 2},
  };
  for (const auto& c : cases) {
    // Orders left from the case before would take numbers and shift the expected ones.
    db_.execute("DELETE FROM rest_order");
    // The role is registered in the database, not set in env_, so it has to be renewed for each
    // case along with the device code.
    testing::register_device(db_, "T1-", c.device_short, c.role);
    for (const Order& order : c.orders) put_order(order.local_id, order.table, order.seq, order.status);
    env_.multi_order_tables = c.multi;
    env_.device_short = c.device_short;
    // Not const, because the assigned number is written into this payload.
    auto payload = json(c.payload);
    // Handed over empty, so for a transfer the order's present table has to be read from the
    // database.
    std::optional<StoredOrder> stored;
    ASSERT_TRUE(assign_table_seq(db_, env_, c.operation, payload, stored)) << c.name;
    const pos::JsonValue* seq = payload.find("table_seq");
    EXPECT_EQ(seq != nullptr ? seq->as_int64() : std::nullopt, c.seq) << c.name;
  }
}

TEST_F(OrderWrite, PassesOverTakenNumbersInTheBlock) {
  // Fills all of block 25, which runs from 25 * 26 + 1 = 651 to 676.
  for (std::int64_t seq = 651; seq <= 676; ++seq) put_order(fmt::format("o{}", seq), "T5", seq, "open");
  put_order("low", "T5", 1, "open");
  // With the block full, the search falls back to the lowest free number overall; 1 is taken by
  // "low", so it gives 2.
  EXPECT_EQ(*next_table_seq(db_, "T5", "new", 25), 2);
  // An order's own number does not count as taken: leaving out o651 frees 651, the only gap in the
  // block.
  EXPECT_EQ(*next_table_seq(db_, "T5", "o651", 25), 651);
}

// A trailing number n gives (n - 1) mod 26 + 1, so 27 and 53 both wrap to 1 and leading zeros do
// not matter. Blocks run from 1 to 26, which leaves block 0 to the standalone till and the hub.
TEST(DeviceTableBlock, FromTheTrailingNumberElseTheBytes) {
  const struct {
    const char* code;
    std::int64_t block;
  } cases[] = {
      {"T3", 3},
      {"T27", 1},
      {"T26", 26},
      {"T00053", 1},
      {"", 1},
      // Byte sums mod 26, plus one: no digits, zero, a run past 64 bits.
      {"HUB", 16},
      {"T0", 3},
      {"T99999999999999999999", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(device_table_block(c.code), c.block) << c.code;
}

}  // namespace
}  // namespace restaurant
