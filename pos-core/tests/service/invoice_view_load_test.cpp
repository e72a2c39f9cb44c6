/*
 * Stores sales in a database of its own, loads them back through load_invoice_view and compares
 * the text and grouping that come out. A test may store several sales, then change rows by SQL or
 * cache a profile, and must do so before the load it wants to influence. Amounts go in as decimals
 * and come out as strings at the invoice's precision. Line discounts, merged batches and the
 * receipt QR are worked out while loading, so they depend on what the database holds at that
 * moment.
 */
#include "pos-core/src/service/invoice_view_load.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/receipt/receipt_qr.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using testing::at;
using testing::dec;

// A sale at two places: grand total 10.03, rounded to 10.05, paid in cash.
NewSalesInvoice rounded_sale(std::string_view local_id) {
  // The offline number is built from the local id, so sales with different ids also differ in
  // their numbers and can share one database.
  NewSalesInvoice sale = testing::plain_sale(local_id, "T1-" + std::string(local_id));
  sale.currency_precision = 2;
  sale.total = dec("10.03");
  sale.net_total = dec("10.03");
  sale.grand_total = dec("10.03");
  sale.rounding_adjustment = dec("0.02");
  sale.rounded_total = dec("10.05");
  // Cash tendered is 11 against a rounded total of 10.05, which leaves 0.95; the payment covers
  // the rounded total, so nothing goes on account.
  sale.change_amount = dec("0.95");
  sale.items = {testing::sale_line(1, "1", "10.03")};
  sale.payments = {NewInvoicePayment{
      .mode_of_payment = "Cash", .payment_type = "Cash", .amount = dec("10.05"), .tendered = dec("11")}};
  return sale;
}

// A line of 1.250 milk a unit from one batch.
NewInvoiceItem batch_line(std::int64_t line_no, std::string_view qty, std::string_view amount, std::string_view batch,
                          std::string_view expiry) {
  // The amount is taken as given, so callers keep it equal to qty times 1.250. Item code and name
  // are overwritten because sale_line derives the code from the line number, and lines of
  // different items could not stand for one batch split.
  NewInvoiceItem item = testing::sale_line(line_no, qty, amount);
  item.item_code = "MILK";
  item.item_name = "Milk";
  item.price_list_rate = dec("1.250");
  item.rate = dec("1.250");
  item.conversion_factor = dec("1.000");
  item.batch_no = std::string(batch);
  item.batch_expiry = std::string(expiry);
  return item;
}

class InvoiceViewLoadTest : public ::testing::Test {
 protected:
  // The assertion returns from this helper alone: a failed insert skips the commit, yet the
  // calling test carries on.
  void store(const NewSalesInvoice& sale) {
    Transaction transaction(db, TransactionKind::immediate);
    const auto stored = insert_sales_invoice(db, sale, at(12, 30));
    ASSERT_TRUE(stored) << stored.error().message;
    transaction.commit();
  }

  // A function with a return value cannot use ASSERT, so a failed load or an absent invoice is
  // recorded as a failure and an empty view is handed back. Callers then fail on their own
  // comparisons instead of dereferencing nothing.
  InvoiceView view(std::string_view local_id) {
    auto loaded = load_invoice_view(db, local_id);
    EXPECT_TRUE(loaded) << loaded.error().message;
    if (!loaded || !*loaded) {
      ADD_FAILURE() << "no view of " << local_id;
      return {};
    }
    return std::move(**loaded);
  }

  // Declared before the connection, so the connection is destroyed first.
  testing::TempDir dir;
  Connection db = testing::open_core_database(dir);
};

TEST_F(InvoiceViewLoadTest, UnknownInvoiceGivesNone) {
  store(rounded_sale("inv-1"));
  // An unknown id is a successful load holding an empty optional, distinct from a database error.
  const auto loaded = load_invoice_view(db, "inv-2");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_FALSE(*loaded);
}

TEST_F(InvoiceViewLoadTest, HeaderTotalsAndPaymentsAtTheInvoicePrecision) {
  store(rounded_sale("inv-1"));
  const InvoiceView shown = view("inv-1");
  EXPECT_EQ(shown.summary.local_id, "inv-1");
  EXPECT_EQ(shown.summary.offline_number, "T1-inv-1");
  EXPECT_EQ(shown.summary.sync_state, SyncState::queued);
  // The summary carries the rounded total, 10.05, while the totals below keep the unrounded 10.03
  // beside it.
  EXPECT_EQ(shown.summary.grand_total, "10.05");
  EXPECT_EQ(shown.totals.grand_total, "10.03");
  EXPECT_EQ(shown.totals.rounded_total, "10.05");
  EXPECT_EQ(shown.totals.rounding_adjustment, "0.02");
  EXPECT_EQ(shown.totals.net_total, "10.03");
  EXPECT_EQ(shown.totals.total_taxes, "0.00");
  EXPECT_EQ(shown.totals.subtotal, "10.03");
  EXPECT_EQ(shown.totals.line_discount, "0.00");
  EXPECT_EQ(shown.change_amount, "0.95");
  EXPECT_EQ(shown.on_account, "0.00");
  EXPECT_EQ(shown.payments, (std::vector<InvoicePayment>{{"Cash", "10.05", "11.00", std::nullopt, std::nullopt}}));
  EXPECT_FALSE(shown.server_totals);
  EXPECT_FALSE(shown.fawtara);
  EXPECT_FALSE(shown.zatca_qr);
  EXPECT_TRUE(shown.totals.tax_breakdown.empty());

  // A cached profile changes nothing of what is shown.
  const std::string profile = testing::profile_text();
  ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(profile).value(), parse_json(profile).value(), at(8, 0)));
  EXPECT_EQ(view("inv-1"), shown);
}

TEST_F(InvoiceViewLoadTest, ReceiptQrWhenTheCompanyAsksForIt) {
  store(rounded_sale("inv-1"));
  JsonValue document = parse_json(testing::profile_text()).value();
  // The company is set before the document is read, so the bootstrap and the cached JSON agree on
  // the QR setting.
  document.set("company", parse_json(R"({"name":"TF","tax_id":"300000000000003","receipt_qr":"zatca_tlv"})").value());
  const Bootstrap bootstrap = read_bootstrap(document).value();
  ASSERT_TRUE(save_profile_cache(db, bootstrap, document, at(8, 0)));
  const InvoiceView shown = view("inv-1");
  // The expected code is computed from the loaded view itself: this checks that the view carries
  // the code for its own figures, not how the code is encoded.
  const auto expected = zatca_qr(bootstrap, shown);
  ASSERT_TRUE(expected && *expected) << expected.error().message;
  EXPECT_EQ(shown.zatca_qr, **expected);
}

TEST_F(InvoiceViewLoadTest, LoyaltyServerTotalsFawtaraAndBreakdown) {
  NewSalesInvoice loyal = rounded_sale("loyal");
  loyal.loyalty = RedeemedLoyalty{.points = 25, .amount = dec("2.50")};
  loyal.breakdown = {RateBreakdown{"VAT 0%", dec("0"), dec("10.03"), dec("0")}};
  store(loyal);
  // The server total is given in minor units: 1003 at two places reads 10.03.
  ASSERT_TRUE(mark_sales_invoice_synced(db, "loyal", {.erp_name = "SINV-1", .server_grand_total = 1003}, at(13, 0)));
  store(rounded_sale("checked"));
  // A check time without a document id gives no fawtara block, and a breakdown that is not JSON
  // loads as empty instead of failing the view.
  db.execute(
      "UPDATE sales_invoice SET fawtara_checked_at = '2026-03-07T13:00:00Z', tax_breakdown_json = 'not json' "
      "WHERE local_id = 'checked'");
  store(rounded_sale("sent"));
  db.execute("UPDATE sales_invoice SET fawtara_document_id = 'D-9', tax_breakdown_json = '[]' WHERE local_id = 'sent'");

  const InvoiceView with_loyalty = view("loyal");
  ASSERT_EQ(with_loyalty.payments.size(), 2u);
  // Redeemed points appear as a further payment after the cash, with the tendered figure equal to
  // the amount.
  EXPECT_EQ(with_loyalty.payments[1], (InvoicePayment{"Loyalty points", "2.50", "2.50", std::nullopt, std::nullopt}));
  EXPECT_EQ(with_loyalty.server_totals, (ServerTotals{"10.03", "10.03"}));
  EXPECT_EQ(with_loyalty.summary.erp_name, "SINV-1");
  // The rate stays a bare 0 while the tax amount is padded to 0.00.
  EXPECT_EQ(with_loyalty.totals.tax_breakdown, (std::vector<TaxBreakdownRow>{{"VAT 0%", "0", "10.03", "0.00"}}));

  const InvoiceView checked = view("checked");
  EXPECT_EQ(checked.payments.size(), 1u);
  EXPECT_FALSE(checked.fawtara);
  EXPECT_TRUE(checked.totals.tax_breakdown.empty());

  const InvoiceView sent = view("sent");
  EXPECT_EQ(sent.fawtara, (FawtaraInfo{std::nullopt, "D-9", std::nullopt}));
  EXPECT_TRUE(sent.totals.tax_breakdown.empty());
}

// The discount is qty times list rate, less the amount and the bill discount share: 2 x 5.00 -
// 8.00 - 1.00 = 1.00. The subtotal adds the share back, 8.00 + 1.00 = 9.00. A price above the list
// shows 0.00, not -1.00, whereas a return gives -10.00 + 8.00 = -2.00.
TEST_F(InvoiceViewLoadTest, LineDiscountAgainstThePriceListAndSubtotal) {
  // With this rule stored, the 2.00 off a line naming PR-1 counts as a promotion and not as line
  // discount; a line naming a rule that is gone shows the 2.00.
  db.execute(
      "INSERT INTO pricing_rule (name, title, apply_on, price_or_product_discount, rate_or_discount, "
      "discount_percentage, items_json, updated_at) VALUES ('PR-1', 'Tea time', 'Item Code', 'Price', "
      "'Discount Percentage', '20', '[{\"item_code\":\"ITEM-1\",\"uom\":null}]', 'x')");
  struct Line {
    std::string_view qty, price_list_rate, amount, bill_discount;
    bool is_free_item = false;
    std::vector<std::string> pricing_rules{};
  };
  const struct {
    std::string_view name;
    Line line;
    std::string_view line_discount, subtotal;
  } cases[] = {
      {"discounted with a bill discount share", {"2", "5.00", "8.00", "1.00"}, "1.00", "9.00"},
      {"priced above the list", {"2", "5.00", "11.00", "0"}, "0.00", "11.00"},
      {"a return keeps its sign", {"-2", "5.00", "-8.00", "0"}, "-2.00", "-8.00"},
      {"a free item", {"1", "5.00", "1.00", "0", true}, "0.00", "1.00"},
      {"a price rule that still exists", {"2", "5.00", "8.00", "0", false, {"PR-1"}}, "0.00", "8.00"},
      {"a rule no longer stored", {"2", "5.00", "8.00", "0", false, {"PR-gone"}}, "2.00", "8.00"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "inv-" + std::to_string(++n);
    NewSalesInvoice sale = rounded_sale(id);
    NewInvoiceItem item = testing::sale_line(1, c.line.qty, c.line.amount);
    item.price_list_rate = dec(c.line.price_list_rate);
    item.bill_discount = dec(c.line.bill_discount);
    item.is_free_item = c.line.is_free_item;
    item.pricing_rules = c.line.pricing_rules;
    // The header totals stay at 10.03 in every case, so the expected subtotals can come only from
    // the line.
    sale.items = {item};
    store(sale);
    const InvoiceView shown = view(id);
    EXPECT_EQ(shown.totals.line_discount, c.line_discount);
    EXPECT_EQ(shown.totals.subtotal, c.subtotal);
    ASSERT_EQ(shown.lines.size(), 1u);
    // A rule that is no longer stored still counts as a promotion on the line.
    EXPECT_EQ(shown.lines[0].promotions.size(), c.line.pricing_rules.size());
  }
}

TEST_F(InvoiceViewLoadTest, BatchSplitLinesShowAsOne) {
  NewSalesInvoice sale = testing::plain_sale("inv-1", "T1-1");  // three places, posted 2026-03-07
  sale.items = {batch_line(1, "1.000", "1.250", "B1", "2026-04-01"), batch_line(2, "2", "2.500", "B2", "2027-01-01"),
                batch_line(3, "1", "1.250", "B1", "2027-01-01"), testing::sale_line(4, "1", "2.000")};
  store(sale);

  const InvoiceView shown = view("inv-1");
  ASSERT_EQ(shown.lines.size(), 3u);
  const QuotedLine& milk = shown.lines[0];
  EXPECT_EQ(milk.line_no, 1u);
  EXPECT_EQ(milk.qty, "3");
  EXPECT_EQ(milk.stock_units, "3");
  EXPECT_EQ(milk.conversion_factor, "1");
  EXPECT_EQ(milk.amount, "3.750");
  EXPECT_EQ(milk.net_amount, "3.750");
  EXPECT_EQ(milk.price_list_rate, "1.250");
  // The last field is true for the batch expiring 25 days after posting and false for the one
  // expiring in 2027.
  EXPECT_EQ(milk.batches,
            (std::vector<BatchAllocation>{{"B1", "2026-04-01", "1", true}, {"B2", "2027-01-01", "2", false}}));
  // B1 is listed already: its second line stays a line of its own.
  EXPECT_EQ(shown.lines[1].line_no, 3u);
  EXPECT_EQ(shown.lines[1].batches.size(), 1u);
  EXPECT_EQ(shown.lines[2].item_code, "ITEM-4");
  EXPECT_TRUE(shown.lines[2].batches.empty());
  EXPECT_EQ(shown.totals.subtotal, "7.000");
}

// The two lines differ in batch, as mergeable ones do, so the factor alone keeps them apart. One
// unit at factor 6 is 6 stock units; a single line of qty 2 has one factor and could not express 1
// + 6.
TEST_F(InvoiceViewLoadTest, BatchLinesOfAnotherConversionFactorStayApart) {
  NewSalesInvoice sale = testing::plain_sale("inv-1", "T1-1");
  NewInvoiceItem other_factor = batch_line(2, "1", "1.250", "B2", "2027-01-01");
  other_factor.conversion_factor = dec("6");
  sale.items = {batch_line(1, "1", "1.250", "B1", "2027-01-01"), other_factor};
  store(sale);

  const InvoiceView shown = view("inv-1");
  ASSERT_EQ(shown.lines.size(), 2u);
  EXPECT_EQ(shown.lines[0].stock_units, "1");
  EXPECT_EQ(shown.lines[1].stock_units, "6");
}

}  // namespace
}  // namespace pos
