/*
 * Runs sales end to end through `record_sale` on a till database of their own, then reads the
 * stored rows back with SQL to check heads, items, taxes, payments, outbox events and audit
 * entries. The usual path is `tea_sale` for a plain request, a few changes to it, `sell` to record
 * it, and `scalar` or `count` to look at the result. The profile reaches the sale through the
 * database, so a test changes settings by caching the profile again. The fixture opens no shift; a
 * test that sells normally opens one first. Numbering, loyalty checks and invoice extensions are
 * also called directly, without a sale around them.
 */
#include "pos-core/src/service/sale_record.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/sale_till.hpp"
#include "pos-core/tests/support/table_dump.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::dec;
using testing::pay;
using testing::sqlite3_dump;
using Text = std::optional<std::string>;

// 10:00 UTC is 13:00 at the outlet.
const Instant kNow = sys_days{2026y / 12 / 27} + 10h;

// Sets just the item and the quantity, as text; the remaining fields keep their defaults, so the
// line asks for no unit of its own.
CartLineInput tea(std::string_view qty) {
  CartLineInput line;
  line.item_code = "TEA";
  line.qty = std::string(qty);
  return line;
}

// Tea from the café catalogue at 12.50 with VAT 16% on top, two decimals, the
// amount due rounded to 0.05 (tests/support/sale_till.hpp has the till, its
// customers and modes). The till T1 has an open shift of amal's.
class SaleRecordTest : public ::testing::Test {
 protected:
  using ProfileOptions = testing::SaleProfile;

  // The members below are initialised before this body runs, so the database is already open here.
  // No shift is opened, because several tests are about having none.
  SaleRecordTest() {
    testing::seed_sale_till(db_);
    cache_profile({});
  }

  // Can be called again in the middle of a test: the next sale then follows the new settings, as
  // with `.walk_in = std::nullopt` or `.house_account = false`.
  void cache_profile(const ProfileOptions& options) { bootstrap_ = testing::cache_sale_profile(db_, options, kNow); }

  // Opens the shift under the profile cached last, for whatever cashier is named; the name need
  // not belong to a known user, which the shift test relies on for "rana".
  void open_shift_for(std::string_view cashier) {
    shift_ = testing::open_sale_shift(db_, bootstrap_, cashier, dec("50"), kNow);
  }

  // Two teas, 29.00 due, paid with cash.
  SaleRequest tea_sale(std::vector<PaymentInput> payments = {pay("Cash", "30")}) {
    // Two teas at 12.50 make 25.00, VAT of 16% adds 4.00, and the 29.00 is already a multiple of
    // 0.05. With 30 in cash the change is 1.00.
    SaleRequest request;
    request.input.cart.lines = {tea("2")};
    request.input.payments = std::move(payments);
    request.acting_user = "amal";
    return request;
  }

  // The clock is not advanced in these tests, so sales within one test share the same time and
  // have to be told apart by id, not by when they were made.
  Result<RecordedSale> sell(const SaleRequest& request) { return record_sale(db_, clock_, request); }

  // Gives the first column of a query's row. The result is dereferenced without a check, so the
  // query must yield a row; assert that the sale succeeded before reading what it stored.
  template <class T>
  T scalar(std::string_view sql) {
    return std::get<0>(*db_.query_row<T>(sql));
  }
  // A table name cannot be a bound parameter in SQLite, so it is formatted into the statement.
  // Pass fixed names, not input.
  std::int64_t count(std::string_view table) {
    return scalar<std::int64_t>(fmt::format("SELECT COUNT(*) FROM {}", table));
  }

  // Must stay ahead of `db_`: members are initialised in this order, and `db_` needs the
  // directory's path. Destruction runs the other way round, so the connection closes before the
  // directory goes.
  testing::TempDir dir_;
  Connection db_ = testing::open_core_database(dir_ / "till.db", kNow);
  testing::FakeClock clock_{kNow, std::nullopt};
  Bootstrap bootstrap_;
  ShiftRow shift_;
};

TEST_F(SaleRecordTest, RecordsTheSaleWithItsRowsEventAuditAndView) {
  open_shift_for("amal");
  SaleRequest request = tea_sale();
  // The blanks around the text are there to be trimmed; the stored head below holds `table 4`.
  request.input.remarks = "  table 4 ";
  const auto sale = sell(request);
  ASSERT_TRUE(sale) << sale.error().message;

  const InvoiceView& view = sale->invoice;
  EXPECT_EQ(view.summary.offline_number, "T1-000001");
  EXPECT_EQ(view.summary.posting_time, "13:00:00");
  EXPECT_EQ(view.totals.rounded_total, "29.00");
  EXPECT_EQ(view.change_amount, "1.00");
  EXPECT_TRUE(sale->approvals_used.empty());

  // Joining the columns with `||` checks them in one comparison and also proves that none is NULL,
  // since one NULL would make the whole string NULL. Amounts are in minor units, so 2900 is 29.00.
  // The paid amount is net of change: 3000 tendered less 100 given back. The last term is 1 when
  // the invoice points at the open shift.
  EXPECT_EQ(scalar<std::string>(
                "SELECT offline_number || '|' || customer || '|' || customer_name || '|' || posting_date || ' ' || "
                "posting_time || '|' || cashier || '|' || remarks || '|' || rounded_total_minor || '|' || "
                "paid_amount_minor || '|' || change_amount_minor || '|' || on_account_minor || '|' || sync_state || "
                "'|' || (shift_local_id = (SELECT local_id FROM shift)) FROM sales_invoice"),
            "T1-000001|Walk-in|Walk-in|2026-12-27 13:00:00|amal|table 4|2900|2900|100|0|queued|1");
  // The line amount is without tax: 2500 for the tea and 400 of VAT beside it, which together make
  // the 2900 of the head.
  EXPECT_EQ(scalar<std::string>("SELECT line_no || ' ' || item_code || ' ' || qty || ' ' || amount_minor || ' ' || "
                                "tax_amount_minor || ' ' || warehouse FROM sales_invoice_item"),
            "1 TEA 2 2500 400 Stores - TF");
  EXPECT_EQ(scalar<std::string>("SELECT idx || ' ' || account_head || ' ' || tax_amount_minor FROM sales_invoice_tax"),
            "1 VAT - TF 400");
  // The payment row keeps both figures: 2900 that went towards the bill and the 3000 the customer
  // handed over.
  EXPECT_EQ(scalar<std::string>("SELECT mode_of_payment || ' ' || payment_type || ' ' || amount_minor || ' ' || "
                                "tendered_minor FROM sales_invoice_payment"),
            "Cash Cash 2900 3000");

  // The event id is not known beforehand, so it is read here and then expected inside the audit
  // entry. The dependency is read as an optional because it is NULL for a walk-in sale.
  const auto [event_id, label, type, operation, local_id, depends_on] =
      *db_.query_row<std::string, std::string, std::string, std::string, std::string, Text>(
          "SELECT event_id, label, aggregate_type, operation, aggregate_local_id, depends_on_event_id "
          "FROM sync_outbox");
  EXPECT_EQ(label, "T1-000001 · Sale · JOD 29.00");
  EXPECT_EQ(type, "Sales Invoice");
  EXPECT_EQ(operation, "submit");
  EXPECT_EQ(local_id, view.summary.local_id);
  EXPECT_EQ(depends_on, std::nullopt);

  // The filter keeps other kinds of audit event, such as `shift_opened`, out of the result. The
  // detail is compared as text, so key order and the two-decimal amounts count too. Doubled braces
  // are how fmt writes a literal brace.
  EXPECT_EQ(scalar<std::string>("SELECT event_type || '|' || entity_type || '|' || actor || '|' || detail_json "
                                "FROM audit_event WHERE event_type LIKE 'sale%'"),
            fmt::format("sale_submitted|Sales Invoice|amal|{{\"bill_discount\":\"0.00\",\"event_id\":\"{}\","
                        "\"loyalty_points\":null,\"offline_number\":\"T1-000001\",\"promotion_discount\":\"0.00\","
                        "\"tax_template\":null,\"total\":\"29.00\"}}",
                        event_id));
  // The counter holds the last number given out, not the next one.
  EXPECT_EQ(scalar<std::int64_t>("SELECT value FROM local_counter WHERE name = 'invoice_seq'"), 1);
}

TEST_F(SaleRecordTest, TenPaymentRowsAreTakenElevenRefusedBeforeAnythingElse) {
  open_shift_for("amal");
  std::vector<PaymentInput> ten = {pay("Card", "1"), pay("Cash", "30")};
  // Together with the card and the cash these eight rows make ten. They bring 1 + 30 + 8 = 39
  // against 29.00 due; the 9 not in cash leave 20 for the cash to cover, so 10.00 goes back as
  // change.
  for (int n = 1; n <= 8; ++n) ten.push_back(pay(fmt::format("Wallet {}", n), "1"));
  const auto sale = sell(tea_sale(ten));
  ASSERT_TRUE(sale) << sale.error().message;
  EXPECT_EQ(count("sales_invoice_payment"), 10);
  EXPECT_EQ(scalar<std::int64_t>("SELECT change_amount_minor FROM sales_invoice"), 1000);

  // With no shift open either, the row count is what is refused.
  db_.execute("UPDATE shift SET status = 'closed'");
  std::vector<PaymentInput> eleven = ten;
  // A row of zero adds nothing to the payment but still counts towards the limit.
  eleven.push_back(pay("Cash", "0"));
  const auto refused = sell(tea_sale(eleven));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::validation("Too many payment rows"));
  // The one invoice is the sale with ten rows; the refused one left nothing behind.
  EXPECT_EQ(count("sales_invoice"), 1);
}

TEST_F(SaleRecordTest, TheCustomerOfTheSale) {
  open_shift_for("amal");
  // A local-only customer's sale waits for the customer's own event.
  const std::string customer_event = insert_outbox_event(db_,
                                                         {.label = "Nour",
                                                          .depends_on_event_id = std::nullopt,
                                                          .aggregate_type = "Customer",
                                                          .operation = "submit",
                                                          .aggregate_local_id = "cust-2",
                                                          .payload = JsonValue::object()},
                                                         kNow)
                                         .value();
  // This row gives the profile's walk-in customer a display name and a tax id, which the sale then
  // copies. Without it, as in the first test, the name stored is plain `Walk-in`.
  db_.execute(
      "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, tax_id, sync_state, created_at, "
      "updated_at) VALUES ('walk', 'Walk-in', 'Walk-in Customer', 'walk-in customer', 'TX-W', 'synced', 'x', 'x')");
  struct Case {
    Text customer;
    std::string stored;  // customer|customer_local_id|customer_name|customer_tax_id
    Text depends_on;
  };
  // No customer and a blank one both fall back to the walk-in customer, and blanks around an id
  // are trimmed. The walk-in sale stores no local id although a matching row exists. `cust-2` has
  // no server name yet, so the sale stores its local id alone and depends on the customer's event.
  const std::vector<Case> cases = {
      {std::nullopt, "Walk-in|-|Walk-in Customer|TX-W", std::nullopt},
      {"   ", "Walk-in|-|Walk-in Customer|TX-W", std::nullopt},
      {" cust-1 ", "ACME|cust-1|Acme|TX-1", std::nullopt},
      {"cust-2", "-|cust-2|Nour|-", customer_event},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.customer.value_or("(none)"));
    SaleRequest request = tea_sale();
    request.input.customer = c.customer;
    const auto sale = sell(request);
    ASSERT_TRUE(sale) << sale.error().message;
    // The sales of earlier cases stay in the database, so the invoice is picked by the id the sale
    // returned. The join finds the outbox event made for that same invoice.
    const auto [stored, depends_on] = *db_.query_row<std::string, Text>(
        "SELECT ifnull(i.customer, '-') || '|' || ifnull(i.customer_local_id, '-') || '|' || i.customer_name || '|' "
        "|| ifnull(i.customer_tax_id, '-'), o.depends_on_event_id FROM sales_invoice i JOIN sync_outbox o ON "
        "o.aggregate_local_id = i.local_id WHERE i.local_id = ?1",
        sale->invoice.summary.local_id);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(depends_on, c.depends_on);
  }

  // A customer that could buy a moment ago is refused once disabled, with a different error kind
  // from an id that has no row.
  db_.execute("UPDATE customer SET disabled = 1 WHERE local_id = 'cust-1'");
  SaleRequest disabled = tea_sale();
  disabled.input.customer = "cust-1";
  EXPECT_EQ(sell(disabled).error(), CoreError::validation("Customer is disabled"));
  disabled.input.customer = "cust-9";
  EXPECT_EQ(sell(disabled).error(), CoreError::not_found("Customer not found"));

  // With no walk-in customer in the profile, a sale that names nobody has nothing to fall back on.
  cache_profile({.walk_in = std::nullopt});
  EXPECT_EQ(sell(tea_sale()).error(), CoreError::validation("POS Profile has no default customer; select a customer"));
}

TEST_F(SaleRecordTest, TheShiftTheSaleGoesOn) {
  struct Case {
    std::string name;
    Text shift_cashier;  // none: no shift open
    // None and empty differ: with none the till's own user stands in, while an empty name counts
    // as nobody signed in.
    Text acting_user;
    ShiftRule rule;
    Text error;
    std::string sold_on;  // the shift's cashier and whether it opened itself
  };
  // The refusals name the shift's cashier by full name where there is one, as for amal, and
  // otherwise by the login itself. `any_shift` accepts another cashier's shift but does not open
  // one; `open_shift_if_none` opens one for the acting user and leaves a shift that is already
  // open as it is.
  const std::vector<Case> cases = {
      {"own shift", "amal", "amal", ShiftRule::own_shift, std::nullopt, "amal 0"},
      {"another's shift", "amal", "omar", ShiftRule::own_shift,
       "Shift SH-T1-000001 is open for Amal Haddad — close it or switch back", ""},
      {"a cashier without a full name", "omar", "amal", ShiftRule::own_shift,
       "Shift SH-T1-000001 is open for omar — close it or switch back", ""},
      {"an unknown cashier", "rana", "amal", ShiftRule::own_shift,
       "Shift SH-T1-000001 is open for rana — close it or switch back", ""},
      {"no shift", std::nullopt, "amal", ShiftRule::own_shift, "Open a shift before selling", ""},
      {"any shift", "amal", "omar", ShiftRule::any_shift, std::nullopt, "amal 0"},
      {"any shift, none open", std::nullopt, "omar", ShiftRule::any_shift, "Open a shift before selling", ""},
      {"one opened for the sale", std::nullopt, "omar", ShiftRule::open_shift_if_none, std::nullopt, "omar 1"},
      {"the open one kept", "amal", "omar", ShiftRule::open_shift_if_none, std::nullopt, "amal 0"},
      {"the till's own user", std::nullopt, std::nullopt, ShiftRule::open_shift_if_none, std::nullopt,
       "till@erp.test 1"},
      {"nobody to open it for", std::nullopt, "", ShiftRule::open_shift_if_none, "This till has no signed-in user", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the audit events makes the later count of automatically opened shifts cover this
    // case alone. Removing the `shift_seq` counter as well restarts the numbering, so the messages
    // can expect `SH-T1-000001` in each case.
    db_.execute("DELETE FROM audit_event");
    db_.execute("DELETE FROM shift");
    db_.execute("DELETE FROM local_counter WHERE name = 'shift_seq'");
    if (c.shift_cashier) open_shift_for(*c.shift_cashier);
    SaleRequest request = tea_sale();
    request.acting_user = c.acting_user;
    request.shift_rule = c.rule;
    const auto sale = sell(request);
    if (c.error) {
      ASSERT_FALSE(sale);
      EXPECT_EQ(sale.error(), CoreError::validation(*c.error));
      // A refusal must not open a shift either, so the number of shifts is what the case set up.
      EXPECT_EQ(count("shift"), c.shift_cashier ? 1 : 0);
      continue;
    }
    ASSERT_TRUE(sale) << sale.error().message;
    // Reads the shift through the invoice, not directly, so it also proves which shift the sale
    // was put on. The second figure is 1 when that shift was opened by the sale itself.
    EXPECT_EQ(scalar<std::string>("SELECT s.cashier || ' ' || (SELECT COUNT(*) FROM audit_event WHERE event_type = "
                                  "'shift_opened' AND detail_json LIKE '%\"auto\":true%') FROM sales_invoice i JOIN "
                                  "shift s ON s.local_id = i.shift_local_id"),
              c.sold_on);
    // The rows of an invoice go before its head, and the head goes before the next case deletes
    // the shift, so no row is left pointing at a missing one. It also leaves a single invoice for
    // the query above to find.
    db_.execute("DELETE FROM sales_invoice_item");
    db_.execute("DELETE FROM sales_invoice_tax");
    db_.execute("DELETE FROM sales_invoice_payment");
    db_.execute("DELETE FROM sales_invoice");
  }
}

TEST_F(SaleRecordTest, OfflineNumbersArePaddedToSixDigits) {
  const DeviceProfile device = require_registered_device(db_).value();
  // Six digits are the least, not the most: after 41 comes 000042, while after 1234566 the seven
  // digits are kept whole and not cut.
  for (const auto& [before, number] :
       std::vector<std::pair<std::int64_t, std::string>>{{41, "T1-000042"}, {1234566, "T1-1234567"}}) {
    db_.execute("INSERT OR REPLACE INTO local_counter (name, value) VALUES ('invoice_seq', ?1)", before);
    EXPECT_EQ(next_offline_number(db_, device).value(), number);
  }
}

TEST_F(SaleRecordTest, LoyaltyRedemptionChecks) {
  const SaleCustomer acme{.customer_name = "Acme", .erp_name = "ACME", .local_id = "cust-1"};
  // The snapshot that passes: 300 points at 0.015 are worth 4.50, below the 5 that may be
  // redeemed. It is exactly 600 seconds old, the oldest age still accepted; one second more is
  // refused below.
  const LoyaltySnapshot fresh{.local_id_key = "cust-1",
                              .erp_name_key = "ACME",
                              .loyalty_program = "Gold",
                              .points_available = 500,
                              .value_per_point = dec("0.015"),
                              .max_redeemable = dec("5"),
                              .fetched_at = kNow - 600s};
  struct Case {
    std::string name;
    std::int64_t points;
    const char* amount;
    std::optional<LoyaltySnapshot> snapshot;
    SaleCustomer customer;
    Text error;  // none: 4.50 redeemed
  };
  // Copies the good snapshot and changes one thing in it, so a case fails for that reason and no
  // other.
  const auto with = [&](auto change) {
    LoyaltySnapshot s = fresh;
    change(s);
    return std::optional<LoyaltySnapshot>(s);
  };
  // Several cases break more than one rule, and the message expected shows which check comes
  // first. The walk-in customer does not match the snapshot either, but is refused for being the
  // walk-in. 501 points would be worth 7.515, above the 5 allowed, yet the points available are
  // what is reported. One point at 0.004 rounds to 0.00 and so buys nothing.
  const std::vector<Case> cases = {
      {"600 seconds old", 300, "4.50", fresh, acme, std::nullopt},
      {"601 seconds old", 300, "4.50", with([](auto& s) { s.fetched_at -= 1s; }), acme,
       "Check the customer's loyalty points again before redeeming"},
      {"no points", 0, "0", fresh, acme, "Loyalty points must be a whole number above zero"},
      {"too many points", 100'000'001, "1", fresh, acme, "Loyalty points must be a whole number above zero"},
      {"a local-only customer",
       300,
       "4.50",
       fresh,
       {.customer_name = "Nour", .local_id = "cust-2"},
       "Loyalty points can only be redeemed for a customer known to the server"},
      {"the walk-in customer",
       300,
       "4.50",
       fresh,
       {.customer_name = "Walk-in", .erp_name = "Walk-in", .local_id = "walk"},
       "Loyalty points cannot be used for the walk-in customer"},
      {"no snapshot", 300, "4.50", std::nullopt, acme, "Check the customer's loyalty points again before redeeming"},
      {"another customer's snapshot", 300, "4.50", with([](auto& s) { s.erp_name_key = "OTHER"; }), acme,
       "Check the customer's loyalty points again before redeeming"},
      {"no program", 300, "4.50", with([](auto& s) { s.loyalty_program.reset(); }), acme,
       "This customer has no loyalty program"},
      {"fewer available", 501, "7.52", fresh, acme, "Only 500 points are available"},
      {"another amount", 300, "4.5001", fresh, acme, "Loyalty amount: more than 2 decimals"},
      {"the wrong amount", 300, "4.00", fresh, acme, "300 points are worth JOD 4.50, not JOD 4.00"},
      {"worth nothing", 1, "0", with([](auto& s) { s.value_per_point = dec("0.004"); }), acme,
       "Too few points to redeem"},
      {"above the most", 400, "6.00", fresh, acme, "At most JOD 5.00 can be redeemed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called directly with a bill of 29.00, so neither a shift nor a recorded sale is needed.
    const auto redeemed = redeem_loyalty({c.points, c.amount}, c.snapshot, c.customer, bootstrap_, dec("29.00"), kNow);
    if (c.error) {
      ASSERT_FALSE(redeemed);
      EXPECT_EQ(redeemed.error(), CoreError::validation(*c.error));
    } else {
      ASSERT_TRUE(redeemed) << redeemed.error().message;
      EXPECT_EQ(redeemed->points, 300);
      EXPECT_EQ(redeemed->amount.to_string(), "4.50");
    }
  }
  // The points are otherwise good for 4.50; a bill of 4.45 is just too small to take them.
  const auto over_bill = redeem_loyalty({300, "4.50"}, fresh, acme, bootstrap_, dec("4.45"), kNow);
  EXPECT_EQ(over_bill.error(), CoreError::validation("Loyalty amount is more than the bill total"));
}

TEST_F(SaleRecordTest, ALoyaltySaleTakesThePointsOffThePayable) {
  open_shift_for("amal");
  // 29.00 less 4.50 in points leaves 24.50, which the cash meets exactly, so the change expected
  // is 0.
  SaleRequest request = tea_sale({pay("Cash", "24.50")});
  request.input.customer = "cust-1";
  request.input.loyalty = LoyaltyRedemption{300, "4.50"};
  request.loyalty_snapshot = LoyaltySnapshot{.local_id_key = "cust-1",
                                             .erp_name_key = "ACME",
                                             .loyalty_program = "Gold",
                                             .points_available = 500,
                                             .value_per_point = dec("0.015"),
                                             .max_redeemable = dec("10"),
                                             .fetched_at = kNow};
  const auto sale = sell(request);
  ASSERT_TRUE(sale) << sale.error().message;
  EXPECT_EQ(scalar<std::string>("SELECT loyalty_points || ' ' || loyalty_amount_minor || ' ' || paid_amount_minor || "
                                "' ' || change_amount_minor FROM sales_invoice"),
            "300 450 2450 0");
  // A sale without points has null here, as the first test shows; with points the entry holds the
  // number itself.
  EXPECT_EQ(scalar<std::int64_t>("SELECT json_extract(detail_json, '$.loyalty_points') FROM audit_event "
                                 "WHERE event_type = 'sale_submitted'"),
            300);
}

TEST_F(SaleRecordTest, ASaleOnAccount) {
  open_shift_for("amal");
  // The whole amount on account leaves nothing for the payments.
  SaleRequest request = tea_sale({});
  request.input.customer = "cust-1";
  request.input.on_account = "29";
  auto sale = sell(request);
  ASSERT_TRUE(sale) << sale.error().message;
  EXPECT_EQ(scalar<std::string>("SELECT paid_amount_minor || ' ' || on_account_minor || ' ' || change_amount_minor "
                                "FROM sales_invoice"),
            "0 2900 0");
  EXPECT_EQ(count("sales_invoice_payment"), 0);
  // The customer has no credit limit yet, so there is nothing to check against: the limit is null
  // and the balance does not count as unknown.
  EXPECT_EQ(scalar<std::string>("SELECT detail_json FROM audit_event WHERE event_type = 'sale_on_account'"),
            R"({"amount":"29.00","approved_by":[],"as_of":null,"available_before":null,"balance_unknown":false,)"
            R"("customer":"ACME","limit":null})");

  // With a limit and no known balance, going over the limit needs a manager.
  ASSERT_TRUE(set_credit_limit(db_, "cust-1", 100000, kNow));
  // 20 is far below the limit of 1000.00 (100000 in minor units); the approval is needed because
  // the balance cannot be checked. The 9 in cash covers the rest of the 29.00.
  request.input.on_account = "20";
  request.input.payments = {pay("Cash", "9")};
  // The error text carries the action and the subject wanted, joined by `@`. The approval below
  // has to repeat both, including the customer and the amount.
  EXPECT_EQ(sell(request).error(), CoreError::permission("credit_over_limit@credit ACME 20"));
  const Approval manager{.action = ApprovalAction::credit_over_limit,
                         .subject = "credit ACME 20",
                         .approver = "mgr",
                         .at = "2026-12-27T09:59:00.000Z"};
  request.approvals = {manager};
  sale = sell(request);
  ASSERT_TRUE(sale) << sale.error().message;
  EXPECT_EQ(sale->approvals_used, std::vector<Approval>{manager});
  // The first sale's entry is still in the table, so the newest one is taken.
  EXPECT_EQ(scalar<std::string>("SELECT detail_json FROM audit_event WHERE event_type = 'sale_on_account' "
                                "ORDER BY id DESC LIMIT 1"),
            R"({"amount":"20.00","approved_by":["mgr"],"as_of":null,"available_before":null,)"
            R"("balance_unknown":true,"customer":"ACME","limit":"1000.00"})");

  struct Refusal {
    Text customer;
    std::string on_account;
    CoreError error;
  };
  // 29.05 is a single rounding step above the 29.00 due. Naming no customer is refused here
  // although a cash sale would go to the walk-in, because a debt needs somebody to owe it.
  const std::vector<Refusal> refusals = {
      {"cust-1", "-1", CoreError::validation("On account: the amount must not be negative")},
      {"cust-1", "1.234", CoreError::validation("On account: more than 2 decimals")},
      {"cust-1", "29.05", CoreError::validation("The amount on account is more than is due")},
      {std::nullopt, "5", CoreError::validation("Choose the customer who buys on account")},
      {"cust-9", "5", CoreError::not_found("Customer not found")},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.on_account);
    SaleRequest refused = tea_sale();
    refused.input.customer = r.customer;
    refused.input.on_account = r.on_account;
    EXPECT_EQ(sell(refused).error(), r.error);
  }
  cache_profile({.house_account = false});
  SaleRequest off = tea_sale();
  off.input.customer = "cust-1";
  off.input.on_account = "5";
  EXPECT_EQ(sell(off).error(), CoreError::validation("Selling on account is not switched on for this outlet"));
  // Just the two sales on account that succeeded are stored; the refused ones wrote no invoice.
  EXPECT_EQ(count("sales_invoice"), 2);
}

// Gives its fixed value for every invoice.
class FixedExtender final : public InvoiceExtender {
 public:
  FixedExtender(std::string name, std::optional<JsonValue> value) : name_(std::move(name)), value_(std::move(value)) {}
  // The view points into this object's own string and is valid as long as the object lives.
  std::string_view name() const override { return name_; }
  Result<void> core_opened(Connection&, std::shared_ptr<const Clock>) const override { return {}; }
  Result<std::optional<JsonValue>> invoice_extension(Connection&, const SalesInvoiceDraft& invoice) const override {
    seen_rows = invoice.rows.size();
    return value_;
  }

  // Records what the last call was shown. It is mutable because the call is const and the
  // extenders are passed as pointers to const.
  mutable std::size_t seen_rows = 0;

 private:
  std::string name_;
  std::optional<JsonValue> value_;
};

TEST_F(SaleRecordTest, InvoiceExtensions) {
  NewSalesInvoice invoice;
  // Two empty items are enough: the extender looks at the number of rows, not at what is in them.
  invoice.items.resize(2);
  const auto table = std::make_shared<FixedExtender>("tables", parse_json(R"({"table":"T4"})").value());
  // A default `JsonValue` stands for having nothing to add. It leaves no entry in the result,
  // whether an extender returns it, as here, or the request's data holds it, as with `dropped`.
  const auto silent = std::make_shared<FixedExtender>("silent", JsonValue());
  std::map<std::string, JsonValue, std::less<>> data;
  data.emplace("kitchen", parse_json("[1]").value());
  data.emplace("dropped", JsonValue());

  std::vector<std::shared_ptr<const InvoiceExtender>> extenders = {table, silent};
  const auto made = invoice_extensions(db_, extenders, data, invoice);
  ASSERT_TRUE(made) << made.error().message;
  std::string keys;
  for (const auto& [app, value] : *made) keys += app + "=" + write_json(value) + " ";
  // Entries from the request's data and from the extenders end up in one result, ordered by app
  // name.
  EXPECT_EQ(keys, R"(kitchen=[1] tables={"table":"T4"} )");
  EXPECT_EQ(table->seen_rows, 2u);

  // The same name from the request and from an extender is an error; neither value silently wins.
  data.emplace("tables", JsonValue(true));
  EXPECT_EQ(invoice_extensions(db_, extenders, data, invoice).error(),
            CoreError::validation("Invoice data of tables is given twice"));
  // Names are case-sensitive and capitals are not allowed. The duplicate `tables` is still in the
  // data, but the bad name is reported; it also sorts before the other.
  data.emplace("Tables", JsonValue(true));
  EXPECT_EQ(invoice_extensions(db_, extenders, data, invoice).error(),
            CoreError::validation("Invalid extension app name \"Tables\""));
}

TEST_F(SaleRecordTest, AFailedWriteLeavesTheFileAsItWas) {
  open_shift_for("amal");
  // The trigger aborts the insert of the sale's audit entry, which makes the sale fail inside the
  // database and not in its own checks.
  db_.execute(
      "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_event WHEN NEW.event_type = 'sale_submitted' "
      "BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  // Taken after the trigger and the shift exist, so both belong to the state that must come back.
  // Comparing dumps checks more than the invoice tables, so a change left behind elsewhere shows
  // up too.
  const std::string before = sqlite3_dump(dir_ / "till.db");
  const auto sale = sell(tea_sale());
  ASSERT_FALSE(sale);
  // The failure arrives as an ordinary error result, with a kind that sets it apart from a refused
  // request.
  EXPECT_EQ(sale.error().kind, CoreErrorKind::database);
  EXPECT_EQ(sqlite3_dump(dir_ / "till.db"), before);
}

}  // namespace
}  // namespace pos
