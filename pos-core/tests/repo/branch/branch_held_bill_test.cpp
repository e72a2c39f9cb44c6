/*
 * Checks the held bills that a branch shares: storing, listing, counting, and finding them by
 * label or local id, all on the branch_held_bill table. The first test covers normal use, the
 * second rows whose stored values are out of range or unreadable.
 */
#include "pos-core/src/repo/branch/branch_held_bill.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;

// Serves to open the database; the order of bills rests on the held_at each one carries.
const Instant kNow = Instant{} + 20000 * 24h;

// Fills the remaining fields the same way on each call, so a test can build the expected bill anew
// and compare it whole, cart included.
HeldBill bill(std::string local_id, std::string label, std::string held_at) {
  CartLineInput line{.batch_no = std::nullopt,
                     .item_code = "TEA",
                     .qty = "1",
                     .uom = "Nos",
                     .rate = std::nullopt,
                     .discount_percentage = "0",
                     .notes = std::nullopt,
                     .parent_line_no = std::nullopt};
  return {.local_id = std::move(local_id),
          .label = std::move(label),
          .customer_local_id = "cust-1",
          .customer_name = "Sara",
          .cart = {.lines = {line}, .discount = std::nullopt, .tax_template = "VAT"},
          .line_count = 1,
          .total = "3.50",
          .held_at = std::move(held_at),
          .till_name = "not stored"};
}

class BranchHeldBillTest : public ::testing::Test {
 protected:
  Connection db = testing::core_connection(kNow);
};

TEST_F(BranchHeldBillTest, StoresAndReadsBillsNewestFirst) {
  EXPECT_EQ(count_branch_held_bills(db), 0);
  EXPECT_EQ(list_branch_held_bills(db)->size(), 0u);
  ASSERT_TRUE(insert_branch_held_bill(db, bill("a", "Table 5", "2026-01-01T10:00:00.000Z"), "dev-1", "Till 1"));
  ASSERT_TRUE(insert_branch_held_bill(db, bill("b", "Bar", "2026-01-01T10:00:00.000Z"), "dev-1", std::nullopt));
  ASSERT_TRUE(insert_branch_held_bill(db, bill("c", "Old", "2026-01-01T09:00:00.000Z"), "dev-2", "Till 2"));
  // A local id can be stored once. The refused insert must leave the first bill as it was, which
  // the label "Table 5" and the count of 3 confirm below.
  EXPECT_FALSE(insert_branch_held_bill(db, bill("a", "Again", "2026-01-01T11:00:00.000Z"), "dev-1", "Till 1"));

  const auto listed = list_branch_held_bills(db);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].local_id, "b");  // same millisecond: the later insert first
  EXPECT_EQ((*listed)[1].local_id, "a");
  EXPECT_EQ((*listed)[2].local_id, "c");
  HeldBill expected = bill("a", "Table 5", "2026-01-01T10:00:00.000Z");
  expected.till_name = "Till 1";  // the holder given, not the bill's own
  EXPECT_EQ((*listed)[1], expected);
  EXPECT_EQ((*listed)[0].till_name, std::nullopt);

  EXPECT_EQ(count_branch_held_bills(db), 3);
  // Labels are compared without regard to case.
  EXPECT_EQ(branch_held_label_taken(db, "table 5"), true);
  EXPECT_EQ(branch_held_label_taken(db, "Table 6"), false);
  // The outer result tells of a failed read, the inner optional of a bill that does not exist.
  EXPECT_EQ(held_bill_by_local_id(db, "c")->value().label, "Old");
  EXPECT_FALSE(held_bill_by_local_id(db, "zz").value().has_value());
}

TEST_F(BranchHeldBillTest, StoredRowsReadDefensively) {
  ASSERT_TRUE(insert_branch_held_bill(db, bill("a", "A", "2026-01-01T10:00:00.000Z"), "dev-1", std::nullopt));
  // A negative count reads as 0; converted straight to the unsigned field it would become a huge
  // number.
  db.execute("UPDATE branch_held_bill SET line_count = -2");
  EXPECT_EQ(held_bill_by_local_id(db, "a")->value().line_count, 0u);

  // Cuts the cart's JSON short. One such bill fails the whole list, with its id in the message,
  // and looking it up is an error too, not an empty optional.
  db.execute("UPDATE branch_held_bill SET cart_json = '{\"lines\":'");
  const auto listed = list_branch_held_bills(db);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(listed.error().message.starts_with("held bill a is unreadable: ")) << listed.error().message;
  EXPECT_FALSE(held_bill_by_local_id(db, "a"));
}

}  // namespace
}  // namespace pos
