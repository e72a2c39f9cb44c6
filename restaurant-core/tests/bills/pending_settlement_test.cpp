/*
 * Checks pending_settlement, which combines an order, the part being paid and the stored bill, if
 * there is one, into a record of what the payment covers, plus a JSON extension with the order's
 * table, covers, waiter and line ids. The cases cover an item split, an equal split and the size
 * limit on the list of line ids.
 */
#include "restaurant-core/src/bills/pending_settlement.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/decimal_text.hpp"

namespace restaurant {
namespace {

using pos::testing::dec;

// Quantity 2 at 1.50 makes a line worth 3.00, while part_line below uses quantity 1, so a test can
// tell which of the two a figure was taken from.
Line order_line(std::string id, std::string status = "sent") {
  Line line;
  line.line_id = std::move(id);
  line.item_code = "ITEM-" + line.line_id;
  line.qty = dec("2");
  line.rate = dec("1.50");
  line.status = std::move(status);
  return line;
}

PartLine part_line(std::string id, std::optional<std::pair<std::uint32_t, std::uint32_t>> share = std::nullopt) {
  return {.line_id = std::move(id), .modifiers = {}, .qty = dec("1"), .rate = dec("1.50"), .share = share};
}

OrderState order_with(std::vector<Line> lines) {
  OrderState order;
  order.local_id = "O-1";
  order.table = "T4";
  order.covers = 3;
  order.waiter = "amal";
  order.lines = std::move(lines);
  return order;
}

// With no stored bill, the earlier amount is zero and no copy lines are made. Two parts were
// unpaid before this one, so paying it does not settle the order. Of B's pair {2, 3}, the 2
// becomes the share number; A has no share and is listed by line id alone.
TEST(PendingSettlement, AnItemSplitPartWithAShareFromTheHubsCopy) {
  const OrderState order = order_with({order_line("A"), order_line("B")});
  const BillPart part{.seat = std::nullopt, .id = "bill-2", .lines = {part_line("A"), part_line("B", {{2, 3}})}};
  const std::optional<StoredBill> stored;

  const PendingSettlement pending = pending_settlement({.order = order,
                                                        .part_id = "bill-2",
                                                        .part = part,
                                                        .stored = stored,
                                                        .request = pos::JsonValue::object(),
                                                        .amount = dec("2.50"),
                                                        .unpaid_parts_before = 2})
                                        .value();

  EXPECT_EQ(pending.order_local_id, "O-1");
  EXPECT_EQ(pending.part_id, "bill-2");
  EXPECT_EQ(pending.shares, (std::vector<ShareRef>{{"B", 2}}));
  EXPECT_TRUE(pending.equal_parts.empty());
  EXPECT_EQ(pending.earlier_amount, pos::Decimal{});
  EXPECT_EQ(pending.copy_lines, std::nullopt);
  EXPECT_FALSE(pending.settles_order);
  EXPECT_EQ(pos::write_json(pending.extension),
            R"({"covers":3,"line_ids":["A","B"],"order_local_id":"O-1","settles_order":false,)"
            R"("shares":[{"line_id":"B","share_no":2}],"table":"T4","waiter":"amal"})");
}

TEST(PendingSettlement, TheLastEqualShareTakenFromThisTillsCopy) {
  const OrderState order = order_with({order_line("A"), order_line("X", "cancelled")});
  const BillPart whole{.seat = std::nullopt, .id = "all", .lines = {part_line("A"), part_line("A")}};
  // An earlier amount that cannot be parsed counts as zero and does not fail the settlement.
  for (const auto& [paid_amount, earlier] : {std::pair{"20.00", "20.00"}, std::pair{"twenty", "0"}}) {
    const std::optional<StoredBill> stored =
        StoredBill{pos::JsonValue::object(), {{"part-2", "INV-2"}, {"part-1", "INV-1"}}, paid_amount, {}};

    const PendingSettlement pending = pending_settlement({.order = order,
                                                          .part_id = "part-3",
                                                          .part = whole,
                                                          .stored = stored,
                                                          .equal_split = true,
                                                          .from_own_copy = true,
                                                          .request = pos::JsonValue::object(),
                                                          .amount = dec("10.00"),
                                                          .unpaid_parts_before = 1})
                                          .value();

    // Paid parts come back ordered by id, although the bill above names part-2 first.
    EXPECT_EQ(pending.equal_parts, (std::vector<std::string>{"part-1", "part-2"}));
    EXPECT_EQ(pending.earlier_amount, dec(earlier)) << paid_amount;
    // Copy lines take their figures from the order: quantity 2 x 1.50 = 3.00, not the part's 1.
    // The cancelled X is left out.
    EXPECT_EQ(pending.copy_lines, (std::vector<CopyLine>{{"A", "ITEM-A", dec("2"), dec("3.00")}}));
    // One unpaid part remained, and this payment is that part.
    EXPECT_TRUE(pending.settles_order);
    // The part holds A twice, but its id is listed once.
    EXPECT_EQ(pending.extension.find("line_ids")->items().size(), 1U);
  }
}

// Above the limit the line_ids key is left out altogether, not cut to the first 500. The loop runs
// to 500 inclusive and so builds 501 lines.
TEST(PendingSettlement, APartOfMoreThanFiveHundredLinesNamesNone) {
  BillPart part{.seat = std::nullopt, .id = "all", .lines = {}};
  for (int i = 0; i <= 500; ++i) part.lines.push_back(part_line(fmt::format("L{}", i)));
  const OrderState order = order_with({});
  const std::optional<StoredBill> stored;
  // Refers to the local part instead of copying it, so the pop_back below is seen by the second
  // call, which then has exactly 500 lines and lists them all.
  SettledPart settled{.order = order, .part_id = "all", .part = part, .stored = stored};

  EXPECT_EQ(pending_settlement(settled).value().extension.find("line_ids"), nullptr);
  part.lines.pop_back();
  EXPECT_EQ(pending_settlement(settled).value().extension.find("line_ids")->items().size(), 500U);
}

}  // namespace
}  // namespace restaurant
