/*
 * Follows a settlement from its JSON form into the stored bill and order. read_relayed_settlement
 * turns an invoice's extension into a Settlement, and settlement_extension_base and
 * settlement_bill_value write the JSON members it reads. apply_settlement then records the paid
 * parts on the bill and updates the order, once per invoice. The fixture tests share one database
 * per test and inspect it through the usual load functions, because the stored rows are what later
 * reads depend on.
 */
#include "restaurant-core/src/bills/settlement_record.hpp"

#include <chrono>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/bills/bill_progress.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::dec;
using pos::testing::json;

// 09:00 UTC on 7 March 2026; the expected paid and modified times are worked out from it.
const pos::Instant kNow = sys_days{2026y / 3 / 7} + 9h;

TEST(RelayedSettlement, ReadsTheBillOrSaysThereIsNone) {
  // No bill, or a bill that is not an object, is a successful read holding nothing. It is not a
  // refusal.
  EXPECT_EQ(read_relayed_settlement("INV", json(R"({"order_local_id":"O"})")), std::nullopt);
  EXPECT_EQ(read_relayed_settlement("INV", json(R"({"order_local_id":"O","bill":[]})")), std::nullopt);

  // Unusable list entries are skipped one by one: a negative or fractional share number, the bare
  // 7, and the 3 among the equal parts. A copy line may be an object or an array in the order
  // line, item, quantity, amount.
  const auto read = read_relayed_settlement("INV", json(R"({"order_local_id":" O-1 ","settles_order":false,
      "shares":[{"line_id":"L1","share_no":2},{"line_id":"L2","share_no":-1},{"line_id":"L3","share_no":1.5},7],
      "bill":{"part_id":"part-2","equal_parts":["part-1",3],"amount":"10.005","earlier_amount":"5",
              "payable":"15.01","request":{"mode":"equal"},"receipt_no":"R-9",
              "copy_lines":[{"line_id":"L1","item_code":"TEA","qty":2,"amount":"4.50"},["L2","CAKE","1","3"]]}})"));
  // Two layers are tested: the read succeeded, and it found a bill.
  ASSERT_TRUE(read && *read);
  const Settlement& s = **read;
  EXPECT_EQ(s.invoice_local_id, "INV");
  EXPECT_EQ(s.pending.order_local_id, "O-1");
  EXPECT_EQ(s.pending.shares, (std::vector<ShareRef>{{"L1", 2}}));
  EXPECT_EQ(s.pending.part_id, "part-2");
  EXPECT_EQ(s.pending.equal_parts, (std::vector<std::string>{"part-1"}));
  EXPECT_EQ(s.pending.amount.to_string(), "10.005");
  EXPECT_EQ(s.pending.earlier_amount, dec("5"));
  EXPECT_EQ(s.payable, dec("15.01"));
  EXPECT_FALSE(s.pending.settles_order);
  EXPECT_EQ(s.pending.request, json(R"({"mode":"equal"})"));
  ASSERT_TRUE(s.pending.copy_lines);
  EXPECT_EQ(*s.pending.copy_lines,
            (std::vector<CopyLine>{{"L1", "TEA", dec("2"), dec("4.50")}, {"L2", "CAKE", dec("1"), dec("3")}}));
  // The receipt number is kept with its blanks, unlike the order id above, which is trimmed. An
  // empty one counts as none.
  EXPECT_EQ(bill_receipt_no(json(R"({"bill":{"receipt_no":" R "}})")), " R ");
  EXPECT_EQ(bill_receipt_no(json(R"({"bill":{"receipt_no":""}})")), std::nullopt);
}

TEST(RelayedSettlement, LenientMembersAndRefusals) {
  // The payable is a JSON number, not text, and reads as zero without a refusal. The copy line has
  // only its id, so the whole copy list is absent. With no settles_order member the settlement
  // does settle the order.
  const auto lenient = read_relayed_settlement(
      "I", json(R"({"order_local_id":"O","bill":{"part_id":"all","payable":12.5,"copy_lines":[{"line_id":"L"}]}})"));
  ASSERT_TRUE(lenient && *lenient);
  EXPECT_EQ((*lenient)->payable, pos::Decimal{});
  EXPECT_TRUE((*lenient)->pending.settles_order);
  EXPECT_FALSE((*lenient)->pending.copy_lines);
  EXPECT_TRUE((*lenient)->pending.request.is_null());

  // An empty object is still a bill, so its required members are checked, the order id before the
  // part id. Amount text that is no decimal is refused, in contrast to the numeric payable above.
  const std::tuple<const char*, const char*> refusals[] = {
      {R"({"order_local_id":"  ","bill":{"part_id":"all"}})", "bill.order_local_id is missing"},
      {R"({"order_local_id":"O","bill":{}})", "bill.part_id is missing"},
      {R"({"bill":{}})", "bill.order_local_id is missing"},
      {R"({"order_local_id":"O","bill":{"part_id":"all","payable":"12,5"}})", "bill.payable is not an amount"},
      {R"({"order_local_id":"O","bill":{"part_id":"all","earlier_amount":"x"}})",
       "bill.earlier_amount is not an amount"},
  };
  for (const auto& [text, message] : refusals) {
    EXPECT_EQ(read_relayed_settlement("I", json(text)),
              std::unexpected(RestaurantError(ErrorCode::validation, message)))
        << text;
  }
}

TEST(SettlementExtension, BaseLeavesEmptyMembersOutAndBillCarriesTheFacts) {
  // Covers is written even at zero, while empty shares, table, waiter and line ids are left out.
  EXPECT_EQ(pos::write_json(settlement_extension_base("O", true, {}, std::nullopt, 0, std::nullopt, {})),
            R"({"covers":0,"order_local_id":"O","settles_order":true})");
  EXPECT_EQ(pos::write_json(settlement_extension_base("O", false, {{"L", 1}}, "T4", 3, "Ann", {"L", "M"})),
            R"({"covers":3,"line_ids":["L","M"],"order_local_id":"O","settles_order":false,)"
            R"("shares":[{"line_id":"L","share_no":1}],"table":"T4","waiter":"Ann"})");

  Settlement s{"INV", {}, dec("9.50")};
  s.pending.part_id = "all";
  s.pending.amount = dec("9.500");
  s.pending.request = json(R"({"mode":"none"})");
  // Amounts keep their scale, so 9.500 and 9.50 stay different texts although they are equal in
  // value. With no copy lines set, the member is left out.
  EXPECT_EQ(pos::write_json(settlement_bill_value(s, "R-1")),
            R"({"amount":"9.500","earlier_amount":"0","equal_parts":[],"part_id":"all","payable":"9.50",)"
            R"("receipt_no":"R-1","request":{"mode":"none"}})");
  // An empty list is not the same as no list: it is written as [].
  s.pending.copy_lines = std::vector<CopyLine>{};
  EXPECT_EQ(pos::write_json(settlement_bill_value(s, "R-1")).find(R"("copy_lines":[])") != std::string::npos, true);
}

// Gives each test its own database file. The directory is declared before the connection, so the
// connection is destroyed first, while its directory still exists.
class ApplySettlement : public ::testing::Test {
 protected:
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir.path() / "till.db", kNow);

  // Stores order O with 1.5 already invoiced and one line split into two shares. Saving again puts
  // the same order back to this state, which the looping tests rely on between rounds.
  void save_order(const std::string& status, std::optional<std::string> paid_at = std::nullopt) {
    OrderState order;
    order.local_id = "O";
    order.status = status;
    order.paid_at = std::move(paid_at);
    order.invoiced_total = dec("1.5");
    Line line;
    line.line_id = "L1";
    line.item_code = "TEA";
    line.status = "sent";
    line.share_count = 2;
    order.lines = {line};
    ASSERT_TRUE(save_order_state(db, order, kNow));
  }
  OrderState order() { return load_order_row(db, "O").value()->state; }
  BillProgress bill() { return load_order_bill(db, "O").value().value(); }

  // The third of three equal parts, with the first two named as earlier ones. The share on line
  // NOPE matches no line of the saved order, so it must leave no trace there.
  static Settlement settlement(std::string invoice, bool settles_order) {
    Settlement s{std::move(invoice), {}, dec("10.25")};
    s.pending.order_local_id = "O";
    s.pending.part_id = "part-3";
    s.pending.equal_parts = {"part-1", "part-2"};
    s.pending.shares = {{"L1", 1}, {"NOPE", 0}};
    s.pending.request = json(R"({"mode":"equal","parts":3})");
    s.pending.amount = dec("10.250");
    s.pending.earlier_amount = dec("20.5");
    s.pending.settles_order = settles_order;
    return s;
  }
};

TEST_F(ApplySettlement, WritesTheBillAndTheOrderOnceWithAMillisecondPaidTime) {
  save_order("billed");
  const pos::Instant at = kNow + 1500ms;
  // True means the settlement was written; false means this invoice had already been applied.
  ASSERT_EQ(apply_settlement(db, settlement("INV-1", true), at), true);
  const BillProgress stored = bill();
  // The bill did not know the two earlier parts, so they are recorded under this invoice too.
  EXPECT_EQ(stored.paid,
            (std::map<std::string, std::string>{{"part-1", "INV-1"}, {"part-2", "INV-1"}, {"part-3", "INV-1"}}));
  // 20.5 + 10.250 = 30.750.
  EXPECT_EQ(stored.paid_amount, "30.750");  // earlier shares unknown here: their amount is added
  const OrderState paid = order();
  EXPECT_EQ(paid.status, "paid");
  EXPECT_EQ(paid.paid_at, "2026-03-07T09:00:01.500Z");
  EXPECT_TRUE(paid.invoiced);
  // 1.5 + 10.25 = 11.75: the earlier 20.5 goes into the bill's paid amount but not into the
  // order's invoiced total.
  EXPECT_EQ(paid.invoiced_total, dec("11.75"));
  EXPECT_EQ(paid.sales_invoice, "INV-1");
  EXPECT_EQ(paid.settled_invoices, (std::vector<std::string>{"INV-1"}));
  EXPECT_EQ(paid.lines[0].paid_shares, (std::map<std::uint32_t, std::string>{{1, "INV-1"}}));

  // The same invoice again changes nothing.
  ASSERT_EQ(apply_settlement(db, settlement("INV-1", true), at + 1h), false);
  // The repeat came an hour later, so a second write would show in paid_at as well as in the
  // totals.
  EXPECT_EQ(order(), paid);
  EXPECT_EQ(bill().paid_amount, "30.750");
}

// The order a settlement saves is the one read next, and it is what its
// stored text reads as.
TEST_F(ApplySettlement, TheOrderReadNextIsTheOneItsRowHolds) {
  for (const bool settles_order : {true, false}) {
    SCOPED_TRACE(settles_order ? "settles the order" : "a part");
    save_order("billed");
    ASSERT_EQ(apply_settlement(db, settlement(settles_order ? "INV-5" : "INV-6", settles_order), kNow), true);
    // Reads the row's text directly, so the order from the normal load is compared with what is
    // really stored.
    const auto text = db.query_row<std::string>("SELECT state_json FROM rest_order WHERE local_id = 'O'");
    ASSERT_TRUE(text);
    const auto parsed = OrderState::from_json(std::get<0>(*text));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(order(), *parsed);
    // A settlement of just a part also sets the order's sales_invoice.
    EXPECT_EQ(parsed->sales_invoice, settles_order ? "INV-5" : "INV-6");
    // Clears the paid parts so that the second round starts from an unpaid bill.
    db.execute("DELETE FROM rest_bill");
  }
}

// The record handed over is the order as it reads back after the write: its
// back-office name, the write's time and amounts at the precision asked for.
TEST_F(ApplySettlement, TheHandedOverRecordIsTheOrderAsItReadsBack) {
  for (const bool settles_order : {true, false}) {
    SCOPED_TRACE(settles_order ? "settles the order" : "a part");
    save_order("billed");
    // The name is put straight into its column, apart from the saved state, and must turn up in
    // the record handed over.
    db.execute("UPDATE rest_order SET erp_name = 'ORD-9' WHERE local_id = 'O'");
    // The precision goes in and the record comes out through the same struct.
    SettledOrder shown{.precision = 3, .record = std::nullopt};
    ASSERT_EQ(apply_settlement(db, settlement(settles_order ? "INV-7" : "INV-8", settles_order), kNow + 1500ms, &shown),
              true);
    ASSERT_TRUE(shown.record);
    EXPECT_EQ(*shown.record, load_order_record(db, 3, "O").value());
    EXPECT_EQ(shown.record->name, "ORD-9");
    EXPECT_EQ(shown.record->modified, "2026-03-07T09:00:01.500Z");
    // 1.5 + 10.25 written with the three decimals asked for.
    EXPECT_EQ(shown.record->invoiced_total, "11.750");
    // The order stored "1.5" before: it is kept in its record's text now.
    EXPECT_EQ(order().invoiced_total.to_string(), "11.750");
    db.execute("DELETE FROM rest_bill");
  }

  // For an order that is not stored, the settlement still applies and returns true, but there is
  // no record to hand over.
  Settlement elsewhere = settlement("INV-9", true);
  elsewhere.pending.order_local_id = "GONE";
  SettledOrder none{.precision = 2, .record = std::nullopt};
  ASSERT_EQ(apply_settlement(db, elsewhere, kNow, &none), true);
  EXPECT_FALSE(none.record);
}

TEST_F(ApplySettlement, KnownEqualSharesAddNothingAndOtherStatusesStay) {
  save_order("closed", "2026-03-01T10:00:00.000Z");
  // This time parts 1 and 2 are already on the bill, with empty invoice ids, and their 20.5 is
  // already in the paid amount.
  BillProgress earlier{json(R"({"mode":"equal","parts":3})"),
                       {{"part-1", ""}, {"part-2", ""}},
                       "20.5",
                       {json(R"({"mode_of_payment":"Cash","amount":"20.5","reference":null})")}};
  ASSERT_TRUE(save_order_bill(db, "O", earlier, kNow));
  ASSERT_EQ(apply_settlement(db, settlement("INV-2", true), kNow), true);
  // Only the new 10.250 is added. Counting the earlier amount again would give 51.250.
  EXPECT_EQ(bill().paid_amount, "30.750");
  // The payments held on the bill from before are gone once the settlement is applied.
  EXPECT_TRUE(bill().payments.empty());
  // A closed order keeps its status and first paid time, yet its invoiced total still grows.
  EXPECT_EQ(order().status, "closed");
  EXPECT_EQ(order().paid_at, "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(order().invoiced_total, dec("11.75"));
}

TEST_F(ApplySettlement, NotSettlingTheOrderKeepsItsStatusAndAMissingOrderWritesTheBillAlone) {
  save_order("open");
  ASSERT_EQ(apply_settlement(db, settlement("INV-3", false), kNow), true);
  EXPECT_EQ(order().status, "open");
  EXPECT_EQ(order().paid_at, std::nullopt);

  Settlement elsewhere = settlement("INV-4", true);
  elsewhere.pending.order_local_id = "GONE";
  ASSERT_EQ(apply_settlement(db, elsewhere, kNow), true);
  // The bill is written under the unknown order id, and no order row is created for it.
  EXPECT_TRUE(load_order_bill(db, "GONE").value());
  EXPECT_FALSE(load_order_row(db, "GONE").value());
}

}  // namespace
}  // namespace restaurant
