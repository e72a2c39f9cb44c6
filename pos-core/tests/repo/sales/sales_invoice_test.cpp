/*
 * Checks that storing a sale writes its header, lines, tax rows and payments, and that the sale
 * and its outbox event are kept or dropped together. A test opens a fresh connection, shapes a
 * sale from plain_sale or full_sale, writes it and reads the tables back with plain SQL. Most
 * writes go through record_sale, which opens the transaction that insert_sales_invoice insists on
 * and then adds the event. Money goes in as decimals and comes back as integers in minor units
 * scaled by currency_precision, while quantities and rates come back as text without trailing
 * zeros.
 */
#include "pos-core/src/repo/sales/sales_invoice.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

using testing::at;
using testing::dec;
using testing::plain_sale;
using testing::sale_event;

// A dine-in sale with every column filled: two VAT rates, a loyalty
// redemption, a bill discount and a card payment from a terminal.
NewSalesInvoice full_sale() {
  NewSalesInvoice sale = plain_sale("inv-full", "T1-000042");
  sale.customer_local_id = std::nullopt;
  sale.customer_tax_id = "3100012345";
  sale.currency_precision = 2;
  sale.taxes_and_charges = "Jordan VAT";
  // The header figures are stored as given, not recomputed from the lines: the burger comes to
  // 10.00 and the water is free, yet the total of 20.005 is accepted. When changing a number here,
  // change the expected tuple in StoresTheWholeSaleWithItsEvent as well.
  sale.total_qty = dec("3.50");
  sale.total = dec("20.005");  // ties to even: 20.00
  sale.net_total = dec("18.10");
  sale.total_taxes = dec("2.015");  // 2.02
  sale.grand_total = dec("20.12");
  // A negative amount must keep its sign in minor units: -0.12 becomes -12, which takes the grand
  // total of 2012 down to the rounded 2000.
  sale.rounding_adjustment = dec("-0.12");
  sale.rounded_total = dec("20");
  sale.paid_amount = dec("20");
  sale.change_amount = dec("0");
  sale.breakdown = {RateBreakdown{"VAT 16%", dec("16.000"), dec("12.5"), dec("2")},
                    RateBreakdown{"Exempt", dec("0"), dec("5.6"), dec("0")}};
  // The tax of 2.004 has more places than the currency, so the JSON is expected to hold "2.00".
  // The 0 in third place has no counterpart in that JSON.
  sale.tax_rows = {TaxRowShare{"VAT 16%", "VAT - TF", 0, dec("16"), dec("12.5"), dec("2.004")}};
  sale.remarks = "table 7";
  sale.bill_discount = dec("1.25");
  sale.loyalty = RedeemedLoyalty{.points = 120, .amount = dec("1.2")};
  sale.promotion_discount = dec("0.5");
  sale.on_account = dec("0");

  NewInvoiceItem burger = testing::sale_line(1, "2.50", "4.00");
  burger.item_name_ar = "برغر";
  burger.price_list_rate = dec("4.50");
  // The spare zeros in 11.110, and in the quantity 2.50 and rate 16.00 of this line, are there to
  // be dropped: the text columns are expected to hold 11.11, 2.5 and 16.
  burger.discount_percentage = dec("11.110");
  burger.amount = dec("10.00");
  burger.net_amount = dec("8.62");
  burger.tax_amount = dec("1.38");
  burger.tax_rate = dec("16.00");
  burger.item_tax_template = "VAT 16";
  burger.warehouse = "Kitchen - TF";
  burger.bill_discount = dec("0.905");  // 0.90
  // The quotes inside the second rule name have to be escaped when the list is stored as a JSON
  // array.
  burger.pricing_rules = {"Happy Hour", "Combo \"A\""};
  burger.batch_no = "B-7";
  burger.batch_expiry = "2026-04-01";
  burger.tax_code = "S";
  // The free line leaves its pricing rules and tax code unset, so one sale covers both filled and
  // empty line columns.
  NewInvoiceItem water = testing::sale_line(2, "1", "0.00");
  water.is_free_item = true;
  sale.items = {burger, water};

  sale.taxes = {NewInvoiceTax{.idx = 1,
                              .charge_type = "On Net Total",
                              .account_head = "VAT - TF",
                              .description = "VAT 16%",
                              .rate = dec("16.000"),
                              .included_in_print_rate = true,
                              .tax_amount = dec("2.015")}};
  // Payments carry no index of their own. Their place in this list becomes idx 1 and 2 in the
  // table, so reordering them changes what the test must expect.
  sale.payments = {
      NewInvoicePayment{.mode_of_payment = "Cash", .payment_type = "Cash", .amount = dec("5"), .tendered = dec("5")},
      NewInvoicePayment{.mode_of_payment = "Visa",
                        .payment_type = "Card",
                        .amount = dec("15.00"),
                        .tendered = dec("15.00"),
                        .reference = "RRN-778",
                        .card_last4 = "4242",
                        .terminal_payment_id = "tp-1"}};
  return sale;
}

// The sale and its event in one immediate transaction, as the sales service
// records them; rolled back on the first failure.
Result<void> record_sale(Connection& db, const NewSalesInvoice& sale, const NewOutboxEvent& event) {
  // An immediate transaction takes SQLite's write lock at the start rather than at the first
  // write. It has to be open before the first insert, and either early return below leaves it
  // uncommitted, so its destructor undoes what was already written.
  Transaction transaction(db, TransactionKind::immediate);
  if (auto stored = insert_sales_invoice(db, sale, at(12, 30)); !stored) return stored;
  // The sale goes in first, so an event that is refused here finds invoice rows already written;
  // that is the case where the rollback matters. Only the error is passed on, since this function
  // has no value to return.
  if (auto queued = insert_outbox_event(db, event, at(12, 30)); !queued) return std::unexpected(queued.error());
  transaction.commit();
  return {};
}

// The result is dereferenced unchecked, so the query must yield a row. COUNT(*) does so even on an
// empty table; a plain column may be read only once a sale is known to be stored.
std::int64_t count(Connection& db, const std::string& sql) { return std::get<0>(*db.query_row<std::int64_t>(sql)); }

// Row totals of the five tables one sale touches. The defaulted comparison lets a test check them
// all in one expectation, and a leftover row in any one of them makes it fail.
struct Counts {
  std::int64_t invoices, items, taxes, payments, events;
  bool operator==(const Counts&) const = default;
};

Counts counts(Connection& db) {
  return {count(db, "SELECT COUNT(*) FROM sales_invoice"), count(db, "SELECT COUNT(*) FROM sales_invoice_item"),
          count(db, "SELECT COUNT(*) FROM sales_invoice_tax"), count(db, "SELECT COUNT(*) FROM sales_invoice_payment"),
          count(db, "SELECT COUNT(*) FROM sync_outbox")};
}

TEST(SalesInvoiceStore, StoresTheWholeSaleWithItsEvent) {
  Connection db = testing::core_connection(at(8, 0));
  const NewSalesInvoice sale = full_sale();
  ASSERT_TRUE(record_sale(db, sale, sale_event(sale)));

  const auto header = db.query_row<std::string, std::int64_t, std::string, std::int64_t, std::int64_t, std::int64_t,
                                   std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t>(
      "SELECT offline_number, currency_precision, total_qty, total_minor, net_total_minor, total_taxes_minor, "
      "grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, change_amount_minor "
      "FROM sales_invoice WHERE local_id = 'inv-full'");
  ASSERT_TRUE(header);
  // Amounts at two places are rounded half to even: 20.005 is 2000.5 minor units and goes down to
  // 2000, while 2.015 is 201.5 and goes up to 202. Rounding half up would give 2001 for the first.
  EXPECT_EQ(*header, std::make_tuple(std::string("T1-000042"), std::int64_t{2}, std::string("3.5"), std::int64_t{2000},
                                     std::int64_t{1810}, std::int64_t{202}, std::int64_t{2012}, std::int64_t{-12},
                                     std::int64_t{2000}, std::int64_t{2000}, std::int64_t{0}));

  const auto rest = db.query_row<std::string, std::string, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                 std::int64_t, std::string, std::string, std::string, std::optional<std::string>>(
      "SELECT tax_breakdown_json, tax_rows_json, bill_discount_minor, loyalty_points, loyalty_amount_minor, "
      "promotion_discount_minor, on_account_minor, sync_state, created_at, updated_at, customer_local_id "
      "FROM sales_invoice WHERE local_id = 'inv-full'");
  ASSERT_TRUE(rest);
  // Inside the JSON, amounts are text padded to the currency's two places, so 12.5 reads "12.50",
  // whereas rates lose their zeros, so 16.000 reads "16". The comparison is on the exact text, so
  // key order and spacing count too.
  EXPECT_EQ(std::get<0>(*rest), R"([{"label":"VAT 16%","rate":"16","taxable":"12.50","tax":"2.00"},)"
                                R"({"label":"Exempt","rate":"0","taxable":"5.60","tax":"0.00"}])");
  EXPECT_EQ(std::get<1>(*rest),
            R"([{"label":"VAT 16%","accountHead":"VAT - TF","rate":"16","taxable":"12.50","tax":"2.00"}])");
  EXPECT_EQ(
      std::make_tuple(std::get<2>(*rest), std::get<3>(*rest), std::get<4>(*rest), std::get<5>(*rest),
                      std::get<6>(*rest)),
      std::make_tuple(std::int64_t{125}, std::int64_t{120}, std::int64_t{120}, std::int64_t{50}, std::int64_t{0}));
  EXPECT_EQ(std::get<7>(*rest), "queued");
  EXPECT_EQ(std::get<8>(*rest), "2026-03-07T12:30:00.000Z");
  // A new sale has both times set from the one moment passed to the insert.
  EXPECT_EQ(std::get<9>(*rest), std::get<8>(*rest));
  // A missing customer is stored as NULL, even though this sale does carry a customer tax id.
  EXPECT_EQ(std::get<10>(*rest), std::nullopt);

  const auto items = db.query<std::int64_t, std::string, std::optional<std::string>, std::string, std::string,
                              std::int64_t, std::string, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                              std::string, std::int64_t, std::string, bool, std::optional<std::string>>(
      "SELECT line_no, item_code, item_name_ar, qty, conversion_factor, price_list_rate_minor, discount_percentage, "
      "rate_minor, amount_minor, net_amount_minor, tax_amount_minor, tax_rate, bill_discount_minor, pricing_rules, "
      "is_free_item, tax_code FROM sales_invoice_item WHERE invoice_local_id = 'inv-full' ORDER BY line_no");
  ASSERT_EQ(items.size(), 2u);
  // The line discount of 0.905 is 90.5 minor units and rounds to the even 90. The item code ITEM-1
  // comes from the line number given to sale_line.
  EXPECT_EQ(
      items[0],
      std::make_tuple(std::int64_t{1}, std::string("ITEM-1"), std::optional<std::string>("برغر"), std::string("2.5"),
                      std::string("1"), std::int64_t{450}, std::string("11.11"), std::int64_t{400}, std::int64_t{1000},
                      std::int64_t{862}, std::int64_t{138}, std::string("16"), std::int64_t{90},
                      std::string(R"(["Happy Hour","Combo \"A\""])"), false, std::optional<std::string>("S")));
  // No pricing rules are stored as an empty JSON array, not as NULL, while a missing tax code does
  // stay NULL. Readers of the two columns have to treat absence differently.
  EXPECT_EQ(std::get<13>(items[1]), "[]");
  EXPECT_TRUE(std::get<14>(items[1]));
  EXPECT_EQ(std::get<15>(items[1]), std::nullopt);

  const auto taxes = db.query<std::int64_t, std::string, std::string, bool, std::int64_t>(
      "SELECT idx, charge_type, rate, included_in_print_rate, tax_amount_minor FROM sales_invoice_tax");
  ASSERT_EQ(taxes.size(), 1u);
  EXPECT_EQ(taxes[0],
            std::make_tuple(std::int64_t{1}, std::string("On Net Total"), std::string("16"), true, std::int64_t{202}));

  const auto payments = db.query<std::int64_t, std::string, std::int64_t, std::int64_t, std::optional<std::string>,
                                 std::optional<std::string>, std::optional<std::string>>(
      "SELECT idx, mode_of_payment, amount_minor, tendered_minor, reference, card_last4, terminal_payment_id "
      "FROM sales_invoice_payment ORDER BY idx");
  ASSERT_EQ(payments.size(), 2u);
  // The cash payment has no reference, card digits or terminal payment, and all three must come
  // back as NULL rather than as empty text.
  EXPECT_EQ(payments[0],
            std::make_tuple(std::int64_t{1}, std::string("Cash"), std::int64_t{500}, std::int64_t{500},
                            std::optional<std::string>(), std::optional<std::string>(), std::optional<std::string>()));
  EXPECT_EQ(payments[1], std::make_tuple(std::int64_t{2}, std::string("Visa"), std::int64_t{1500}, std::int64_t{1500},
                                         std::optional<std::string>("RRN-778"), std::optional<std::string>("4242"),
                                         std::optional<std::string>("tp-1")));

  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = 'inv-full'"), 1);
}

TEST(SalesInvoiceStore, SaleOnAccountWithoutTaxesOrLoyaltyStoresEmptyParts) {
  Connection db = testing::core_connection(at(8, 0));
  NewSalesInvoice sale = plain_sale("inv-1", "T1-1");
  sale.payments.clear();
  sale.paid_amount = dec("0");
  sale.change_amount = dec("0");
  // plain_sale uses three decimals, so 3.5 on account is expected as 3500 below.
  sale.on_account = dec("3.5");
  ASSERT_TRUE(record_sale(db, sale, sale_event(sale)));

  const auto row = db.query_row<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>(
      "SELECT tax_breakdown_json, tax_rows_json, loyalty_points, loyalty_amount_minor, on_account_minor "
      "FROM sales_invoice");
  ASSERT_TRUE(row);
  // Without loyalty the points and amount are stored as zero, and the empty tax lists as "[]", so
  // these columns can be read without a NULL check.
  EXPECT_EQ(*row, std::make_tuple(std::string("[]"), std::string("[]"), std::int64_t{0}, std::int64_t{0},
                                  std::int64_t{3500}));
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sales_invoice_payment"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sales_invoice_item WHERE pricing_rules = '[]'"), 2);
}

TEST(SalesInvoiceStore, PrecisionBoundsAreZeroAndSix) {
  struct Case {
    std::int32_t precision;
    std::optional<std::int64_t> grand_total_minor;  // none: refused
  };
  // The sale's grand total is 3.5. At precision 0 that rounds to 4 and at 6 it becomes 3500000; -1
  // and 7 sit just outside the accepted range and 18 far beyond it.
  const Case cases[] = {{-1, std::nullopt}, {0, 4}, {6, 3'500'000}, {7, std::nullopt}, {18, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.precision);
    // A new database for each case lets the same invoice id be used again and makes the zero
    // counts below meaningful.
    Connection db = testing::core_connection(at(8, 0));
    NewSalesInvoice sale = plain_sale("inv-1", "T1-1");
    sale.currency_precision = c.precision;
    const Result<void> stored = record_sale(db, sale, sale_event(sale));
    if (!c.grand_total_minor) {
      ASSERT_FALSE(stored);
      EXPECT_EQ(stored.error(), CoreError::validation("Unsupported currency precision"));
      // The extra parentheses keep the macro from splitting its arguments at the commas inside the
      // braces.
      EXPECT_EQ(counts(db), (Counts{0, 0, 0, 0, 0}));
    } else {
      ASSERT_TRUE(stored) << stored.error().message;
      EXPECT_EQ(count(db, "SELECT grand_total_minor FROM sales_invoice"), *c.grand_total_minor);
    }
  }
}

// Lines go in several to a statement: whatever their number, each line, tax
// row and payment keeps its own values and its place.
TEST(SalesInvoiceStore, StoresEveryRowWhateverTheirNumber) {
  // A mix of odd and even row counts on both sides of small multiples, so that full groups and
  // leftover rows both occur.
  for (const std::int64_t rows : {1, 2, 3, 7, 8, 11, 15}) {
    SCOPED_TRACE(rows);
    Connection db = testing::core_connection(at(8, 0));
    NewSalesInvoice sale = plain_sale("inv-1", "T1-1");
    sale.items.clear();
    sale.taxes.clear();
    sale.payments.clear();
    std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> lines, taxes, payments;
    for (std::int64_t n = 1; n <= rows; ++n) {
      // Gives every row its own amount that is easy to predict: row 11 gets 11.011, which at three
      // decimals is 11011, or 11 * 1001. Values bound to the wrong row would therefore show. The
      // pattern holds while n stays below 1000.
      const std::string amount = fmt::format("{}.{:03}", n, n);
      sale.items.push_back(testing::sale_line(n, "1", amount));
      sale.taxes.push_back(NewInvoiceTax{.idx = n,
                                         .charge_type = "On Net Total",
                                         .account_head = fmt::format("Tax {}", n),
                                         .description = "Tax",
                                         .rate = dec("16"),
                                         .tax_amount = dec(amount)});
      sale.payments.push_back(NewInvoicePayment{.mode_of_payment = fmt::format("Mode {}", n),
                                                .payment_type = "Bank",
                                                .amount = dec(amount),
                                                .tendered = dec(amount)});
      lines.emplace_back(n, fmt::format("ITEM-{}", n), n * 1001);
      taxes.emplace_back(n, fmt::format("Tax {}", n), n * 1001);
      payments.emplace_back(n, fmt::format("Mode {}", n), n * 1001);
    }
    ASSERT_TRUE(record_sale(db, sale, sale_event(sale, "submit")));
    EXPECT_EQ((db.query<std::int64_t, std::string, std::int64_t>(
                  "SELECT line_no, item_code, amount_minor FROM sales_invoice_item ORDER BY line_no")),
              lines);
    EXPECT_EQ((db.query<std::int64_t, std::string, std::int64_t>(
                  "SELECT idx, account_head, tax_amount_minor FROM sales_invoice_tax ORDER BY idx")),
              taxes);
    EXPECT_EQ((db.query<std::int64_t, std::string, std::int64_t>(
                  "SELECT idx, mode_of_payment, amount_minor FROM sales_invoice_payment ORDER BY idx")),
              payments);
  }
}

TEST(SalesInvoiceStore, AFailureAtAnyStepLeavesNeitherSaleNorEvent) {
  // One way to make recording fail. By default the event is valid and the error comes from the
  // database, so a case names the operation and kind only where they differ.
  struct Case {
    std::string name;
    std::function<void(NewSalesInvoice&)> spoil;
    std::string operation = "submit";
    CoreErrorKind kind = CoreErrorKind::database;
  };
  // The first case leaves the sale intact and spoils the event's operation name, so the failure
  // comes after the whole invoice is written. In the third, 99999999999999999 at three decimals
  // needs about 1e20 minor units, more than a 64-bit integer holds, and is refused by validation
  // before SQLite could store it.
  const Case cases[] = {
      {"outbox insert", [](NewSalesInvoice&) {}, "Not A Snake Name", CoreErrorKind::validation},
      {"repeated line number", [](NewSalesInvoice& s) { s.items[1].line_no = 1; }},
      {"line amount out of range", [](NewSalesInvoice& s) { s.items[1].amount = dec("99999999999999999"); }, "submit",
       CoreErrorKind::validation},
      {"repeated tax idx",
       [](NewSalesInvoice& s) {
         s.taxes = {NewInvoiceTax{.idx = 1, .charge_type = "On Net Total", .account_head = "VAT", .description = "V"},
                    NewInvoiceTax{.idx = 1, .charge_type = "On Net Total", .account_head = "VAT", .description = "V"}};
       }},
      {"terminal payment used twice",
       [](NewSalesInvoice& s) {
         // The payment is copied before the id is set, and the chained assignment then gives both
         // copies the same terminal payment.
         s.payments.push_back(s.payments[0]);
         s.payments[0].terminal_payment_id = s.payments[1].terminal_payment_id = "tp-9";
       }},
      {"unknown shift", [](NewSalesInvoice& s) { s.shift_local_id = "no-such-shift"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection db = testing::core_connection(at(8, 0));
    NewSalesInvoice sale = plain_sale("inv-1", "T1-1");
    // Spoiling comes before sale_event, so the event is built from the sale as it is about to be
    // stored.
    c.spoil(sale);
    const Result<void> stored = record_sale(db, sale, sale_event(sale, c.operation));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, c.kind) << stored.error().message;
    EXPECT_EQ(counts(db), (Counts{0, 0, 0, 0, 0}));
  }
}

TEST(SalesInvoiceStore, LineFailureReportsTheSqliteMessage) {
  Connection db = testing::core_connection(at(8, 0));
  NewSalesInvoice sale = plain_sale("inv-1", "T1-1");
  sale.items[1].line_no = 1;
  // Opened by hand because the insert refuses to run without a transaction. It is never committed,
  // so nothing remains when the test ends.
  Transaction transaction(db, TransactionKind::immediate);
  const Result<void> stored = insert_sales_invoice(db, sale, at(12, 30));
  ASSERT_FALSE(stored);
  // SQLite names the columns of the violated constraint, and the text must reach the caller whole
  // behind the "database error: " prefix.
  EXPECT_EQ(stored.error().message,
            "database error: UNIQUE constraint failed: sales_invoice_item.invoice_local_id, "
            "sales_invoice_item.line_no");
}

TEST(SalesInvoiceStore, RefusesToWriteOutsideATransaction) {
  Connection db = testing::core_connection(at(8, 0));
  // With no transaction open, SQLite would commit each statement by itself, and a failure halfway
  // would leave part of a sale behind. The insert must refuse before its first write, which the
  // zero counts confirm.
  const Result<void> stored = insert_sales_invoice(db, plain_sale("inv-1", "T1-1"), at(12, 30));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, CoreErrorKind::database);
  EXPECT_EQ(counts(db), (Counts{0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace pos
