/*
 * Checks how a House Account bill is found by its key, judged and shown when it is cancelled. The
 * fixture tests store sales and cached open invoices in a till database, then send keys through
 * the lookup, which prefers the till's own sale over the cached row. A located bill then goes
 * either to the refund plan or to the cancelled view. The plain tests at the end call the helpers
 * with values built by hand, so they need no database.
 */
#include "restaurant-core/src/service/credit/credit_cancel.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "restaurant-core/src/service/credit/credit_guard.hpp"
#include "restaurant-core/tests/support/credit_till.hpp"

namespace restaurant {
namespace {

// A text that is not a decimal throws from value(), so a typo in a test figure stops that test
// instead of passing as zero.
pos::Decimal dec(std::string_view text) { return pos::Decimal::parse(text).value(); }

// The order of these 29 columns must match the values that sale() joins on behind them. A column
// added here needs its value at the same place there.
constexpr std::string_view kSaleColumns =
    "INSERT INTO sales_invoice (local_id, erp_name, offline_number, is_return, return_against_local_id, "
    "return_against_erp, pos_profile, company, customer_local_id, customer_name, posting_date, posting_time, "
    "currency, currency_precision, total_qty, total_minor, net_total_minor, total_taxes_minor, grand_total_minor, "
    "rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, change_amount_minor, tax_breakdown_json, "
    "cashier, sync_state, created_at, updated_at, on_account_minor) VALUES ";

// Builds the insert of one sale of 900 minor units, with nothing paid and the whole amount on
// account. An empty text is stored as NULL, which is how a sale without an ERP name or without an
// original is written.
std::string sale(std::string_view id, std::string_view erp, std::string_view number, int is_return,
                 std::string_view against_local, std::string_view against_erp, std::string_view profile,
                 std::string_view state) {
  const auto text = [](std::string_view v) { return v.empty() ? std::string("NULL") : "'" + std::string(v) + "'"; };
  return std::string(kSaleColumns) + "(" + text(id) + ", " + text(erp) + ", " + text(number) + ", " +
         std::to_string(is_return) + ", " + text(against_local) + ", " + text(against_erp) + ", " + text(profile) +
         ", 'Co', 'c-1', 'Rana', '2026-03-07', '08:40:00', 'SAR', 2, '1', 900, 900, 0, 900, 0, 900, 0, 0, '[]', "
         "'sami', " +
         text(state) + ", 'c', 'u', 900)";
}

// The sales differ in profile and sync state and the cached invoices in outlet, name and number,
// so a key can meet a local sale, a cached row, both or neither. Tests that need other rows add
// them on top.
class CreditCancelLookupTest : public ::testing::Test {
 protected:
  CreditCancelLookupTest() {
    till.add({"c-1", "CUST-1", "Rana"});
    till.disk.on_database([](pos::Connection& db) {
      db.execute(sale("ab12", "SINV-1", "T1-000042", 0, "", "", "Main Street POS", "synced"));
      db.execute(sale("cd34", "", "T1-000043", 0, "", "", "Harbour POS", "queued"));
      db.execute(sale("ef56", "", "T1-000044", 0, "", "", "Main Street POS", "queued"));
      // The refused return against ef56 is what later makes the key local:ef56 answer that the
      // cancel was refused at sync.
      db.execute(sale("ret1", "", "T1-R00001", 1, "ef56", "", "Main Street POS", "refused"));
      // The last row caches cd34 under Main Street POS although the stored sale belongs to Harbour
      // POS. The two disagree on purpose, to show which one decides the outlet.
      db.execute(
          "INSERT INTO customer_open_invoice (customer_key, key, name, offline_number, outlet, posting_date, "
          "grand_total_minor, outstanding_minor, fetched_at) VALUES "
          "('CUST-1', 'SINV-7', 'SINV-7', 'T2-000007', 'Main Street POS', '2026-03-01', 500, 500, 'f'), "
          "('CUST-1', 'SINV-8', 'SINV-8', NULL, 'Harbour POS', '2026-03-01', 500, 500, 'f'), "
          "('CUST-1', 'SINV-9', 'SINV-9', NULL, NULL, '2026-03-01', 500, 500, 'f'), "
          "('CUST-1', 'local:zz', NULL, 'T3-000001', NULL, '2026-03-01', 500, 500, 'f'), "
          "('CUST-1', 'local:yy', NULL, NULL, NULL, '2026-03-01', 500, 500, 'f'), "
          "('CUST-1', 'local:cd34', NULL, NULL, 'Main Street POS', '2026-03-01', 500, 500, 'f')");
    });
  }

  // Runs the lookup and then the judgement for the outlet Main Street POS. The rows start as an
  // error, so a callback that did not run shows up as "not run" and not as an empty find.
  Result<std::string> number_of(std::string_view key) {
    Result<CancelBillRows> rows = std::unexpected(RestaurantError(ErrorCode::internal, "not run"));
    till.disk.on_database([&](pos::Connection& db) { rows = find_cancel_bill_rows(db, key); });
    if (!rows) return std::unexpected(rows.error());
    return cancel_bill_number(*rows, "Main Street POS", key);
  }

  testing::CreditTill till;
};

TEST_F(CreditCancelLookupTest, TheKeyDecidesTheSaleTheOutletAndTheNumber) {
  const RestaurantError other(ErrorCode::not_this_outlet,
                              "This bill is not of this outlet: cancel it at its own outlet");
  const RestaurantError unknown(ErrorCode::not_found,
                                "This bill is not on the customer's list: open the House Account again");
  const RestaurantError refused(ErrorCode::already_cancelled,
                                "Cancel refused at sync: this bill was already cancelled on another till");
  struct Case {
    std::string key;
    Result<std::string> number;
  };
  // SINV-7 has the cached offline number T2-000007, yet its ERP name is the expected answer,
  // because the name goes before the offline number here. The key itself is used only when both
  // are NULL, as for local:yy.
  const std::vector<Case> cases{
      {"local:ab12", "T1-000042"},
      {"SINV-1", "T1-000042"},  // the local sale by its ERP name
      {"SINV-7", "SINV-7"},     // only cached: by its name
      {"SINV-8", std::unexpected(other)},
      {"SINV-9", std::unexpected(other)},      // no outlet but a name
      {"local:zz", "T3-000001"},               // neither: by its offline number
      {"local:yy", "local:yy"},                // ... else by the key
      {"local:cd34", std::unexpected(other)},  // the local row of another profile decides
      {"LOCAL:ab12", std::unexpected(unknown)},
      {"local", std::unexpected(unknown)},
      {"local:ef56", std::unexpected(refused)},
  };
  for (const Case& c : cases) EXPECT_EQ(number_of(c.key), c.number) << c.key;
}

TEST_F(CreditCancelLookupTest, TheNumberFindsTheStoredSaleWhateverItsLetterCase) {
  // " t1-000042 " has spaces and a small t, and still finds ab12 by its offline number; "sinv-1"
  // finds the same sale by its ERP name.
  Result<std::optional<StoredSale>> found = std::nullopt;
  till.disk.on_database([&](pos::Connection& db) { found = find_return_invoice_local_id(db, " t1-000042 "); });
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::optional<StoredSale>{{"ab12", "SINV-1"}}));
  till.disk.on_database([&](pos::Connection& db) { found = find_return_invoice_local_id(db, "sinv-1"); });
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::optional<StoredSale>{{"ab12", "SINV-1"}}));
  // The number belongs to ret1, which is stored with is_return 1. The answer is a successful
  // lookup with no sale in it, not an error.
  till.disk.on_database([&](pos::Connection& db) { found = find_return_invoice_local_id(db, "T1-R00001"); });
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::nullopt);  // a return is never the bill

  Result<pos::OriginalInvoice> bill = std::unexpected(RestaurantError(ErrorCode::internal, "not run"));
  till.disk.on_database([&](pos::Connection& db) { bill = cancel_bill_from_local(db, "ab12", std::nullopt); });
  ASSERT_TRUE(bill) << bill.error().message;
  EXPECT_EQ(bill->offline_number, "T1-000042");
  EXPECT_EQ(bill->on_account_minor, 900);
  EXPECT_TRUE(bill_already_returned(bill->lines));  // a bill without lines has nothing left to return
}

TEST_F(CreditCancelLookupTest, TheLookupEndsAtTheFirstRefusalAndWaitsForTheServerForAnotherTillsBill) {
  // After these changes ef56 has a refused return and nothing on account, ij90 only has nothing on
  // account, and gh78 has 900 on account but no lines. Each key below therefore stops at a
  // different check.
  till.disk.on_database([](pos::Connection& db) {
    db.execute(sale("gh78", "", "T1-000045", 0, "", "", "Main Street POS", "queued"));
    db.execute("UPDATE sales_invoice SET on_account_minor = 0 WHERE local_id = 'ef56'");
    db.execute(sale("ij90", "", "T1-000046", 0, "", "", "Main Street POS", "queued"));
    db.execute("UPDATE sales_invoice SET on_account_minor = 0 WHERE local_id = 'ij90'");
  });
  // A bill that is found is turned into an internal error "found", so an unexpected success fails
  // the comparison instead of reading an error that is not there.
  const auto refused = [&](std::string_view key) {
    auto located = locate_cancel_bill(till.service(), credit_profile(till.service()).value(), key);
    return located ? RestaurantError(ErrorCode::internal, "found") : located.error();
  };
  EXPECT_EQ(refused(std::string(141, 'x')), RestaurantError(ErrorCode::validation, "The bill is missing"));
  EXPECT_EQ(refused("local:cd34").code, ErrorCode::not_this_outlet);
  EXPECT_EQ(refused("local:ef56").code, ErrorCode::already_cancelled);  // refused at sync comes first
  EXPECT_EQ(refused("local:ij90"),
            RestaurantError(ErrorCode::not_house_account,
                            "This bill has nothing on House Account: only a House Account bill is cancelled here"));
  // The 900 on account passes the House Account check. The sale has no lines, so nothing is left
  // to return and it counts as cancelled.
  EXPECT_EQ(refused("local:gh78"), RestaurantError(ErrorCode::already_cancelled, "This bill is already cancelled"));

  // SINV-7 has a cached row but no sale on this till, so the lookup succeeds with the trimmed key
  // and without a bill. The cancelled view takes the cached offline number, where
  // cancel_bill_number answers the name for the same key.
  const auto offline = locate_cancel_bill(till.service(), credit_profile(till.service()).value(), " SINV-7 ");
  ASSERT_TRUE(offline) << offline.error().message;
  EXPECT_EQ(offline->bill_key, "SINV-7");
  EXPECT_FALSE(offline->bill);
  EXPECT_EQ(cancelled_credit_bill(*offline, dec("5")).number, "T2-000007");
}

TEST_F(CreditCancelLookupTest, ThePlanRefusesWhatTheReturnWouldRefuse) {
  // Put together by hand because locate_cancel_bill would already refuse ab12, which has no lines,
  // before a plan could be asked for.
  LocatedBill located;
  located.bill_key = "local:ab12";
  till.disk.on_database([&](pos::Connection& db) {
    located.profile = pos::Bootstrap::load_required(db).value();
    located.bill = cancel_bill_from_local(db, "ab12", std::nullopt).value();
  });
  const auto plan = [&](std::optional<std::string> mode) {
    auto planned = plan_cancel_refund(till.service(), located, mode, std::nullopt);
    return planned ? RestaurantError(ErrorCode::internal, "planned") : planned.error();
  };
  EXPECT_EQ(plan("Cash"), RestaurantError(ErrorCode::validation, "Select at least one line to return"));
  // The bill still has no lines, so this answer also shows that the id is checked before the
  // lines.
  located.bill->local_id = "ab 12";
  EXPECT_EQ(plan("Cash"), RestaurantError(ErrorCode::validation, "Invalid invoice id"));
  // The invalid id is still in place, yet the missing mode is reported: the refund mode is settled
  // first. A blank mode counts as none, and with no payment methods and no paid modes there is
  // nothing to fall back on.
  located.profile.payment_methods.clear();
  located.bill->paid_modes.clear();
  EXPECT_EQ(plan("  "), RestaurantError(ErrorCode::validation, "This outlet has no mode to refund in"));
}

TEST(CreditCancelKeyTest, TrimmedAndAtMost140Characters) {
  EXPECT_EQ(cancel_bill_key("  local:ab12 \n"), "local:ab12");
  EXPECT_EQ(cancel_bill_key(std::string(140, 'x')), std::string(140, 'x'));
  const RestaurantError missing(ErrorCode::validation, "The bill is missing");
  EXPECT_EQ(cancel_bill_key(std::string(141, 'x')), std::unexpected(missing));
  EXPECT_EQ(cancel_bill_key("   "), std::unexpected(missing));
  // Only the exact small-letter prefix marks a local id. "LOCAL:x" is kept whole as an ERP name,
  // which is why LOCAL:ab12 is not found in the lookup test.
  EXPECT_EQ(split_cancel_bill_key("local:").local_id, "");
  EXPECT_EQ(split_cancel_bill_key("LOCAL:x").erp_name, "LOCAL:x");
}

TEST(CreditCancelLinesTest, AnyReturnedLineOrNothingLeftMeansCancelled) {
  const auto line = [](std::string_view qty, std::string_view returned) {
    pos::OriginalLine l;
    l.qty = dec(qty);
    l.returned = dec(returned);
    return l;
  };
  // A line with nothing on it does not matter while another is open. In the next case 1 of 3
  // returned is enough to call the whole bill cancelled, even though the first line is untouched.
  EXPECT_FALSE(bill_already_returned(std::vector{line("2", "0"), line("0", "0")}));
  EXPECT_TRUE(bill_already_returned(std::vector{line("2", "0"), line("3", "1")}));
  EXPECT_TRUE(bill_already_returned(std::vector{line("0", "0")}));
  EXPECT_TRUE(bill_already_returned(std::vector<pos::OriginalLine>{}));
}

TEST(CreditCancelPlanTest, TheRefundModeTheLinesAndTheFigures) {
  pos::OriginalInvoice bill;
  bill.total = "150.00";
  bill.on_account_minor = 10000;
  bill.already_credited_minor = 3000;
  // Card took nothing at the sale, so it is passed over for Bank Transfer, which took 50. That
  // mode is chosen although it is not among the outlet's methods below.
  bill.paid_modes = {{"Card", "0.00"}, {"Bank Transfer", "50.00"}};
  pos::OriginalLine sold;
  sold.line_no = 1;
  sold.qty = dec("2.5");
  pos::OriginalLine none;
  none.line_no = 2;
  bill.lines = {none, sold};
  const std::vector<pos::BootstrapPayment> methods{{.mode_of_payment = "Card", .type = "Bank"},
                                                   {.mode_of_payment = "Till Cash", .type = "Cash"}};
  EXPECT_EQ(default_refund_mode(bill, methods), "Bank Transfer");
  // 10000 on account less 3000 already credited leaves 7000 minor units, which is 70 at two
  // decimals. The 50 paid fits both the total of 150 less 100 on account and the Bank Transfer
  // row.
  EXPECT_EQ(cancel_figures(bill, 2), (CancelFigures{.open_on_account = dec("70"), .paid_at_sale = dec("50")}));
  // The line that was given no quantity is left out, and the other keeps its own line number 1
  // although it stands second in the bill.
  const auto lines = cancel_return_lines(bill);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].line_no, 1);
  EXPECT_EQ(lines[0].qty, "2.5");

  // With no payment above zero the method of type Cash is taken, even though Card comes first.
  // Without a Cash method the first one serves, and without methods there is no default.
  bill.paid_modes = {{"Card", "0.00"}};
  EXPECT_EQ(default_refund_mode(bill, methods), "Till Cash");  // all on account
  EXPECT_EQ(default_refund_mode(bill, std::span(methods).first(1)), "Card");
  EXPECT_EQ(default_refund_mode(bill, {}), std::nullopt);
  EXPECT_EQ(cancel_refund_mode("  Mada ", "Till Cash"), "Mada");
  EXPECT_EQ(cancel_refund_mode("   ", "Till Cash"), "Till Cash");
  EXPECT_EQ(cancel_refund_mode(std::nullopt, std::nullopt),
            std::unexpected(RestaurantError(ErrorCode::validation, "This outlet has no mode to refund in")));

  // 10000 less 12000 would be minus 20, and 80 less 100 likewise, so both figures stop at zero.
  bill.already_credited_minor = 12000;  // more put back than was on account
  bill.total = "80.00";
  EXPECT_EQ(cancel_figures(bill, 2), (CancelFigures{.open_on_account = dec("0"), .paid_at_sale = dec("0")}));
}

TEST(CreditCancelBillTest, ShownCancelledWithTheFirstNumberThereIs) {
  LocatedBill located;
  located.profile.profile.currency_precision = 3;
  located.bill_key = "SINV-1";
  located.open_row = CancelOpenRow{.name = "SINV-1", .posting_date = "2024-03-01"};
  // Without a bill the amount on account is shown as zero, and the total is padded to the
  // profile's three decimals: 20.5 becomes 20.500.
  CreditBill shown = cancelled_credit_bill(located, dec("20.5"));
  EXPECT_EQ(shown, (CreditBill{.key = "SINV-1",
                               .number = "SINV-1",
                               .posting_date = "2024-03-01",
                               .total = "20.500",
                               .on_account = "0.000",
                               .cancelled = true}));

  pos::OriginalInvoice bill;
  bill.local_id = "ab12";
  bill.erp_name = "SINV-1";
  bill.offline_number = "T1-000042";
  bill.posting_date = "2024-03-07";
  bill.on_account_minor = 80000;
  located.bill = bill;
  shown = cancelled_credit_bill(located, dec("100"));
  EXPECT_EQ(credit_bill_json(shown), pos::parse_json(R"({"key":"SINV-1","localId":"ab12","name":"SINV-1",
      "number":"T1-000042","postingDate":"2024-03-07","total":"100.000","onAccount":"80.000","outstanding":null,
      "cancellable":false,"cancelled":true})")
                                         .value());
  // The steps add one source at a time to show the order: the number of the local row goes before
  // that of the open row, then comes the bill's, and the name serves only when these are missing.
  located.open_row->offline_number = "T2-000007";
  EXPECT_EQ(cancelled_credit_bill(located, dec("1")).number, "T2-000007");
  located.local_row = CancelSaleRow{.offline_number = "T1-000041", .pos_profile = "Main Street POS"};
  EXPECT_EQ(cancelled_credit_bill(located, dec("1")).number, "T1-000041");
}

TEST(CreditCancelCashTest, OnlyCashSettledAtTillsCoversARefund) {
  const std::vector<pos::InvoiceSettlement> settlements{
      {.mode_type = "Cash", .from_till = true, .allocated = dec("20")},
      {.mode_type = "Cash", .from_till = false, .allocated = dec("5")},
      {.mode_type = "Bank", .from_till = true, .allocated = dec("7")},
      {.mode_type = "cash", .from_till = true, .allocated = dec("3")},
      {.mode_type = std::nullopt, .from_till = true, .allocated = dec("4")},
  };
  // Only the first row counts. The others were not settled at a till, are not Cash, spell it
  // "cash" in small letters or have no mode type, so the sum is 20 and not 23 or more.
  const auto settled = cash_settled_at_tills(settlements);
  ASSERT_TRUE(settled);
  EXPECT_EQ(*settled, dec("20"));
  EXPECT_EQ(cash_settled_at_tills({}), pos::Decimal());
  // 30 and the 20 settled cover a refund of exactly 50, while one of 50.01 is too much.
  EXPECT_TRUE(cash_refund_allowed(dec("50"), dec("30"), *settled));
  EXPECT_FALSE(cash_refund_allowed(dec("50.01"), dec("30"), *settled));
}

}  // namespace
}  // namespace restaurant
