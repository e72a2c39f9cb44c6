/*
 * Tests comparing what an order holds with the copy of it that a bill was charged from, and
 * keeping the outcome in rest_charge_check. A copy is recorded per invoice in state open; once the
 * order is paid or closed, its open copies are compared one by one and their rows turn to ok or
 * gap. The comparison itself needs no database and is tested first. Arithmetic that leaves the
 * decimal's range is an error there, as is an unreadable stored copy later on.
 */
#include "restaurant-core/src/bills/charge_check.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::dec;

const pos::Instant kNow = sys_days{2026y / 3 / 7} + 9h;

Line line(std::string id, std::string qty, std::string rate, std::string status = "sent") {
  Line out;
  out.line_id = std::move(id);
  out.item_code = "ITEM-" + out.line_id;
  out.qty = dec(qty);
  out.rate = dec(rate);
  out.status = std::move(status);
  return out;
}

OrderState order_of(std::string status, std::vector<Line> lines) {
  OrderState order;
  order.local_id = "O";
  order.status = std::move(status);
  order.lines = std::move(lines);
  return order;
}

TEST(ChargeGapForOrder, WhatTheOrderHoldsBeyondTheCopy) {
  Line with_modifier = line("M", "2", "1.00");
  with_modifier.item_name = "Tea";
  with_modifier.modifiers.push_back({"Milk", "Oat", std::nullopt, dec("0.25"), std::nullopt, dec("2")});
  // Both of its shares are on invoices, I1 and I2, so the line is no gap even though the copy
  // below lacks it.
  Line shared = line("S", "1", "9");
  shared.share_count = 2;
  shared.paid_shares = {{0, "I1"}, {1, "I2"}};
  const OrderState order =
      order_of("paid", {line("A", "1", "1.005"), line("B", "1", "1.015"), line("Q", "2.50", "2"),
                        line("X", "3", "5", "cancelled"), shared, with_modifier, line("C", "1", "4")});
  // The last number is the amount for the whole line. M comes to 2 x (1.00 + 2 x 0.25) = 3.00
  // against 1.00, a gap of 2.00 with no quantity missing. Q is not in the copy, so all of it, 2.50
  // x 2 = 5.00, is missing. Cancelled X and the copy's surplus Z add nothing.
  const std::vector<CopyLine> copy = {{"A", "ITEM-A", dec("1"), dec("1")},
                                      {"B", "ITEM-B", dec("1"), dec("1")},
                                      {"M", "ITEM-M", dec("2"), dec("1.00")},
                                      {"C", "ITEM-C", dec("5"), dec("3.995")},
                                      {"Z", "ITEM-Z", dec("9"), dec("99")}};
  const ChargeGap gap = charge_gap_for_order(copy, order, 2).value();
  // B is short by 0.015, which becomes 0.02, while A's 0.005 becomes 0.00: a half goes to the even
  // digit. The total is 0.02 + 5.00 + 2.00 = 7.02.
  EXPECT_EQ(gap.lines, (std::vector<GapLine>{{"B", "ITEM-B", std::nullopt, "0", "0.02"},
                                             {"Q", "ITEM-Q", std::nullopt, "2.5", "5.00"},
                                             {"M", "ITEM-M", "Tea", "0", "2.00"}}));
  // A: 0.005 rounds to 0.00 with nothing missing of its quantity; C: charged more quantity, 0.005 short.
  EXPECT_EQ(gap.amount, "7.02");
  EXPECT_EQ(gap.merged_into, std::nullopt);
  EXPECT_EQ(gap.receipt_no, std::nullopt);

  OrderState merged = order_of("void", {line("A", "1", "1")});
  merged.merged_into = "O-2";
  // The precision of 3 shows in the amount, 0.000, even with nothing missing, and merged_into is
  // passed on from the order.
  const ChargeGap none = charge_gap_for_order({{"A", "ITEM-A", dec("1"), dec("1")}}, merged, 3).value();
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(none.amount, "0.000");
  EXPECT_EQ(none.merged_into, "O-2");
}

TEST(CopyLinesOfOrder, EveryLineNotCancelledWithItsUnroundedAmountAndNoGapAgainstItself) {
  Line with_modifier = line("M", "2", "1.00");
  with_modifier.modifiers.push_back({"Milk", "Oat", std::nullopt, dec("0.25"), std::nullopt, dec("2")});
  with_modifier.modifiers.push_back({"Size", "Large", std::nullopt, dec("0.105"), std::nullopt, dec("1")});
  const OrderState order = order_of("paid", {line("A", "3", "1.005"), line("X", "1", "5", "cancelled"), with_modifier});

  // A is 3 x 1.005 = 3.015 with its third decimal kept; the cancelled X gets no copy line.
  const std::vector<CopyLine> copy = copy_lines_of_order(order.lines).value();

  // M: 2 x (1.00 + 2 x 0.25 + 1 x 0.105).
  EXPECT_EQ(copy,
            (std::vector<CopyLine>{{"A", "ITEM-A", dec("3"), dec("3.015")}, {"M", "ITEM-M", dec("2"), dec("3.21")}}));
  EXPECT_TRUE(charge_gap_for_order(copy, order, 2).value().lines.empty());
}

// A line whose amount leaves the decimal's range is an error, never an amount
// of zero that would hide what the bill did not charge.
TEST(CopyLinesOfOrder, AnAmountBeyondTheDecimalsRangeFails) {
  // This is 2^96 - 1, which still parses, while twice it is out of range. Line A reaches that by
  // its quantity, line M by a modifier taken twice.
  const std::string huge = "79228162514264337593543950335";
  Line with_modifier = line("M", "1", "1");
  with_modifier.modifiers.push_back({"Gold", "Leaf", std::nullopt, dec(huge), std::nullopt, dec("2")});
  for (const Line& bad : {line("A", "2", huge), with_modifier}) {
    const std::vector<Line> lines{bad};
    const auto copy = copy_lines_of_order(lines);
    ASSERT_FALSE(copy) << bad.line_id;
    EXPECT_EQ(copy.error().message, "amount out of range");
    const auto gap = charge_gap_for_order({}, order_of("paid", lines), 2);
    ASSERT_FALSE(gap) << bad.line_id;
    EXPECT_EQ(gap.error().message, "amount out of range");
  }
  // Here the order's amount fits, 1 x huge, and so does the copy's -huge; it is their difference
  // of twice huge that overflows.
  const auto short_copy =
      charge_gap_for_order({{"A", "ITEM-A", dec("1"), dec("-" + huge)}}, order_of("paid", {line("A", "1", huge)}), 2);
  ASSERT_FALSE(short_copy);
  EXPECT_EQ(short_copy.error().message, "amount out of range");
}

class ChargeCheck : public ::testing::Test {
 protected:
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir.path() / "hub.db", kNow);
  pos::testing::LogCapture logs;

  std::vector<std::tuple<std::string, std::string, std::optional<std::string>, std::optional<std::string>>> rows() {
    return db.query<std::string, std::string, std::optional<std::string>, std::optional<std::string>>(
        "SELECT invoice_local_id, state, gap_json, checked_at FROM rest_charge_check ORDER BY invoice_local_id");
  }
};

TEST_F(ChargeCheck, TheFirstCopyStaysAndOnlyFinishedOrdersAreChecked) {
  ASSERT_TRUE(record_charge_copy(db, "I1", "O", "R-1", {{"A", "ITEM-A", dec("1.50"), dec("2")}}, kNow));
  // The second call for I1 reports success yet changes nothing: lines, receipt R-1 and creation
  // time stay those of the first.
  ASSERT_TRUE(record_charge_copy(db, "I1", "O", std::nullopt, {}, kNow + 1s));
  EXPECT_EQ(
      (db.query<std::string, std::optional<std::string>, std::string>(
          "SELECT copy_json, receipt_no, created_at FROM rest_charge_check")),
      (std::vector<std::tuple<std::string, std::optional<std::string>, std::string>>{
          {R"([{"amount":"2","item_code":"ITEM-A","line_id":"A","qty":"1.50"}])", "R-1", "2026-03-07T09:00:00.000Z"}}));

  // Nine units at 9 far exceed the copy, so an order in one of these states would yield a gap if
  // it were compared at all.
  for (const char* status : {"open", "billed", "void"}) {
    EXPECT_EQ(check_order_charges(db, order_of(status, {line("A", "9", "9")}), kNow), std::vector<std::string>{})
        << status;
  }
  EXPECT_EQ(std::get<1>(rows().at(0)), "open");
}

TEST_F(ChargeCheck, AGapWithoutProfileHasTwoPlacesAndACoveredOrderIsOk) {
  // The order below comes to 2 x 2 = 4.00. I1 covers one unit for 2 and is short by 2.00; I2
  // covers all of it. The copies are not added up, or I1 would have no gap.
  ASSERT_TRUE(record_charge_copy(db, "I1", "O", std::nullopt, {{"A", "ITEM-A", dec("1"), dec("2")}}, kNow));
  ASSERT_TRUE(record_charge_copy(db, "I2", "O", std::nullopt, {{"A", "ITEM-A", dec("2"), dec("4")}}, kNow));
  const auto found = check_order_charges(db, order_of("closed", {line("A", "2", "2")}), kNow + 1s);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::vector<std::string>{"I1"});
  const auto checked = rows();
  EXPECT_EQ(checked[0], std::make_tuple(std::string("I1"), std::string("gap"),
                                        std::optional<std::string>(
                                            R"({"lines":[{"lineId":"A","itemCode":"ITEM-A","itemName":null,)"
                                            R"("qty":"1","amount":"2.00"}],"amount":"2.00","mergedInto":null,)"
                                            R"("receiptNo":null})"),
                                        std::optional<std::string>("2026-03-07T09:00:01.000Z")));
  EXPECT_EQ(checked[1], std::make_tuple(std::string("I2"), std::string("ok"), std::optional<std::string>(),
                                        std::optional<std::string>("2026-03-07T09:00:01.000Z")));
  // One warning is expected, for the invoice with the gap; the covered one is not logged.
  EXPECT_EQ(logs.lines(),
            std::vector<std::string>{"warning a bill did not charge everything the outlet hub's copy of its order has "
                                     "order=O invoice=I1"});

  // Checked rows are not checked again.
  EXPECT_EQ(check_order_charges(db, order_of("closed", {line("A", "5", "2")}), kNow), std::vector<std::string>{});
}

TEST_F(ChargeCheck, AnUnreadableCopyStopsTheCheckAtItsRow) {
  // line_id is a number here. The order below has no lines, so the failure comes from reading the
  // copy and not from any amount.
  db.execute(
      "INSERT INTO rest_charge_check (invoice_local_id, order_local_id, copy_json, created_at) "
      "VALUES ('I0', 'O', '[{\"line_id\":1}]', 'x')");
  const auto failed = check_order_charges(db, order_of("paid", {}), kNow);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::internal);
  EXPECT_TRUE(failed.error().message.starts_with("serialization error: ")) << failed.error().message;
}

}  // namespace
}  // namespace restaurant
