/*
 * Records customer payments on the House Account and lists the receipts of a shift. The fixture
 * caches a profile, adds a synced customer and opens a shift; the payment tests then call
 * receive_credit_payment and count the rows it left in the receipt, outbox and audit tables. The
 * listing test writes its receipts straight into the table, which gives it full control over their
 * order and times.
 */
#include "restaurant-core/src/service/credit/credit_receipts.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/sales/open_invoice.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "restaurant-core/tests/support/credit_till.hpp"

namespace restaurant {
namespace {

// The outlet at `precision` with cash and card, the House Account on and
// chosen bills settled by the back office.
std::string payment_profile(int precision) {
  // Doubled braces are literal braces to fmt; the single pair takes the currency precision.
  return fmt::format(
      R"({{"device":{{"device_id":"DEV-0007"}},"profile":{{"name":"Main Street POS","company":"Tovira Foods",)"
      R"("currency":"SAR","currency_precision":{},"customer":"Walk-in"}},"company":{{"name":"Tovira Foods"}},)"
      R"("payment_methods":[{{"mode_of_payment":"Cash","type":"Cash"}},{{"mode_of_payment":"Card","type":"Bank"}}],)"
      R"("features":{{"restaurant_credit":true,"credit_settle_invoices":true}},"credit":{{"enabled":true}}}})",
      precision);
}

class CreditReceiptsTest : public ::testing::Test {
 protected:
  // A fatal gtest assertion cannot be used in a constructor, so a setup step that fails throws
  // instead.
  CreditReceiptsTest() {
    till.disk.on_database([](pos::Connection& db) { testing::cache_outlet_profile(db, payment_profile(2)); });
    till.add({"c-1", "CUST-1", "Rana", std::nullopt, true});
    if (!pos::open_shift(till.app(), "0")) throw std::runtime_error("shift not opened");
  }

  // The customer's open bills as the last fetch left them.
  void cache_bills(const std::vector<std::pair<std::string, std::int64_t>>& bills) {
    // The head's total is summed from the rows as they are built, so the cached head and its bills
    // agree.
    pos::OpenBillRows answer;
    answer.head.fetched_at = "2026-03-07T08:00:00.000Z";
    for (const auto& [name, outstanding] : bills) {
      pos::StoredOpenInvoice row;
      row.key = name;
      row.name = name;
      row.posting_date = "2026-03-01";
      row.grand_total_minor = outstanding;
      row.outstanding_minor = outstanding;
      answer.rows.push_back(std::move(row));
      answer.head.outstanding_minor += outstanding;
    }
    till.disk.on_database([&](pos::Connection& db) {
      if (!pos::replace_open_invoice_cache(db, {"c-1", "CUST-1"}, answer)) throw std::runtime_error("not cached");
    });
  }

  std::int64_t count(std::string_view sql) { return till.scalar<std::int64_t>(sql); }

  testing::CreditTill till;
};

TEST_F(CreditReceiptsTest, OneRequestIdRecordsOnePaymentAndWakesTheSync) {
  ReceiptInput input;
  input.customer_key = "CUST-1";
  input.mode_of_payment = "Cash";
  input.amount = "25";
  // The reference is what ties the second call to the first one.
  input.client_ref = "tap-1";
  const auto first = receive_credit_payment(till.service(), input);
  ASSERT_TRUE(first) << first.error().message;
  // The repeat returns the receipt already recorded, and the counts below show that it adds no
  // second receipt, outbox entry or audit event.
  EXPECT_EQ(receive_credit_payment(till.service(), input), first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_receipt"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Customer Payment'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'payment_received'"), 1);
  // This is a lower bound because the test needs the sync to be woken, not a particular number of
  // wakeups.
  EXPECT_GE(till.disk.stand_ins.events->sync_wakeups, 1);
}

TEST_F(CreditReceiptsTest, MoneyLeftOverChosenBillsIsKeptAsAdvanceOnlyOnceConfirmed) {
  // The amounts are minor units at precision 2: 10.00 + 24.99 = 34.99, so a payment of 35.00
  // leaves 0.01 over.
  cache_bills({{"SINV-1", 1000}, {"SINV-2", 2499}});
  ReceiptInput input;
  input.customer_key = "CUST-1";
  input.mode_of_payment = "Card";
  input.amount = "35.00";
  input.reference = "SLIP-1";
  // SINV-2 is chosen twice but counts once. Counted twice, the bills would come to 59.98 and
  // nothing would be left over.
  input.invoices = {"SINV-2", "SINV-1", "SINV-2"};
  EXPECT_EQ(receive_credit_payment(till.service(), input).error(),
            RestaurantError(ErrorCode::advance_unconfirmed,
                            "0.01 is more than the selected bills. Keep it as advance on the account?"));
  // The refusal writes nothing, so the same input can be sent again once the advance is confirmed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_receipt"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);

  input.advance_confirmed = true;
  const auto recorded = receive_credit_payment(till.service(), input);
  ASSERT_TRUE(recorded) << recorded.error().message;
  ASSERT_TRUE(recorded->planned);
  EXPECT_EQ(recorded->planned->advance_minor, 1);
  // Duplicates are dropped at their second appearance and the order of choice is kept, not the
  // order of the cached bills.
  EXPECT_EQ(recorded->invoices, (std::vector<std::string>{"SINV-2", "SINV-1"}));
}

TEST_F(CreditReceiptsTest, TheListHoldsTheNewestTwoHundredOfAShift) {
  till.disk.on_database([](pos::Connection& db) {
    // Makes r-001 to r-250, five receipts to a minute because i / 5 is a whole-number division.
    // The zero padding makes the ids sort as text in number order.
    db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
        "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
        "amount_minor, currency_precision, created_at, sync_state, updated_at, cash) "
        "SELECT printf('r-%03d', i), 'shift-1', 'CUST-1', 'Rana', 'Cash', i, 2, "
        "printf('2026-03-07T08:%02d:00.000Z', i / 5), 'queued', 'u', 1 FROM n");
    // Moving the newest receipt to another shift leaves 249 in shift-1. The newest 200 of those
    // run from r-249 down to r-050.
    db.execute("UPDATE account_receipt SET shift_local_id = 'shift-2' WHERE local_id = 'r-250'");
  });
  // Spaces around the shift id are trimmed before it is checked.
  const auto listed = credit_receipts(till.service(), std::string(" shift-1 "));
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 200u);
  // r-245 .. r-249 share their minute: the row made last comes first.
  EXPECT_EQ(listed->front().local_id, "r-249");
  EXPECT_EQ(listed->back().local_id, "r-050");
  // Without a shift id the list is not held to shift-1, so the moved receipt leads it.
  EXPECT_EQ(credit_receipts(till.service(), std::nullopt)->front().local_id, "r-250");

  const std::string json = pos::write_json(pos::credit_receipt_json(listed->front()));
  // Single values that are unset are written as null, whereas the bill list, plan and allocation
  // are left out altogether.
  EXPECT_THAT(json, ::testing::HasSubstr(R"("previousBalance":null,"balance":null,"advance":null,)"
                                         R"("reference":null,"note":null,)"));
  EXPECT_THAT(json, ::testing::HasSubstr(R"("syncError":null,)"));
  for (const char* absent : {R"("invoices")", R"("planned")", R"("allocation")"}) {
    EXPECT_THAT(json, ::testing::Not(::testing::HasSubstr(absent))) << json;
  }

  // An underscore, a length of 65 and a blank id are each refused as malformed, instead of giving
  // an empty list.
  for (const std::string& bad : {std::string("a_b"), std::string(65, 'a'), std::string("  ")}) {
    EXPECT_EQ(credit_receipts(till.service(), bad).error(), RestaurantError(ErrorCode::validation, "Invalid shift id"))
        << bad;
  }
}

}  // namespace
}  // namespace restaurant
