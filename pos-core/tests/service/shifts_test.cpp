/*
 * Tests how shifts are opened, totalled, listed and summarised, first with repository functions on
 * a plain connection and then with the open_shift command on a registered till. Opening writes a
 * number, a row and an audit event together. shift_totals sums the documents of one shift,
 * expected_by_mode combines those sums with the opening float, and shift_summary turns the figures
 * into text. An open shift is summed live, while a closed one takes expected and counted amounts
 * from stored rows and its paid-out and received lists from the queued document. The SQL helpers
 * take minor units.
 */
#include "pos-core/src/service/shifts.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/registered_till.hpp"
#include "pos-core/tests/support/session_till.hpp"
#include "pos-core/tests/support/shift_fixture.hpp"

namespace pos {
namespace {

using namespace std::chrono_literals;
using testing::dec;
using testing::kShiftDay;

// Sets only the fields these tests depend on; the rest keep their defaults.
Bootstrap profile(std::int64_t precision, std::vector<BootstrapPayment> methods) {
  Bootstrap bootstrap;
  bootstrap.profile.name = "Main";
  bootstrap.profile.company = "Tovira Ltd";
  bootstrap.profile.currency = "JOD";
  bootstrap.profile.currency_precision = precision;
  bootstrap.payment_methods = std::move(methods);
  return bootstrap;
}

// Drawer stands last but is the default, and Petty is the first of type Cash. A shift that opens
// with Drawer as its cash mode therefore shows that the default wins over the order in the list.
const std::vector<BootstrapPayment> kModes = {
    {.mode_of_payment = "Card", .type = "Bank"},
    {.mode_of_payment = "Petty", .type = "Cash"},
    {.mode_of_payment = "Drawer", .type = "Cash", .is_default = true},
};

class OpenShiftTest : public ::testing::Test {
 protected:
  // insert_shift works inside the caller's transaction. It is committed only on success; otherwise
  // it ends with this function and takes back what was already written.
  Result<ShiftRow> open(const Decimal& opening_float, bool auto_opened = false, std::int64_t precision = 3) {
    Transaction tx(db, TransactionKind::immediate);
    auto shift = insert_shift(db, device, profile(precision, kModes), "amal", opening_float, auto_opened, kShiftDay);
    if (shift) tx.commit();
    return shift;
  }
  // Closes with an empty list of counts, since the tests need only room for the next open shift.
  void close_open_shift() {
    const ShiftRow shift = require_open_shift(db).value();
    ASSERT_TRUE(close_shift_with_counts(db, shift, "2026-12-21T17:00:00.000Z", std::nullopt, {}, kShiftDay + 8h));
  }
  // Joins the type, the actor and the raw detail, so the comparisons cover the order of the JSON
  // keys and whether optional keys are there.
  std::string audit_detail(std::string_view local_id) {
    return testing::scalar<std::string>(db,
                                        "SELECT event_type || '|' || actor || '|' || detail_json FROM audit_event "
                                        "WHERE entity_type = 'Tovira POS Shift' AND entity_id = ?1",
                                        local_id);
  }

  Connection db = testing::core_connection(kShiftDay);
  // Only device_short is set; it becomes the middle part of numbers such as SH-T1-000001.
  DeviceProfile device = [] {
    DeviceProfile profile;
    profile.device_short = "T1";
    return profile;
  }();
};

TEST_F(OpenShiftTest, RecordsTheShiftItsNumberAndItsAuditEvent) {
  // At three places 12.3450 becomes 12.345. Only a zero is dropped, so no value is lost, and the
  // audit event carries the same text.
  const ShiftRow shift = open(dec("12.3450")).value();
  EXPECT_EQ(shift.shift_number, "SH-T1-000001");
  EXPECT_EQ(shift.cash_mode, "Drawer");
  EXPECT_EQ(shift.opening_float.to_string(), "12.345");
  EXPECT_FALSE(shift.closed);
  // What was returned is what a reader of the table sees.
  EXPECT_EQ(shift_by_local_id(db, shift.local_id).value(), shift);
  EXPECT_EQ(require_open_shift(db).value(), shift);
  EXPECT_EQ(audit_detail(shift.local_id),
            R"(shift_opened|amal|{"shift_number":"SH-T1-000001","opening_float":"12.345"})");
}

TEST_F(OpenShiftTest, AutoOpenedShiftSaysSoInItsAuditEvent) {
  // Opened at two places, so a float of 0 is written as 0.00. The auto key appears only in this
  // case; the event of an ordinary opening does not have it.
  const ShiftRow shift = open(dec("0"), true, 2).value();
  EXPECT_EQ(shift.opening_float.to_string(), "0.00");
  EXPECT_EQ(audit_detail(shift.local_id),
            R"(shift_opened|amal|{"shift_number":"SH-T1-000001","opening_float":"0.00","auto":true})");
}

// The counter holds the last number used, so a value of 41 leads to 000042. Six digits are a
// minimum width: 1234566 leads to 1234567, written in full.
TEST_F(OpenShiftTest, NumbersKeepGrowingAcrossClosesAndPadToSixDigits) {
  ASSERT_TRUE(open(dec("1")));
  // Only one shift may be open at a time, so each one is closed before the next is opened.
  close_open_shift();
  EXPECT_EQ(open(dec("1")).value().shift_number, "SH-T1-000002");
  close_open_shift();
  for (const auto& [counter, number] :
       std::vector<std::pair<std::int64_t, std::string>>{{41, "SH-T1-000042"}, {1234566, "SH-T1-1234567"}}) {
    db.execute("UPDATE local_counter SET value = ?1 WHERE name = 'shift_seq'", counter);
    EXPECT_EQ(open(dec("1")).value().shift_number, number);
    close_open_shift();
  }
}

TEST_F(OpenShiftTest, AFailedOpenLeavesNoRowAndUsesNoNumber) {
  ASSERT_TRUE(open(dec("1")));
  // The unique index refuses a second open shift; the caller rolls back.
  const auto second = open(dec("1"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, CoreErrorKind::database);
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM shift")), 1);
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM audit_event")), 1);
  // The counter is raised in the same transaction as the insert, so the failed opening gives its
  // number back and the value stays at 1. Raising it outside would leave a gap in the numbers.
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT value FROM local_counter WHERE name = 'shift_seq'")), 1);
}

TEST_F(OpenShiftTest, RequireOpenShiftWithoutOneIsRefused) {
  const auto none = require_open_shift(db);
  ASSERT_FALSE(none);
  // A refusal of kind validation, unlike the database error of the second opening above, so
  // callers can tell a missing shift from a failed query.
  EXPECT_EQ(none.error().kind, CoreErrorKind::validation);
  EXPECT_EQ(none.error().message, "Open a shift before selling");
}

class ShiftTotalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::seed_shift(db, {});
    // Seeded as closed because the unique index allows a single open shift. Documents put here
    // show that the sums stay within one shift.
    testing::seed_shift(db, {.local_id = "other", .status = "closed"});
  }
  // Amounts in minor units at precision 2.
  void invoice(std::string_view local_id, std::string_view created_at, bool is_return, std::int64_t total,
               std::int64_t taxes, std::int64_t on_account, std::string_view breakdown,
               std::string_view sync_state = "queued", std::string_view shift = "shift-1") {
    // One total fills the net, grand and rounded amounts through ?3, and one time fills both
    // timestamps through ?7. Plain SQL lets a test choose the state, the time and even an
    // unreadable tax breakdown.
    db.execute(
        "INSERT INTO sales_invoice (local_id, offline_number, is_return, pos_profile, company, customer_name, "
        "posting_date, posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, "
        "total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, "
        "change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, on_account_minor, "
        "shift_local_id) VALUES (?1, 'N-' || ?1, ?2, 'Main', 'Co', 'Rana', '2026-12-21', '10:00:00', 'JOD', 2, '1', "
        "?3, ?3, ?4, ?3, 0, ?3, 0, 0, ?5, 'amal', ?6, ?7, ?7, ?8, ?9)",
        local_id, is_return, total, taxes, breakdown, sync_state, created_at, on_account, shift);
  }
  void payment(std::string_view invoice_id, std::int64_t idx, std::string_view mode, std::int64_t amount) {
    // ?4 fills both the amount and the tendered sum, so no change is involved.
    db.execute(
        "INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, amount_minor, "
        "tendered_minor) VALUES (?1, ?2, ?3, 'x', ?4, ?4)",
        invoice_id, idx, mode, amount);
  }
  void paid_out(std::string_view id, std::string_view mode, std::int64_t amount, bool cancelled,
                std::string_view shift = "shift-1") {
    db.execute(
        "INSERT INTO shift_paid_out (local_id, shift_local_id, mode_of_payment, amount_minor, currency_precision, "
        "cancelled, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 2, ?5, 't', 't')",
        id, shift, mode, amount, cancelled);
  }
  void receipt(std::string_view id, std::string_view mode, std::int64_t amount, std::string_view shift = "shift-1") {
    db.execute(
        "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
        "amount_minor, currency_precision, created_at, updated_at) VALUES (?1, ?2, 'c', 'Rana', ?3, ?4, 2, 't', 't')",
        id, shift, mode, amount);
  }

  Connection db = testing::core_connection(kShiftDay);
};

// Declared here because the tests below use it before its definition, which stands with the tests
// of expected_by_mode.
std::vector<std::pair<std::string, std::string>> texts(const PerModeAmounts& amounts);

TEST_F(ShiftTotalsTest, SumsTheShiftsOwnDocumentsAndLeavesRefusedOnesOut) {
  // Written out of order: the totals read by creation time.
  invoice("b", "2026-12-21T10:00:00.000Z", true, -500, -50, -200,
          R"([{"label":"VAT 10%","rate":"10","taxable":"-4.50","tax":"-0.50"}])");
  invoice("a", "2026-12-21T09:00:00.000Z", false, 2000, 200, 0,
          R"([{"label":"VAT 10%","rate":"10","taxable":"18.00","tax":"2.00"},)"
          R"({"label":"Levy","rate":"1","taxable":"x","tax":"0.10"}])");
  // The unreadable breakdown adds no tax row, but the invoice still counts in the sales, the
  // payments and the sums on account.
  invoice("c", "2026-12-21T11:00:00.000Z", false, 10000, 0, 3000, "not json");
  // Created between a and b, so it would show up in the ids as well as in the sums if its state
  // were ignored.
  invoice("refused", "2026-12-21T09:30:00.000Z", false, 9900, 900, 900, "[]", "refused");
  invoice("elsewhere", "2026-12-21T09:30:00.000Z", false, 7700, 700, 700, "[]", "queued", "other");
  payment("a", 1, "Cash", 2000);
  payment("b", 1, "Cash", -500);
  payment("c", 2, "Cash", 1000);
  payment("c", 1, "Card", 6000);
  payment("refused", 1, "Cash", 9900);
  payment("elsewhere", 1, "Cash", 7700);
  paid_out("p1", "Cash", 300, false);
  // Cancelled: it stays out of the paid-out sum but is still one of the three in expense_count.
  paid_out("p2", "Cash", 100, true);
  paid_out("p3", "Card", 50, false);
  paid_out("p4", "Cash", 999, false, "other");
  receipt("r1", "Card", 400);
  receipt("r2", "Cash", 100);
  receipt("r3", "Cash", 999, "other");

  const ShiftTotals totals = shift_totals(db, "shift-1").value();
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Cash is 2000 - 500 + 1000 = 2500 minor units, and Card is 6000. The modes come in the order of
  // first use by creation time, so Cash from invoice a leads even though c lists Card as its first
  // payment.
  EXPECT_EQ(texts(totals.collected), (Pairs{{"Cash", "25"}, {"Card", "60"}}));
  EXPECT_EQ(texts(totals.paid_out), (Pairs{{"Cash", "3"}, {"Card", "0.5"}}));
  EXPECT_EQ(texts(totals.received), (Pairs{{"Card", "4"}, {"Cash", "1"}}));
  EXPECT_EQ(totals.invoice_local_ids, (std::vector<std::string>{"a", "b", "c"}));
  // Invoice b was inserted first, but a was created first, so a gives the first number.
  EXPECT_EQ(totals.first_number, "N-a");
  EXPECT_EQ(totals.last_number, "N-c");
  EXPECT_EQ(totals.sales_total, dec("120"));
  EXPECT_EQ(totals.returns_total, dec("-5"));
  // Comes from the invoices' own tax amounts, 200 - 50 + 0, and not from the breakdown, where Levy
  // would add another 0.10.
  EXPECT_EQ(totals.tax_total, dec("1.5"));
  EXPECT_EQ(totals.on_account_sales_amount, dec("30"));
  EXPECT_EQ(totals.on_account_returned_amount, dec("-2"));
  EXPECT_EQ(totals.sales_count, 2);
  EXPECT_EQ(totals.returns_count, 1);
  // Counts p1, p2 and p3: the cancelled paid-out is included, the one of the other shift is not.
  EXPECT_EQ(totals.expense_count, 3);
  EXPECT_EQ(totals.on_account_sales_count, 1);
  EXPECT_EQ(totals.receipts_count, 2);
  ASSERT_EQ(totals.tax_breakdown.size(), 2U);
  const TaxBreakdownSum& vat = totals.tax_breakdown.at("VAT 10%");
  // The return carries negative amounts, so plain adding nets it off: 18.00 - 4.50 = 13.5 taxable
  // and 2.00 - 0.50 = 1.5 tax.
  EXPECT_EQ(vat.taxable, dec("13.5"));
  EXPECT_EQ(vat.tax, dec("1.5"));
  EXPECT_EQ(totals.tax_breakdown.at("Levy").taxable, dec("0"));  // "x" counts as zero

  // Opening float 150 in Cash: the live Cash paid-out and the Cash receipt count.
  const ShiftRow shift = shift_by_local_id(db, "shift-1").value().value();
  // Cash comes to 150 + 25 - 3 + 1 = 173. Card stays at its collected 60 despite a paid-out of 0.5
  // and a receipt of 4, because no profile is passed and only the shift's own cash mode is then
  // cash-type.
  EXPECT_EQ(texts(expected_by_mode(shift, totals, nullptr).value()), (Pairs{{"Cash", "173"}, {"Card", "60"}}));
}

// Rows merge when the account head and the numeric value of the rate agree, so "16" and "16.00"
// are one rate. The merged row keeps the label seen first, VAT 16% and not Sales VAT. Another head
// or another rate starts a row of its own.
TEST_F(ShiftTotalsTest, MergesTaxRowsByAccountHeadAndRateRebuildingTheMissingOnes) {
  // Each a stored sale of 21.552 net and 3.448 VAT at 16%, at three places;
  // the stored tax rows replaced as given (none: the column is null).
  const auto sale = [&](std::string_view local_id, std::optional<std::string_view> tax_rows) {
    NewSalesInvoice invoice = testing::taxed_sale(local_id, fmt::format("N-{}", local_id));
    invoice.shift_local_id = "shift-1";
    Transaction transaction(db, TransactionKind::immediate);
    ASSERT_TRUE(insert_sales_invoice(db, invoice, kShiftDay));
    transaction.commit();
    // Runs after the insert, because storing the sale fills its tax rows and this has to replace
    // them.
    db.execute("UPDATE sales_invoice SET tax_rows_json = ?2 WHERE local_id = ?1", local_id, tax_rows);
  };
  sale("a", R"([{"label":"VAT 16%","accountHead":"VAT - TF","rate":"16","taxable":"21.552","tax":"3.448"},)"
            R"({"label":"Levy 1%","accountHead":"Levy - TF","rate":"1","taxable":"junk","tax":"0.200"}])");
  // The last row shares its label and rate with the Levy row of sale a but has another account
  // head, so the two stay apart.
  sale("b", R"([{"label":"Sales VAT","accountHead":"VAT - TF","rate":"16.00","taxable":"10.000","tax":"1.600"},)"
            R"({"label":"VAT 8%","accountHead":"VAT - TF","rate":"8","taxable":"5","tax":"0.4"},)"
            R"({"label":"Levy 1%","accountHead":"Other - TF","rate":"1.0","taxable":"2","tax":"0.02"}])");
  sale("c", std::nullopt);  // rebuilt from its tax and its lines
  sale("d", "not json");    // likewise

  const ShiftTotals totals = shift_totals(db, "shift-1").value();
  std::vector<std::string> rows;
  // The VAT 16% row takes 21.552 from a, 10.000 from b and 21.55 from each of the rebuilt c and d,
  // which makes 74.652; its tax is 3 x 3.448 + 1.6 = 11.944. The rows come out in the order of
  // first appearance, and the Levy row with the unreadable taxable keeps its tax.
  for (const ShiftTaxRow& row : totals.tax_rows) {
    rows.push_back(fmt::format("{}|{}|{}|{}|{}", row.label, row.account_head, row.rate,
                               row.taxable.to_normalized_string(), row.tax.to_normalized_string()));
  }
  // A rebuilt row's taxable is the sum of the lines' net amounts, 10 x 2.155.
  EXPECT_EQ(rows, (std::vector<std::string>{"VAT 16%|VAT - TF|16|74.652|11.944", "Levy 1%|Levy - TF|1|0|0.2",
                                            "VAT 8%|VAT - TF|8|5|0.4", "Levy 1%|Other - TF|1|2|0.02"}));
}

TEST_F(ShiftTotalsTest, EmptyShiftHasNoNumbersAndZeroTotals) {
  const ShiftTotals totals = shift_totals(db, "shift-1").value();
  // The number is absent rather than an empty text, so a reader has to allow for a shift without
  // invoices.
  EXPECT_FALSE(totals.first_number);
  EXPECT_TRUE(totals.collected.entries().empty());
  EXPECT_TRUE(totals.tax_rows.empty());
  EXPECT_EQ(totals.sales_total, dec("0"));
  EXPECT_EQ(totals.expense_count, 0);
}

std::vector<std::pair<std::string, std::string>> amounts(const std::vector<ShiftAmount>& list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const ShiftAmount& entry : list) out.emplace_back(entry.mode_of_payment, entry.amount);
  return out;
}

// Cash comes to 150.00 + 20.00 - 5.00 - 3.00 = 162.00, leaving out the cancelled paid-out. The
// receipt in Card appears under received but is not added to Card's expected amount.
TEST_F(ShiftTotalsTest, OpenShiftSummaryIsLive) {
  invoice("a", "2026-12-21T09:00:00.000Z", false, 2000, 0, 0, "[]");
  invoice("b", "2026-12-21T10:00:00.000Z", true, -500, 0, 0, "[]");
  payment("a", 1, "Cash", 2000);
  payment("b", 1, "Cash", -500);
  paid_out("p1", "Cash", 300, false);
  paid_out("p2", "Cash", 100, true);
  paid_out("p3", "Card", 50, false);
  receipt("r1", "Card", 400);
  // The profile brings Card into the expected amounts at 0.00, although no payment was made in it.
  const Bootstrap bootstrap =
      profile(2, {{.mode_of_payment = "Cash", .type = "Cash"}, {.mode_of_payment = "Card", .type = "Bank"}});
  const ShiftSummaryView view = shift_summary(db, shift_by_local_id(db, "shift-1").value().value(), &bootstrap).value();
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(view.opening_float, "150.00");
  EXPECT_EQ(view.sales_total, "20.00");
  EXPECT_EQ(view.returns_total, "-5.00");
  EXPECT_EQ(view.net_total, "15.00");
  EXPECT_EQ(view.tax_total, "0.00");
  EXPECT_EQ(amounts(view.expected), (Pairs{{"Cash", "162.00"}, {"Card", "0.00"}}));
  // Counts exist only once a shift is closed, so both optionals stay empty here rather than
  // holding zeros.
  EXPECT_FALSE(view.counted);
  EXPECT_FALSE(view.difference);
  EXPECT_EQ(amounts(view.paid_out), (Pairs{{"Cash", "3.00"}}));  // Card is not cash-type
  EXPECT_EQ(amounts(view.received), (Pairs{{"Card", "4.00"}}));
  // Includes the cancelled paid-out and the one in Card, so it can be higher than the list above
  // suggests.
  EXPECT_EQ(view.expense_count, 3U);
  ASSERT_TRUE(view.on_account);
  EXPECT_EQ(view.on_account->received_count, 1U);
  EXPECT_EQ(view.on_account->received_amount, "4.00");
  EXPECT_EQ(view.on_account->sales_amount, "0.00");
}

// A closed shift is read from three places: expected and counted from shift_payment, paid-outs,
// receipts and on-account figures from the queued document, and sales totals from the invoices.
// Each has its own data here, so mixing them up shows.
TEST_F(ShiftTotalsTest, ClosedShiftSummaryReadsTheCountsAndThePushedDocument) {
  // Not reflected in the stored expected amounts below, which must therefore be returned as they
  // are and not worked out again.
  invoice("late", "2026-12-21T09:00:00.000Z", false, 1200, 0, 0, "[]", "queued", "other");
  paid_out("p1", "Cash", 300, true, "other");  // cancelled after the close
  // The row with idx 2 goes in first, so the result is right only if it is read in idx order.
  db.execute(
      "INSERT INTO shift_payment (shift_local_id, idx, mode_of_payment, expected_minor, counted_minor) VALUES "
      "('other', 2, 'Card', 6000, 6000), ('other', 1, 'Cash', 17300, 17050)");
  const ShiftRow shift = shift_by_local_id(db, "other").value().value();
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  // Without a pushed document the pushed lists are empty.
  ShiftSummaryView view = shift_summary(db, shift, nullptr).value();
  EXPECT_EQ(amounts(view.expected), (Pairs{{"Cash", "173.00"}, {"Card", "60.00"}}));
  EXPECT_EQ(amounts(*view.counted), (Pairs{{"Cash", "170.50"}, {"Card", "60.00"}}));
  // Worked out as counted minus expected: 17050 - 17300 = -250, written as -2.50.
  EXPECT_EQ(amounts(*view.difference), (Pairs{{"Cash", "-2.50"}, {"Card", "0.00"}}));
  EXPECT_TRUE(view.paid_out.empty());
  EXPECT_FALSE(view.on_account);

  // The event is tied to the shift by its aggregate type and local id; the update then gives it
  // the document to read.
  testing::seed_event(db, {.event_id = "e1", .aggregate_type = "Tovira POS Shift", .local_id = "other"});
  db.execute("UPDATE sync_outbox SET payload_json = ?1 WHERE event_id = 'e1'",
             std::string_view(R"({"payments":[{"mode_of_payment":"Cash","paid_out":"3.00","received":"0.00"},)"
                              R"({"mode_of_payment":"Card","paid_out":"junk","received":"4.00"}],)"
                              R"("on_account":{"sales_count":2,"received_count":1.5,"sales_amount":"9.00"}})"));
  view = shift_summary(db, shift, nullptr).value();
  // An amount that is zero or cannot be read gives no entry: Card's "junk" is missing here, and
  // Cash's received "0.00" is missing below.
  EXPECT_EQ(amounts(view.paid_out), (Pairs{{"Cash", "3.00"}}));
  EXPECT_EQ(amounts(view.received), (Pairs{{"Card", "4.00"}}));
  // A count of 1.5 is not a whole number and reads as 0. Amounts missing from the document read as
  // "0", without the decimals of the shift.
  EXPECT_EQ(view.on_account, (ShiftOnAccount{.sales_count = 2,
                                             .sales_amount = "9.00",
                                             .returned_amount = "0",
                                             .received_count = 0,
                                             .received_amount = "0"}));
  // The counts follow the invoices as they are now.
  EXPECT_EQ(view.sales_total, "12.00");
  EXPECT_EQ(view.expense_count, 1U);

  // A document that is there but cannot be parsed makes the summary fail, whereas a shift without
  // a document merely gets empty lists.
  db.execute("UPDATE sync_outbox SET payload_json = '{' WHERE event_id = 'e1'");
  const auto broken = shift_summary(db, shift, nullptr);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("serialization error: ")) << broken.error().message;
}

TEST(ListShifts, NewestFirstWithTheLimitHeldTo1Through200) {
  Connection db = testing::core_connection(kShiftDay);
  // 205 rows exceed the upper limit of 200. They are stored as closed, which lets them stand side
  // by side, with numbers from SH-000000 to SH-000204.
  for (int i = 0; i < 205; ++i) {
    db.execute(
        "INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, currency, "
        "currency_precision, cash_mode, opening_float_minor, sync_state, created_at, updated_at) VALUES "
        "(?1, printf('SH-%06d', ?2), 'Main', 'Co', 'amal', 'closed', '2026-12-21T08:00:00.000Z', 'JOD', 2, 'Cash', 0, "
        "'queued', 't', 't')",
        fmt::format("s{}", i), i);
  }
  // A limit of 0 is raised to 1, and one of 500 is cut to 200.
  struct Case {
    std::int64_t limit;
    std::size_t size;
  } cases[] = {{0, 1}, {3, 3}, {500, 200}};
  for (const Case& c : cases) {
    const auto list = list_shifts(db, c.limit).value();
    ASSERT_EQ(list.size(), c.size) << c.limit;
    EXPECT_EQ(list.front().shift_number, "SH-000204");  // same opening time: the higher number first
  }
}

// The command on a till whose PIN sign-in is off, on a database file.
class OpenShiftCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Connection db = till.look();
    testing::register_till(db, testing::profile_text(), testing::at(8, 0));
    till.open();
  }
  // The text is put after FROM as it stands, so a caller can add a WHERE clause to the table name.
  std::int64_t rows(std::string_view table) {
    Connection db = till.look();
    return std::get<0>(*db.query_row<std::int64_t>(fmt::format("SELECT COUNT(*) FROM {}", table)));
  }

  testing::SessionTill till;
};

TEST_F(OpenShiftCommandTest, DayCloseLookupWithoutAnOpenShiftIsNone) {
  // Having no open shift is a normal answer here, an empty optional, and not the error that
  // require_open_shift gives.
  EXPECT_EQ(day_close_lookup(*till.app).value(), std::nullopt);
}

TEST_F(OpenShiftCommandTest, ASummaryThatFailsOpensNoShift) {
  // The summary reads the receipts on account; without the table it fails
  // after the shift row was written.
  till.look().execute_batch("ALTER TABLE account_receipt RENAME TO account_receipt_gone");
  // The float itself is valid, so the only cause of failure is the summary built after the insert.
  // The command must build it before it commits, or the caller would get an error while a shift
  // stays open.
  const auto opened = open_shift(*till.app, "10");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, CoreErrorKind::database);
  EXPECT_EQ(rows("shift"), 0);
  EXPECT_EQ(rows("audit_event WHERE event_type = 'shift_opened'"), 0);
  // On this new till the counter has no row until a shift is opened, so after the rollback even
  // the row is gone, not just its value.
  EXPECT_EQ(rows("local_counter WHERE name = 'shift_seq'"), 0);
}

// The refused texts come first, so the shift table must still be empty after each of them. The
// last one opens the shift, and its number 000001 shows that the refusals used none. The spaces
// around it are trimmed and the trailing zero is dropped.
TEST_F(OpenShiftCommandTest, ValidatesTheFloatThenOpensOneShift) {
  struct Case {
    const char* text;
    const char* error;  // none: opened with this float
    const char* opened;
  } cases[] = {
      {"1000000.001", "Opening float is too large", nullptr},
      {"-5", "Opening float must not be negative", nullptr},
      {"1.2345", nullptr, nullptr},  // more decimals than the precision: parse_amount_text's own message
      {" 12.3450 ", nullptr, "12.345"},
  };
  for (const Case& c : cases) {
    const auto opened = open_shift(*till.app, c.text);
    if (c.opened == nullptr) {
      ASSERT_FALSE(opened) << c.text;
      EXPECT_EQ(opened.error().kind, CoreErrorKind::validation) << c.text;
      // The case without a message checks only that the text is refused as a validation error.
      if (c.error != nullptr) {
        EXPECT_EQ(opened.error().message, c.error);
      }
      EXPECT_EQ(rows("shift"), 0) << c.text;
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(opened->opening_float, c.opened);
    EXPECT_EQ(opened->cashier, "erp.user");  // PIN sign-in off: the till's ERP user
    EXPECT_EQ(opened->shift_number, "SH-T1-000001");
    // With no documents yet, the expected amount is simply the opening float in the cash mode.
    EXPECT_EQ(amounts(opened->expected), (std::vector<std::pair<std::string, std::string>>{{"Cash", "12.345"}}));
  }
  const auto lookup = day_close_lookup(*till.app).value();
  ASSERT_TRUE(lookup);
  EXPECT_EQ(lookup->shift_number, "SH-T1-000001");
  // Zero gives an empty list here, whereas list_shifts raises a limit of 0 to 1.
  EXPECT_TRUE(day_close_task(*till.app, 0).value().empty());
  EXPECT_EQ(day_close_task(*till.app, 5).value().size(), 1U);

  // The command names the shift that is already open, where the repository call alone runs into
  // the unique index and gives a database error. No row, event or number is added.
  const auto again = open_shift(*till.app, "0");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Shift SH-T1-000001 is already open");
  EXPECT_EQ(rows("shift"), 1);
  EXPECT_EQ(rows("audit_event WHERE event_type = 'shift_opened'"), 1);
  Connection db = till.look();
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT value FROM local_counter WHERE name = 'shift_seq'")), 1);
}

// Sets just the cash mode and the float, the parts of a shift that these tests of expected_by_mode
// vary or rely on.
ShiftRow cash_shift(std::string_view opening_float) {
  ShiftRow shift;
  shift.cash_mode = "Cash";
  shift.opening_float = dec(opening_float);
  return shift;
}

// Normalized text drops trailing zeros, so 25.00 compares as "25" and 0.50 as "0.5". The order of
// the entries is kept and checked with them.
std::vector<std::pair<std::string, std::string>> texts(const PerModeAmounts& amounts) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [mode, amount] : amounts.entries()) out.emplace_back(mode, amount.to_normalized_string());
  return out;
}

TEST(ExpectedByMode, NewShiftShowsTheFloatInCashAndZeroElsewhere) {
  const Bootstrap bootstrap =
      profile(2, {{.mode_of_payment = "Cash", .type = "Cash"}, {.mode_of_payment = "Card", .type = "Bank"}});
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(texts(expected_by_mode(cash_shift("150"), {}, &bootstrap).value()),
            (Pairs{{"Cash", "150"}, {"Card", "0"}}));
  // Without a profile there is no list to take unused modes from, so Card gets no zero entry.
  EXPECT_EQ(texts(expected_by_mode(cash_shift("150"), {}, nullptr).value()), (Pairs{{"Cash", "150"}}));
}

// Cash comes to 150 + 20 - 5 + 10 - 3 = 172. Card keeps its collected 100, whatever was received
// or paid out in it. Petty is 4 - 1 = 3 with the profile, but 0 without it, because nothing then
// marks it as cash-type.
TEST(ExpectedByMode, ReceiptsAndPaidOutsCountOnlyInCashTypeModes) {
  // "Petty" is cash-type by the profile; "Card" is not.
  const Bootstrap bootstrap =
      profile(2, {{.mode_of_payment = "Card", .type = "Bank"}, {.mode_of_payment = "Petty", .type = "Cash"}});
  ShiftTotals totals;
  ASSERT_TRUE(totals.collected.add("Cash", dec("20")));
  ASSERT_TRUE(totals.collected.add("Card", dec("100")));
  ASSERT_TRUE(totals.collected.add("Cash", dec("-5")));
  ASSERT_TRUE(totals.collected.add("Voucher", dec("7")));
  ASSERT_TRUE(totals.received.add("Card", dec("30")));
  ASSERT_TRUE(totals.received.add("Cash", dec("10")));
  ASSERT_TRUE(totals.received.add("Petty", dec("4")));
  ASSERT_TRUE(totals.received.add("Cheque", dec("9")));
  ASSERT_TRUE(totals.paid_out.add("Cash", dec("3")));
  ASSERT_TRUE(totals.paid_out.add("Card", dec("50")));
  ASSERT_TRUE(totals.paid_out.add("Petty", dec("1")));
  ASSERT_TRUE(totals.paid_out.add("Tips", dec("2")));  // only among the paid-outs: no entry

  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The shift's cash mode leads although this profile does not list it. Then come the profile's
  // modes in their order, then modes seen only in payments, then those seen only in receipts.
  // Cheque gets an entry at 0, since a receipt outside the cash-type modes adds no money.
  EXPECT_EQ(texts(expected_by_mode(cash_shift("150"), totals, &bootstrap).value()),
            (Pairs{{"Cash", "172"}, {"Card", "100"}, {"Petty", "3"}, {"Voucher", "7"}, {"Cheque", "0"}}));
  // Without the profile only the shift's cash mode is cash-type.
  EXPECT_EQ(texts(expected_by_mode(cash_shift("150"), totals, nullptr).value()),
            (Pairs{{"Cash", "172"}, {"Card", "100"}, {"Voucher", "7"}, {"Petty", "0"}, {"Cheque", "0"}}));
}

TEST(IsCashType, MatchesTheCashModeOrAProfileCashMethodExactly) {
  // The profile leaves out "Cash" on purpose of the first case: that mode is cash-type only
  // because it is passed as the shift's cash mode. "Tin" has the type "cash" in lower case, which
  // does not match.
  const Bootstrap bootstrap = profile(2, {{.mode_of_payment = "Petty", .type = "Cash"},
                                          {.mode_of_payment = "Card", .type = "Bank"},
                                          {.mode_of_payment = "Tin", .type = "cash"}});
  struct Case {
    const char* mode;
    bool with_profile;
    bool without_profile;
  } cases[] = {{"Cash", true, true},
               {"Petty", true, false},
               {"Card", false, false},
               {"Tin", false, false},
               {"cash", false, false}};
  for (const Case& c : cases) {
    // Checked with and without the profile. Petty is the one case where the answers differ, since
    // only the profile makes it cash-type.
    EXPECT_EQ(is_cash_type(c.mode, "Cash", &bootstrap), c.with_profile) << c.mode;
    EXPECT_EQ(is_cash_type(c.mode, "Cash", nullptr), c.without_profile) << c.mode;
  }
}

}  // namespace
}  // namespace pos
