#include "restaurant-core/src/service/sync/sync_problems.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"
#include "restaurant-core/tests/support/sync_problem_rows.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 10h + 30min;
// Exactly seven days before kNow, the oldest time still listed. The next constant lies one second
// earlier and is already too old.
constexpr std::string_view kCutoff = "2026-12-20T10:30:00.000Z";
constexpr std::string_view kBeforeCutoff = "2026-12-20T10:29:59.000Z";

// Keeps the order of the list, so a comparison of ids also checks the sorting.
std::vector<std::string> ids_of(const std::vector<SyncProblemView>& list) {
  std::vector<std::string> ids;
  for (const auto& entry : list) ids.push_back(entry.event_id);
  return ids;
}

class SyncProblemsTest : public ::testing::Test {
 protected:
  std::vector<SyncProblemView> problems() {
    auto list = service.sync_problems();
    // A failure is recorded but does not end the test, so an empty list is returned instead of
    // reading a missing value. The message is only evaluated when the check fails.
    EXPECT_TRUE(list.has_value()) << list.error().message;
    return list ? *list : std::vector<SyncProblemView>{};
  }

  // ERPNext answered the leased event and asked to try again later.
  void put_off_answer(std::string_view id, std::string_view at, std::string_view error) {
    till.on_database([&](pos::Connection& db) {
      // The row first becomes leased and then retry, as two separate updates, so it goes through
      // the same change of state as an event that was sent and answered.
      db.execute("UPDATE sync_outbox SET state = 'leased', updated_at = ?2 WHERE event_id = ?1", id, at);
      db.execute(
          "UPDATE sync_outbox SET state = 'retry', attempt_count = attempt_count + 1, last_http_status = 200,"
          " last_error_text = ?3, updated_at = ?2 WHERE event_id = ?1",
          id, at, error);
    });
  }

  testing::ServiceOnDisk till{kNow};
  RestaurantService& service = till.service();
};

// The span runs from the first answer to the latest. At 10:02:59 it is 179 seconds and nothing is
// listed; at 10:03:00 it is 180 seconds, and the event appears.
TEST_F(SyncProblemsTest, AnEventIsPutOffOnceItsAnswersSpanThreeMinutes) {
  till.on_database([](pos::Connection& db) { testing::queue_event(db, "e1", "Tovira Order", "o1"); });
  put_off_answer("e1", "2026-12-27T10:00:00.000Z", "Server busy");
  put_off_answer("e1", "2026-12-27T10:02:59.000Z", "Server busy");
  EXPECT_THAT(problems(), IsEmpty());

  put_off_answer("e1", "2026-12-27T10:03:00.000Z", "Still busy");
  // Without a text on the outbox row the put-off answer's text is shown.
  till.on_database(
      [](pos::Connection& db) { db.execute("UPDATE sync_outbox SET last_error_text = NULL WHERE event_id = 'e1'"); });
  const auto list = problems();
  ASSERT_EQ(list.size(), 1u);
  // A put-off event can be neither retried nor dismissed by hand, and its label is the event id.
  EXPECT_EQ(pos::write_json(sync_problem_view_json(list[0])),
            R"({"eventId":"e1","kind":"order","localId":"o1","label":"e1","error":"Still busy","heldBack":false,)"
            R"("dismissible":false,"putOff":true,"waitsForOrder":false,"createdAt":"2026-12-27T09:00:00.000Z",)"
            R"("retryable":false,"refusedByHub":false,"cancelRefused":false,"facilityRefused":false})");
}

TEST_F(SyncProblemsTest, OnlyBillsWaitForARefusedOrderChangeAndATerminalsRefusalsAreTheHubs) {
  till.on_database([](pos::Connection& db) {
    testing::queue_event(db, "c1", "Tovira Order", "A");
    testing::block_event(db, "c1", "refused", "Bad tax");
    testing::queue_event(db, "b1", "Sales Invoice", "inv-1", testing::bill_payload("A"));
    testing::queue_event(db, "c2", "Tovira Order", "A");
    testing::queue_event(db, "b2", "Sales Invoice", "inv-2", testing::bill_payload("B"));
  });
  // Newest first: b1 is listed because its order A has the refused change c1 in front of it. The
  // later change c2 of the same order is not listed, nor is b2, whose order B has nothing refused.
  auto list = problems();
  EXPECT_THAT(ids_of(list), ElementsAre("b1", "c1"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].waits_for_order);
  EXPECT_FALSE(list[1].waits_for_order);
  EXPECT_TRUE(list[1].retryable);

  // No row is changed, only the role: the same refused event now counts as refused by the hub, and
  // the till can no longer retry it.
  till.stand_ins.hub->role = pos::DeviceRole::terminal;
  list = problems();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[1].refused_by_hub);
  EXPECT_FALSE(list[1].retryable);
}

TEST_F(SyncProblemsTest, ChargeRowsNameTheOrderAndTheBill) {
  till.on_database([](pos::Connection& db) {
    // The order is saved so that the labels can show its number 42 instead of an id.
    OrderState order;
    order.local_id = "ord-1";
    order.status = "open";
    order.source = "pos";
    order.order_type = "dine_in";
    order.order_number = "42";
    ASSERT_TRUE(save_order_state(db, order, kNow).has_value());
    ChargeGap merged = testing::tea_and_coffee_gap();
    merged.merged_into = "ord-9";
    // The creation times rise by a second from row to row, and the charge rows are listed in that
    // order. INV4 has no gap text and INV5 has one that is not JSON; neither is listed.
    testing::charge_gap_row(db, "INV1", "ord-1", "17", testing::tea_and_coffee_gap().stored_text(),
                            "2026-12-27T08:00:01.000Z");
    testing::charge_gap_row(db, "INV2", "ord-1", std::nullopt, testing::tea_and_coffee_gap().stored_text(),
                            "2026-12-27T08:00:02.000Z");
    testing::charge_gap_row(db, "INV3", "ord-1", "", merged.stored_text(), "2026-12-27T08:00:03.000Z");
    testing::charge_gap_row(db, "INV4", "ord-1", "18", std::nullopt, "2026-12-27T08:00:04.000Z");
    testing::charge_gap_row(db, "INV5", "gone", "19", "not json", "2026-12-27T08:00:05.000Z");
  });
  const auto list = problems();
  ASSERT_THAT(ids_of(list), ElementsAre("charge:INV1", "charge:INV2", "charge:INV3"));

  EXPECT_EQ(list[0].label, "Order 42 · bill 17");
  // A line is named by its item name or, without one, by its code, as with COF-1. The amount is
  // the sum of both lines.
  EXPECT_EQ(list[0].error,
            "The outlet hub's copy of this order has items bill 17 did not charge (Tea x2, COF-1 x1; 3.500): the bill "
            "was taken while this till could not reach the hub. Charge them on a new order, then dismiss this");
  // The error text is inserted through write_json so that it is escaped the same way as in the
  // output. Here receiptNo is 17, taken from the row.
  EXPECT_EQ(pos::write_json(sync_problem_view_json(list[0])),
            R"({"eventId":"charge:INV1","kind":"charge","localId":"ord-1","label":"Order 42 · bill 17","error":)" +
                pos::write_json(pos::JsonValue(*list[0].error)) +
                R"(,"heldBack":false,"dismissible":true,"putOff":false,"waitsForOrder":false,)"
                R"("createdAt":"2026-12-27T08:00:01.000Z","charge":{"lines":[{"lineId":"l1","itemCode":"TEA",)"
                R"("itemName":"Tea","qty":"2","amount":"2.000"},{"lineId":"l2","itemCode":"COF-1","itemName":null,)"
                R"("qty":"1","amount":"1.500"}],"amount":"3.500","mergedInto":null,"receiptNo":"17"},)"
                R"("retryable":false,"refusedByHub":false,"cancelRefused":false,"facilityRefused":false})");

  // Without a receipt number the label leaves the bill out, and the text says "a bill".
  EXPECT_EQ(list[1].label, "Order 42");
  EXPECT_THAT(*list[1].error, StartsWith("The outlet hub's copy of this order has items a bill did not charge ("));
  // An empty receipt number is treated as present, so the label ends in "bill" and a space.
  EXPECT_EQ(list[2].label, "Order 42 · bill ");
  // Once the gap names an order it was merged into, the advice changes from charging the items to
  // looking for a double charge.
  EXPECT_EQ(list[2].error,
            "The outlet hub merged this order into order ord-9 before a bill of it reached the hub: its items may be "
            "charged again on that order's bill. Check both bills and refund a double charge");
}

TEST_F(SyncProblemsTest, RefusedCancellationsAndFacilityChangesAreListedForSevenDays) {
  till.on_database([](pos::Connection& db) {
    // With SQLite's foreign keys off, invoices can be inserted without the rows they refer to.
    db.execute_batch("PRAGMA foreign_keys = OFF");
    const auto cancel = [&](std::string_view local_id, std::string_view created_at, std::optional<std::string> text) {
      // A refused cancellation is a return invoice in state refused whose outbox event is done, so
      // it has to be found through the invoice and not through a blocked event.
      db.execute(
          "INSERT INTO sales_invoice (local_id, offline_number, is_return, pos_profile, company, customer_name,"
          " posting_date, posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor,"
          " total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor,"
          " change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at)"
          " VALUES (?1, 'R-' || ?1, 1, 'P', 'C', 'Guest', '2026-12-20', '10:00:00', 'JOD', 3, '1', 0, 0, 0, 0, 0,"
          " 0, 0, 0, '[]', 'u', 'refused', ?2, ?2)",
          local_id, created_at);
      testing::queue_event(db, fmt::format("ev-{}", local_id), "Sales Invoice", local_id);
      db.execute(
          "UPDATE sync_outbox SET state = 'done', last_error_text = ?2, done_at = ?3 WHERE aggregate_local_id = ?1",
          local_id, text, created_at);
    };
    // The three rows lie just outside, exactly on and well inside the limit. The second has a text
    // of only blanks, which must count as no text.
    cancel("r-old", kBeforeCutoff, std::nullopt);
    cancel("r-blank", kCutoff, " \t ");
    cancel("r-said", "2026-12-26T10:00:00.000Z", " Already cancelled ");
    const auto facility = [&](std::string_view id, std::string_view done_at) {
      testing::queue_event(db, id, "Customer Credit Facility", "cust-1");
      // A refused facility change is also done in the outbox; the error code is what marks it as
      // refused.
      db.execute(
          "UPDATE sync_outbox SET state = 'done', last_error_code = 'refused', last_error_text = 'No credit',"
          " done_at = ?2 WHERE event_id = ?1",
          id, done_at);
    };
    facility("f-old", kBeforeCutoff);
    facility("f-edge", kCutoff);
  });
  const auto list = problems();
  // Cancellations come first, newest first, then the facility change. The rows exactly on the
  // limit are included, those a second older are not.
  ASSERT_THAT(ids_of(list), ElementsAre("ev-r-said", "ev-r-blank", "f-edge"));
  // The answer's text is trimmed and added after the fixed sentence; for the blank text nothing is
  // added.
  EXPECT_EQ(list[0].error,
            "Cancel refused at sync: this bill was already cancelled on another till. Already cancelled");
  EXPECT_EQ(list[1].error, "Cancel refused at sync: this bill was already cancelled on another till");
  EXPECT_TRUE(list[1].cancel_refused);
  EXPECT_EQ(list[1].label, "ev-r-blank");
  EXPECT_EQ(list[2].kind, "customer");
  EXPECT_EQ(list[2].error, "No credit");
  // The time shown is when the event was done, not when it was queued.
  EXPECT_EQ(list[2].created_at, kCutoff);
  EXPECT_TRUE(list[2].facility_refused);
}

TEST_F(SyncProblemsTest, OnlyTheThousandNewestOutboxEventsAreRead) {
  till.on_database([](pos::Connection& db) {
    // One transaction covers all 1200 events; otherwise each statement would be committed on its
    // own, which is slow in SQLite.
    pos::Transaction transaction(db, pos::TransactionKind::immediate);
    for (int i = 1; i <= 1200; ++i) {
      const std::string id = fmt::format("e{}", i);
      // Each event has its own entity id, so none of them waits behind another.
      testing::queue_event(db, id, "Tovira POS Shift", id);
      testing::block_event(db, id, "refused");
    }
    transaction.commit();
  });
  const auto list = problems();
  ASSERT_EQ(list.size(), 1000u);
  // Newest first with a limit of 1000, the list runs from e1200 down to e201, as 1200 - 1000 + 1 =
  // 201. The 200 oldest are left out.
  EXPECT_EQ(list.front().event_id, "e1200");
  EXPECT_EQ(list.back().event_id, "e201");
}

TEST_F(SyncProblemsTest, TheChargeProblemCountPublishesOnlyAChange) {
  testing::RecordingSyncHooks hooks;
  // The count starts at 0, so finding no problems is no change and publishes nothing.
  service.charge_problem_count(hooks);
  EXPECT_EQ(hooks.published, 0);

  till.on_database([](pos::Connection& db) {
    testing::charge_gap_row(db, "INV1", "ord-1", "17", testing::tea_and_coffee_gap().stored_text());
  });
  // The new row raises the count from 0 to 1 and publishes once; the second call finds 1 again and
  // stays silent.
  service.charge_problem_count(hooks);
  service.charge_problem_count(hooks);
  EXPECT_EQ(hooks.published, 1);
  EXPECT_EQ(till.service().shared().charge_problems.load(), 1);
}

TEST_F(SyncProblemsTest, ALockedTillListsNothing) {
  till.stand_ins.acting_user->answer = std::unexpected(RestaurantError(ErrorCode::locked, "The till is locked."));
  // The service is called directly, since the fixture's problems() expects a list. The error of
  // the acting user is handed on unchanged.
  EXPECT_EQ(service.sync_problems(), std::unexpected(RestaurantError(ErrorCode::locked, "The till is locked.")));
}

}  // namespace
}  // namespace restaurant
