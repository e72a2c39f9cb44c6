/*
 * Checks how an order on this device follows the fate of its queued events: answered, refused,
 * retried or dismissed. The fixture stores one order with two tickets, queues outbox events for it
 * and calls the sync functions directly, then reads back the order, the outbox and the cancel
 * slips. The functions report touched orders through the sets in the shared state, which the tests
 * drain with take. An event's own state is set first, as the outbox would do, and the order is
 * brought in line afterwards.
 */
#include "restaurant-core/src/gateway/order_sync.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/pulled_orders.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fixed present of these tests; events are queued at this same instant, so their sequence and
// not their time tells them apart.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 12h;

// An empty erp_name stands for an answer that brings no name; the order then keeps the one it has.
pos::AnswerRecord answer_of(std::string erp_name, pos::JsonValue result,
                            pos::AnswerOrigin origin = pos::AnswerOrigin::own) {
  pos::AnswerRecord answer;
  answer.erp_name = std::move(erp_name);
  answer.result = std::move(result);
  answer.origin = origin;
  return answer;
}

class OrderSync : public ::testing::Test {
 protected:
  // Order o1: line l1 on ticket k1 (number 3, printed), line l2 on ticket k2
  // (never printed).
  void save_order() {
    OrderState state;
    state.local_id = "o1";
    state.status = "open";
    state.source = "pos";
    state.order_type = "dine_in";
    state.order_number = "12";
    for (const char* id : {"1", "2"}) {
      Line line;
      line.line_id = fmt::format("l{}", id);
      line.item_code = "TEA";
      line.qty = pos::Decimal::from_int(1);
      line.rate = pos::Decimal::from_int(2);
      line.station = "Kitchen";
      line.status = "sent";
      line.kot = fmt::format("k{}", id);
      // Both tickets start at number 3, so any other number seen later must have come from an
      // answer.
      line.kot_no = 3;
      state.lines.push_back(line);
      Kot kot;
      kot.local_id = fmt::format("k{}", id);
      kot.station = "Kitchen";
      kot.line_ids = {line.line_id};
      kot.status = "open";
      kot.kot_no = 3;
      // Only k1 counts as printed, which decides whether a cancel slip is due. The std::string
      // makes this a comparison of text and not of pointers.
      kot.print_count = id == std::string("1") ? 1 : 0;
      state.kots.push_back(kot);
    }
    ASSERT_TRUE(save_order_state(db, state, kNow - minutes(5)));
  }

  // Queues an event of order o1 and returns its id. The label is what events() later shows, so it
  // should be distinct within a test.
  std::string event(const std::string& operation, const std::string& label, const std::string& payload = "{}") {
    return pos::insert_outbox_event(db,
                                    {.label = label,
                                     .depends_on_event_id = std::nullopt,
                                     .aggregate_type = "Tovira Order",
                                     .operation = operation,
                                     .aggregate_local_id = "o1",
                                     .payload = pos::testing::json(payload)},
                                    kNow)
        .value();
  }

  // Blocks this one event only. The order and the events behind it stay untouched until
  // mark_order_sync_state is called.
  void refuse(const std::string& id) {
    ASSERT_TRUE(pos::outbox_mark_blocked(db, id, std::nullopt,
                                         {.code = "refused", .text = "Bad tax", .http_status = 417}, kNow));
  }

  // "label state error-code: error-text" of each event of the order, in sequence order.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& [label, state, code, text] : db.query<std::string, std::string, std::string, std::string>(
             "SELECT label, state, ifnull(last_error_code, '-'), ifnull(last_error_text, '-') FROM sync_outbox "
             "ORDER BY sequence_no")) {
      out.push_back(fmt::format("{} {} {}: {}", label, state, code, text));
    }
    return out;
  }

  // Reads the database on each call, so a copy taken before a change does not show it.
  StoredOrder stored() { return load_order_or_not_found(db, "o1").value(); }

  std::int64_t cancel_slips() {
    return std::get<0>(*db.query_row<std::int64_t>("SELECT count(*) FROM rest_kot_print WHERE kind = 'cancel'"));
  }

  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", kNow);
  RestaurantSharedState shared;
};

TEST_F(OrderSync, ServerTicketNumbersAlwaysWinItsStatusesOnlyWhenNothingWaits) {
  save_order();
  // Mixes usable values with ones to pass over: " k1 " matches after trimming, k9 is a ticket this
  // order does not have, and the status of l2 is blank.
  const pos::JsonValue answer = pos::testing::json(
      R"({"order":{"kots":[{"local_id":" k1 ","kot_no":7,"status":"ready"},{"local_id":"k2","kot_no":0},)"
      R"({"local_id":"k9","kot_no":8}],"lines":[{"line_id":"l1","status":"ready"},{"line_id":"l2","status":" "}]}})");
  // While this event waits, the server has not yet seen the latest local change, so its statuses
  // may be out of date.
  const std::string waiting = event("update", "later change");

  ASSERT_TRUE(apply_order_answer(db, shared, "o1", answer_of("ORD-1", answer), kNow));
  auto order = stored();
  EXPECT_EQ(order.state.kots[0].kot_no, 7);
  // The new number is copied to the line on ticket k1 as well, so line and ticket agree.
  EXPECT_EQ(order.state.lines[0].kot_no, 7);
  // The answer said "ready", but the waiting update keeps the local status.
  EXPECT_EQ(order.state.kots[0].status, "open");
  EXPECT_EQ(order.state.lines[0].status, "sent");
  EXPECT_EQ(order.state.kots[1].kot_no, 3);  // "kot_no" 0 is no number
  EXPECT_EQ(order.sync_state, "queued");
  EXPECT_EQ(order.erp_name, "ORD-1");
  EXPECT_THAT(shared.changed_orders.take(), ElementsAre("o1"));

  db.execute("UPDATE sync_outbox SET state = 'done'");
  // The same answer again with nothing waiting: now the statuses are taken too and the order
  // becomes synced. The empty name leaves ORD-1 in place.
  ASSERT_TRUE(apply_order_answer(db, shared, "o1", answer_of("", answer), kNow));
  order = stored();
  EXPECT_EQ(order.state.kots[0].status, "ready");
  EXPECT_EQ(order.state.lines[0].status, "ready");
  // A blank status is no status, so the line keeps the one it had.
  EXPECT_EQ(order.state.lines[1].status, "sent");
  EXPECT_EQ(order.sync_state, "synced");
  EXPECT_EQ(order.erp_name, "ORD-1");

  // An answer without the server's copy only moves the sync state.
  const auto before = stored().state;
  ASSERT_TRUE(apply_order_answer(db, shared, "o1", answer_of("ORD-2", pos::testing::json("{}")), kNow));
  EXPECT_EQ(stored().state, before);
  EXPECT_EQ(stored().erp_name, "ORD-2");
  EXPECT_EQ(count_pending_order_events(db, "o1"), 0);
}

// The hub applies its terminals' order events to its own copy, so the hub's
// answer for a terminal's event, and a status a terminal learns from its hub,
// are taken like the server's answer to this till.
TEST_F(OrderSync, AnswersOfEveryOriginReachTheOrderThroughItsKind) {
  // The handler has a shared state of its own, so what it reports does not appear in the
  // fixture's.
  const OrderPushHandler handler(std::make_shared<RestaurantSharedState>());
  const pos::OutboxPushHandler& kind = handler;
  const pos::JsonValue answer = pos::testing::json(R"({"order":{"kots":[{"local_id":"k1","kot_no":9}]}})");
  for (const auto& [origin, name] :
       {std::pair{pos::AnswerOrigin::own, "ORD-own"}, std::pair{pos::AnswerOrigin::from_hub, "ORD-hub"},
        std::pair{pos::AnswerOrigin::relayed, "ORD-relayed"}}) {
    // Saved again each round to put the ticket back to number 3; otherwise the 9 could be left
    // over from the round before.
    save_order();
    ASSERT_TRUE(kind.apply_answer(db, "o1", answer_of(name, answer, origin), kNow));
    const StoredOrder order = stored();
    EXPECT_EQ(order.state.kots[0].kot_no, 9) << name;
    EXPECT_EQ(order.erp_name, name);
    EXPECT_EQ(order.sync_state, "synced") << name;
  }
}

// Events of one order must reach the server in sequence, so a refused one blocks those behind it,
// and a retry has to release them with it.
TEST_F(OrderSync, RefusedChangeHoldsTheLaterOnesAndTakesThemAlongWhenRetried) {
  save_order();
  const std::string first = event("update", "change 1");
  const std::string second = event("update", "change 2");
  event("update", "change 3");
  db.execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = ?1", first);
  // Must come before the order is marked: the event gets its own error here, and the marking then
  // blocks change 3 as dependent on it.
  refuse(second);

  const pos::testing::LogCapture log;
  ASSERT_TRUE(mark_order_sync_state(db, shared, "o1", pos::SyncState::blocked, "Bad tax", kNow));
  // The finished change 1 is left alone, and change 2 keeps its own error code instead of
  // dependency_blocked.
  EXPECT_THAT(events(), ElementsAre("change 1 done -: -", "change 2 blocked refused: Bad tax",
                                    "change 3 blocked dependency_blocked: An earlier change of this order was "
                                    "refused: Bad tax"));
  EXPECT_EQ(stored().sync_state, "blocked");
  EXPECT_EQ(stored().sync_error, "Bad tax");
  EXPECT_EQ(cancel_slips(), 0);  // not a terminal
  EXPECT_THAT(shared.refused_orders.take(), IsEmpty());

  // Only change 2 is retried by hand; marking the order queued then releases change 3, which was
  // held by the dependency.
  ASSERT_TRUE(pos::mark_outbox_retry_now(db, second, kNow));
  ASSERT_TRUE(mark_order_sync_state(db, shared, "o1", pos::SyncState::queued, std::nullopt, kNow));
  // The old error texts stay on the events although they are due again; only the order's own
  // sync_error is cleared.
  EXPECT_THAT(events(), ElementsAre("change 1 done -: -", "change 2 retry refused: Bad tax",
                                    "change 3 retry dependency_blocked: An earlier change of this order was "
                                    "refused: Bad tax"));
  EXPECT_EQ(stored().sync_state, "queued");
  EXPECT_EQ(stored().sync_error, std::nullopt);
  // Changes 2 and 3 count as pending in the retry state; the finished change 1 does not.
  EXPECT_EQ(count_pending_order_events(db, "o1"), 2);
}

TEST_F(OrderSync, RefusalWithoutAMessageSaysRefused) {
  save_order();
  event("update", "change 1");
  ASSERT_TRUE(mark_order_sync_state(db, shared, "o1", pos::SyncState::blocked, std::nullopt, kNow));
  // The word "refused" fills in for the missing message on the held event, while the order itself
  // stores no error text.
  EXPECT_THAT(events(), ElementsAre("change 1 blocked dependency_blocked: An earlier change of this order was "
                                    "refused: refused"));
  EXPECT_EQ(stored().sync_error, std::nullopt);
}

TEST_F(OrderSync, TerminalQueuesACancelSlipOnceForEachPrintedTicketTheHubRefused) {
  // Cancel slips and the refused_orders report are for terminals, so the role must be set before
  // the order is marked.
  testing::register_device(db, "T2-", "T2", "terminal");
  save_order();
  // The refused fire names both tickets, but only k1 had been printed; k2 left no paper in the
  // kitchen to cancel.
  refuse(event("fire", "fire", R"({"local_id":"o1","kots":[{"local_id":"k1"},{"local_id":"k2"}]})"));

  const pos::testing::LogCapture log;
  ASSERT_TRUE(mark_order_sync_state(db, shared, "o1", pos::SyncState::blocked, "Refused at the hub", kNow));
  // The second marking must add nothing, since a refusal can be reported more than once.
  ASSERT_TRUE(mark_order_sync_state(db, shared, "o1", pos::SyncState::blocked, "Refused at the hub", kNow));

  const auto slips = db.query<std::string, std::string, std::string, std::string>(
      "SELECT kot_local_id, printer_key, station, ticket_json FROM rest_kot_print WHERE kind = 'cancel'");
  ASSERT_EQ(slips.size(), 1u);
  const auto& [kot, printer_key, station, ticket] = slips[0];
  EXPECT_EQ(kot, "k1");
  EXPECT_EQ(printer_key, "");
  EXPECT_EQ(station, "Kitchen");
  // The slip carries its own copy of the ticket and order details.
  const auto ticket_json = pos::testing::json(ticket);
  EXPECT_EQ(ticket_json.find("kot")->find("local_id")->as_string(), "k1");
  EXPECT_EQ(ticket_json.find("order")->find("order_number")->as_string(), "12");
  EXPECT_THAT(shared.refused_orders.take(), ElementsAre("o1"));
  // Counted over both markings, so the warning too is given only once.
  EXPECT_EQ(std::ranges::count_if(log.lines(),
                                  [](const std::string& line) {
                                    return line.starts_with(
                                        "warning the outlet hub refused tickets printed while it was down");
                                  }),
            1);
}

TEST_F(OrderSync, DismissalLetsTheServersCopyWinAndOtherDocumentsGoOn) {
  save_order();
  // Builds a dismissed change of o1 with three events waiting on it. An empty origin means the
  // change was made on this device.
  const auto change = [](std::optional<std::string> origin) {
    pos::DismissedChange dismissed;
    dismissed.event_id = "e1";
    dismissed.aggregate_type = "Tovira Order";
    dismissed.aggregate_local_id = "o1";
    dismissed.origin_device_id = std::move(origin);
    // e2 belongs to the same order, e3 to another order, and e4 shares the local id o1 but is
    // another type of document.
    for (const auto& [id, type, local_id] :
         {std::tuple{"e2", "Tovira Order", "o1"}, {"e3", "Tovira Order", "o2"}, {"e4", "Sales Invoice", "o1"}}) {
      pos::DependentChange waiting;
      waiting.event_id = id;
      waiting.aggregate_type = type;
      waiting.aggregate_local_id = local_id;
      dismissed.dependants.push_back(waiting);
    }
    return dismissed;
  };
  const auto cursor = [&] {
    return std::get<0>(
        *db.query_row<std::int64_t>("SELECT count(*) FROM sync_cursor WHERE doctype = 'restaurant_order'"));
  };
  // Puts the row back whether or not the previous round removed it.
  const auto put_cursor = [&] {
    db.execute("INSERT OR REPLACE INTO sync_cursor (doctype, cursor) VALUES ('restaurant_order', 'c')");
  };
  struct Case {
    const char* role;
    std::optional<std::string> origin;
    bool cursor_kept;
  };
  // The cursor survives only when a terminal dismisses a change of its own. A terminal dismissing
  // one that came from till-3 loses it, as do the hub and the standalone device.
  for (const Case& c : {Case{"terminal", std::nullopt, true}, Case{"hub", "till-2", false},
                        Case{"terminal", "till-3", false}, Case{"standalone", std::nullopt, false}}) {
    SCOPED_TRACE(fmt::format("{} {}", c.role, c.origin.value_or("own")));
    testing::register_device(db, "T2-", "T2", c.role);
    put_cursor();
    // Blocks the order again, because the round before left it synced.
    db.execute("UPDATE rest_order SET sync_state = 'blocked', sync_error = 'Bad tax'");
    const auto surviving = dismiss_refused_order_change(db, shared, change(c.origin), kNow);
    ASSERT_TRUE(surviving) << surviving.error().message;
    // An event is dropped with the dismissed one only if both type and local id match, so just e2
    // goes and the others may still be sent.
    EXPECT_EQ(*surviving, (std::set<std::string>{"e3", "e4"}));
    EXPECT_EQ(cursor(), c.cursor_kept ? 1 : 0);
    EXPECT_EQ(stored().sync_state, "synced");
    EXPECT_EQ(stored().sync_error, std::nullopt);
    // Reported in exactly the case where the cursor is kept. take also empties the set, so the 1
    // of the first round does not carry over into the second.
    EXPECT_EQ(shared.refused_orders.take().size(), c.cursor_kept ? 1u : 0u);
    EXPECT_THAT(shared.changed_orders.take(), ElementsAre("o1"));
  }
}

}  // namespace
}  // namespace restaurant
