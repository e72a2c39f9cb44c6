/*
 * Writes invoices with insert_sales_invoice and checks what the load functions give back for the
 * header, lines, payments and tax rows. The fixture stores a return with its optional parts filled
 * and a plain sale; single tests then change columns with SQL to reach values the insert does not
 * produce. Loads of lines, payments and taxes take the invoice's currency precision from the
 * caller, because money is stored as whole minor units. Some unreadable values fall back to
 * defaults while others fail the read, and the tests pin down which do what. The last test
 * compares the stored form handed out by the insert with a later read.
 */
#include "pos-core/src/repo/sales/invoice_reader.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using testing::at;
using testing::dec;

// A return at two places with every optional part filled: a customer, a
// card payment with its reference, a discounted, batched line and a free one.
NewSalesInvoice full_return() {
  // Starts from the shared plain sale, so what is not set here, such as the customer name,
  // currency and cashier, comes from that builder.
  NewSalesInvoice sale = testing::plain_sale("inv-1", "T1-000042");
  sale.is_return = true;
  // Both names of the returned invoice are given; the reader must prefer the display number,
  // T1-000007, over this one.
  sale.return_against_erp = "SINV-0009";
  sale.return_against_display = "T1-000007";
  sale.customer_local_id = std::nullopt;
  sale.customer_tax_id = "3100012345";
  // Two places, where the plain sale has three: -8.62 is stored as -862 minor units.
  sale.currency_precision = 2;
  sale.taxes_and_charges = "Jordan VAT";
  sale.total_qty = dec("-2.50");
  sale.net_total = dec("-8.62");
  sale.total_taxes = dec("-1.38");
  sale.grand_total = dec("-10.03");
  // Rounding closes the gap to the payable total: -10.03 + -0.02 = -10.05, which the two payments
  // below cover with -5.05 and -5.
  sale.rounding_adjustment = dec("-0.02");
  sale.rounded_total = dec("-10.05");
  sale.paid_amount = dec("-10.05");
  sale.change_amount = dec("0");
  sale.remarks = "wrong size";
  sale.bill_discount = dec("-0.90");
  sale.loyalty = RedeemedLoyalty{.points = 25, .amount = dec("2.50")};
  sale.promotion_discount = dec("-0.5");
  sale.on_account = dec("3");
  sale.breakdown = {RateBreakdown{"VAT 16%", dec("16"), dec("-8.62"), dec("-1.38")}};
  // The 0 in the third place does not appear in the JSON text the reader returns; the label,
  // account head, rate and both amounts do.
  sale.tax_rows = {TaxRowShare{"VAT 16%", "VAT - TF", 0, dec("16"), dec("-8.62"), dec("-1.38")}};

  NewInvoiceItem burger = testing::sale_line(3, "-2.50", "4.00");
  burger.item_name_ar = "برغر";
  burger.price_list_rate = dec("4.50");
  // Quantities and rates carry trailing zeros on purpose: the reader is expected to give 11.11 for
  // 11.110. The numbers also fit together, as 4.50 less 11.11 percent rounds to 4.00, and -2.50 x
  // 4.00 = -10.00.
  burger.discount_percentage = dec("11.110");
  burger.amount = dec("-10.00");
  burger.net_amount = dec("-8.62");
  burger.tax_amount = dec("-1.38");
  burger.tax_rate = dec("16.00");
  burger.item_tax_template = "VAT 16";
  burger.against_line_no = 1;
  burger.bill_discount = dec("-0.90");
  // The quotes in the second name have to survive the trip through the JSON text in which the rule
  // names are stored.
  burger.pricing_rules = {"Happy Hour", "Combo \"A\""};
  burger.batch_no = "B-7";
  burger.batch_expiry = "2026-04-01";
  burger.tax_code = "S";
  // Leaves its optional fields unset, so the same read also shows which defaults a bare line comes
  // back with.
  NewInvoiceItem water = testing::sale_line(1, "-1", "0.00");
  water.is_free_item = true;
  sale.items = {burger, water};

  // Given with idx 1 before idx 0; the tax rows must be read back by idx, Service first.
  sale.taxes = {NewInvoiceTax{.idx = 1,
                              .charge_type = "On Net Total",
                              .account_head = "VAT - TF",
                              .description = "VAT 16%",
                              .rate = dec("16.000"),
                              .tax_amount = dec("-1.38")},
                NewInvoiceTax{.idx = 0,
                              .charge_type = "On Net Total",
                              .account_head = "Service - TF",
                              .description = "Service",
                              .rate = dec("0"),
                              .tax_amount = dec("0")}};
  // The card row has a reference and card digits, the cash row neither, so both the filled and the
  // NULL form of those columns are read.
  sale.payments = {
      NewInvoicePayment{.mode_of_payment = "Visa",
                        .payment_type = "Card",
                        .amount = dec("-5.05"),
                        .tendered = dec("-5.05"),
                        .reference = "RRN-778",
                        .card_last4 = "4242"},
      NewInvoicePayment{.mode_of_payment = "Cash", .payment_type = "Cash", .amount = dec("-5"), .tendered = dec("-5")}};
  return sale;
}

// Each test gets its own database file holding inv-1, the full return at two places, and inv-2, a
// plain sale at three.
class InvoiceReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both invoices are written in one immediate transaction, and nothing is kept unless commit is
    // reached.
    Transaction transaction(db_, TransactionKind::immediate);
    ASSERT_TRUE(insert_sales_invoice(db_, full_return(), at(12, 30)));
    ASSERT_TRUE(insert_sales_invoice(db_, testing::plain_sale("inv-2", "T1-000043"), at(12, 31)));
    transaction.commit();
  }

  void execute(std::string_view sql) { db_.execute(sql); }

  // Must stay declared before db_: members are built in this order, so the path exists when the
  // database opens, and destroyed in reverse, so the connection goes before its directory.
  testing::TempDir dir_;
  Connection db_ = testing::open_core_database(dir_ / "pos.db", at(8, 0));
};

TEST_F(InvoiceReaderTest, ReadsBackEveryColumnAsStored) {
  // full_return() sets none of these columns, so they are filled here to make the header
  // comparison cover them too.
  execute(
      "UPDATE sales_invoice SET erp_name = 'SINV-0042', sync_state = 'at_hub', sync_error = 'late', "
      "server_grand_total_minor = -1003, server_rounded_total_minor = -1005, fawtara_status = 'Submitted', "
      "fawtara_document_id = 'FW-1', fawtara_checked_at = '2026-03-07T12:40:00Z' WHERE local_id = 'inv-1'");

  // The result has two layers: the outer one tells whether the read worked, the inner one whether
  // the invoice exists. Both are checked before the value is used.
  const auto header = load_sales_invoice(db_, "inv-1");
  ASSERT_TRUE(header) << header.error().message;
  ASSERT_TRUE(*header);
  // Amounts are whole minor units at two places, so the 2.50 of loyalty is 250 and the 3 on
  // account is 300. The quantity stays text and loses its trailing zero, -2.50 becoming -2.5.
  const StoredInvoice expected{
      .local_id = "inv-1",
      .offline_number = "T1-000042",
      .erp_name = "SINV-0042",
      .is_return = true,
      .return_against = "T1-000007",
      .customer = "Walk-in Customer",
      .customer_name = "Walk-in Customer",
      .customer_tax_id = "3100012345",
      .posting_date = "2026-03-07",
      .posting_time = "12:30:00",
      .currency = "JOD",
      .currency_precision = 2,
      .total_qty = "-2.5",
      .net_total_minor = -862,
      .total_taxes_minor = -138,
      .grand_total_minor = -1003,
      .rounding_adjustment_minor = -2,
      .rounded_total_minor = -1005,
      .change_amount_minor = 0,
      .tax_breakdown_json = R"([{"label":"VAT 16%","rate":"16","taxable":"-8.62","tax":"-1.38"}])",
      .cashier = "cashier@tovira.test",
      .remarks = "wrong size",
      .sync_state = SyncState::at_hub,
      .sync_error = "late",
      .server_grand_total_minor = -1003,
      .server_rounded_total_minor = -1005,
      .created_at = format_utc_millis(at(12, 30)),
      .taxes_and_charges = "Jordan VAT",
      .bill_discount_minor = -90,
      .loyalty_points = 25,
      .loyalty_amount_minor = 250,
      .promotion_discount_minor = -50,
      .fawtara_status = "Submitted",
      .fawtara_document_id = "FW-1",
      .fawtara_checked_at = "2026-03-07T12:40:00Z",
      .tax_rows_json = R"([{"label":"VAT 16%","accountHead":"VAT - TF","rate":"16","taxable":"-8.62","tax":"-1.38"}])",
      .on_account_minor = 300,
  };
  EXPECT_EQ(**header, expected);

  // The 2 is the invoice's precision; with it a stored -1000 reads as -10.00, and another value
  // would shift every amount on the line.
  const auto lines = load_invoice_lines(db_, "inv-1", 2);
  ASSERT_TRUE(lines) << lines.error().message;
  const std::vector<StoredInvoiceLine> expected_lines{
      {.line_no = 1,
       .item_code = "ITEM-1",
       .item_name = "Item 1",
       .qty = dec("-1"),
       .uom = "Nos",
       .conversion_factor = dec("1"),
       .is_free_item = true},
      {.line_no = 3,
       .item_code = "ITEM-3",
       .item_name = "Item 3",
       .item_name_ar = "برغر",
       .qty = dec("-2.5"),
       .uom = "Nos",
       .conversion_factor = dec("1"),
       .price_list_rate = dec("4.5"),
       .discount_percentage = dec("11.11"),
       .rate = dec("4"),
       .amount = dec("-10"),
       .net_amount = dec("-8.62"),
       .tax_amount = dec("-1.38"),
       .tax_rate = dec("16"),
       .item_tax_template = "VAT 16",
       .against_line_no = 1,
       .bill_discount = dec("-0.9"),
       .pricing_rules = {"Happy Hour", "Combo \"A\""},
       .batch_no = "B-7",
       .batch_expiry = "2026-04-01",
       .tax_code = "S"},
  };
  // Decimals compare by value, so -10 here equals the -10.00 that was read. The number of places
  // needs the separate check on the text.
  EXPECT_EQ(*lines, expected_lines);
  // Money keeps the invoice's places.
  EXPECT_EQ((*lines)[1].amount.to_string(), "-10.00");

  const auto payments = load_invoice_payments(db_, "inv-1", 2);
  ASSERT_TRUE(payments) << payments.error().message;
  // Payment amounts are text with the invoice's places, so the -5 that was written comes back as
  // -5.00.
  EXPECT_EQ(*payments, (std::vector<InvoicePayment>{{"Visa", "-5.05", "-5.05", "RRN-778", "4242"},
                                                    {"Cash", "-5.00", "-5.00", std::nullopt, std::nullopt}}));

  const auto taxes = load_invoice_tax_rows(db_, "inv-1", 2);
  ASSERT_TRUE(taxes) << taxes.error().message;
  EXPECT_EQ(*taxes, (std::vector<InvoiceTaxRow>{{"Service - TF", "Service", dec("0"), dec("0")},
                                                {"VAT - TF", "VAT 16%", dec("16"), dec("-1.38")}}));
}

TEST_F(InvoiceReaderTest, AbsentAndUnreadableValuesReadAsTheirDefaults) {
  // With no display number the back-office name takes its place as the returned invoice. The sync
  // state parked is not a known one and must read as queued rather than fail the load.
  execute(
      "UPDATE sales_invoice SET return_against_display = NULL, return_against_erp = 'SINV-0009', "
      "customer = NULL, sync_state = 'parked', server_rounded_total_minor = NULL, tax_rows_json = NULL "
      "WHERE local_id = 'inv-2'");
  // A quantity that is no number reads as zero. One entry that is not a string empties the whole
  // rule list, so the valid A is dropped along with the 3.
  execute(
      "UPDATE sales_invoice_item SET qty = 'two', tax_rate = '', pricing_rules = '[\"A\", 3]' "
      "WHERE invoice_local_id = 'inv-2' AND line_no = 1");
  execute("UPDATE sales_invoice_item SET pricing_rules = 'not json' WHERE invoice_local_id = 'inv-2' AND line_no = 2");

  const auto header = load_sales_invoice(db_, "inv-2");
  ASSERT_TRUE(header && *header);
  const StoredInvoice& invoice = **header;
  EXPECT_EQ(invoice.return_against, "SINV-0009");
  EXPECT_EQ(invoice.customer, std::nullopt);
  EXPECT_EQ(invoice.erp_name, std::nullopt);
  EXPECT_EQ(invoice.sync_state, SyncState::queued);
  EXPECT_EQ(invoice.server_grand_total_minor, std::nullopt);
  EXPECT_EQ(invoice.tax_rows_json, std::nullopt);
  EXPECT_EQ(invoice.fawtara_status, std::nullopt);
  // The plain sale was stored with three places, which is why the lines are loaded with 3 and an
  // amount shows as 1.500.
  EXPECT_EQ(invoice.currency_precision, 3u);

  const auto lines = load_invoice_lines(db_, "inv-2", 3);
  // The size is checked in the same assertion because the indexing below would run past the end of
  // a shorter list.
  ASSERT_TRUE(lines && lines->size() == 2);
  EXPECT_EQ((*lines)[0].qty, Decimal());
  EXPECT_EQ((*lines)[0].tax_rate, Decimal());
  EXPECT_EQ((*lines)[0].pricing_rules, std::vector<std::string>{});
  EXPECT_EQ((*lines)[1].pricing_rules, std::vector<std::string>{});
  EXPECT_EQ((*lines)[1].against_line_no, std::nullopt);
  EXPECT_EQ((*lines)[1].amount.to_string(), "1.500");
}

TEST_F(InvoiceReaderTest, AnUnknownInvoiceIsNoneAndHasNoRows) {
  const auto missing = load_sales_invoice(db_, "nope");
  // A missing invoice is a successful read with an empty value, so callers have to check both
  // layers. The list loads simply return no rows for it.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  EXPECT_EQ(sales_invoice_exists(db_, "nope"), false);
  EXPECT_EQ(sales_invoice_exists(db_, "inv-2"), true);
  EXPECT_EQ(load_invoice_lines(db_, "nope", 2), std::vector<StoredInvoiceLine>{});
  EXPECT_EQ(load_invoice_payments(db_, "nope", 2), std::vector<InvoicePayment>{});
  // A sale without taxes has no tax rows.
  EXPECT_EQ(load_invoice_tax_rows(db_, "inv-2", 3), std::vector<InvoiceTaxRow>{});
}

TEST_F(InvoiceReaderTest, AStoredValueOfTheWrongTypeFailsTheRead) {
  // Each case damages one column and names the load that has to notice it. Text in a money column
  // fails the read, unlike the text quantity above that became zero, so a broken amount cannot
  // pass for 0.
  const struct {
    std::string_view name;
    std::string_view damage;
    // Tells only whether the load failed; the error kind and message are checked once, after the
    // loop.
    std::function<bool(Connection&)> read;  // true when the read failed with a database error
  } cases[] = {
      {"header amount", "UPDATE sales_invoice SET grand_total_minor = 'ten'",
       [](Connection& db) { return !load_sales_invoice(db, "inv-1"); }},
      {"header text", "UPDATE sales_invoice SET erp_name = x'00ff' WHERE local_id = 'inv-1'",
       [](Connection& db) { return !load_sales_invoice(db, "inv-1"); }},
      {"precision out of range", "UPDATE sales_invoice SET currency_precision = 40",
       [](Connection& db) { return !load_sales_invoice(db, "inv-1"); }},
      {"line amount", "UPDATE sales_invoice_item SET amount_minor = 1.5",
       [](Connection& db) { return !load_invoice_lines(db, "inv-1", 2); }},
      {"line number", "UPDATE sales_invoice_item SET against_line_no = 4294967296",
       [](Connection& db) { return !load_invoice_lines(db, "inv-1", 2); }},
      {"payment amount", "UPDATE sales_invoice_payment SET tendered_minor = 'five'",
       [](Connection& db) { return !load_invoice_payments(db, "inv-1", 2); }},
      {"tax amount", "UPDATE sales_invoice_tax SET tax_amount_minor = 'none'",
       [](Connection& db) { return !load_invoice_tax_rows(db, "inv-1", 2); }},
  };
  // The savepoint confines the damage to one pass. If the text in grand_total_minor stayed, the
  // following header cases would fail because of it and prove nothing about their own column.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Savepoint savepoint(db_);
    // SQLite keeps a value that does not fit the column's type, such as 'ten' or 1.5 in an integer
    // column, so the update succeeds and the trouble shows only on reading. The line number
    // 4294967296 is an integer, but one more than 32 unsigned bits can hold.
    execute(c.damage);
    EXPECT_TRUE(c.read(db_));
  }
  // The message is the database's own, behind the common prefix.
  execute("UPDATE sales_invoice SET grand_total_minor = 'ten' WHERE local_id = 'inv-1'");
  const auto failed = load_sales_invoice(db_, "inv-1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(failed.error().message.starts_with("database error: ")) << failed.error().message;
}

// What an invoice reads back is known without reading it: the stored form
// made from the document is what the reader gives, for a return with every
// optional part (lines stored out of order, a return against a back-office
// name only), plain and taxed sales at several precisions.
TEST(InvoiceStoredForm, IsWhatTheReaderReadsBack) {
  const testing::TempDir dir;
  Connection db = testing::open_core_database(dir / "pos.db", at(8, 0));
  // Keeps the card payment and batched line of the full return but drops the display number, so
  // the stored form has to fall back to the back-office name just as the reader does.
  NewSalesInvoice against_erp = full_return();
  against_erp.local_id = "inv-erp";
  against_erp.offline_number = "T1-000099";
  against_erp.return_against_display = std::nullopt;
  against_erp.remarks = std::nullopt;
  against_erp.loyalty = std::nullopt;
  NewSalesInvoice whole = testing::taxed_sale("inv-0", "T1-000100");
  // With no decimal places a minor unit is a whole unit, so amounts are rounded and scaled
  // differently from the other invoices.
  whole.currency_precision = 0;
  whole.total_qty = dec("10.000");
  NewSalesInvoice three = testing::taxed_sale("inv-3", "T1-000101");
  // Trailing zeros in the quantity and factor show whether the stored form normalizes decimals in
  // the same way as a read from the database.
  three.items.back().qty = dec("1.500");
  three.items.back().conversion_factor = dec("0.1250");
  // Rule names that the text escapes, and one that is not UTF-8: the reader
  // reads no names from a text it cannot parse.
  NewSalesInvoice rules = testing::plain_sale("inv-r", "T1-000103");
  rules.items[0].pricing_rules = {"Tab\there", "\"Two\" for one", "Ünï \\ code", std::string(1, '\x01')};
  // The bad bytes spoil the list as a whole, so Fine is lost with them and the stored form must
  // show no names for this line either.
  rules.items[1].pricing_rules = {"Fine", "\xff\xfe"};
  const std::vector<NewSalesInvoice> invoices = {full_return(), against_erp, testing::plain_sale("inv-p", "T1-000102"),
                                                 whole,         three,       rules};
  for (const NewSalesInvoice& invoice : invoices) {
    SCOPED_TRACE(invoice.local_id);
    // The extra 417 ms make sure created_at carries the same fraction in both forms; a full minute
    // would hide a dropped one.
    const Instant now = at(12, 30) + std::chrono::milliseconds(417);
    StoredSalesInvoice written;
    {
      Transaction transaction(db, TransactionKind::immediate);
      // The last argument receives the stored form while the rows are written. It must match a
      // later read exactly, since its users never make that read.
      ASSERT_TRUE(insert_sales_invoice(db, invoice, now, &written));
      transaction.commit();
    }
    const StoredSalesInvoice* stored = &written;
    // Runs after the transaction's block has closed, so it sees the committed rows.
    const auto head = load_sales_invoice(db, invoice.local_id);
    ASSERT_TRUE(head && *head);
    EXPECT_EQ(stored->invoice, **head);
    const auto precision = static_cast<std::uint32_t>(invoice.currency_precision);
    EXPECT_EQ(stored->lines, load_invoice_lines(db, invoice.local_id, precision).value());
    EXPECT_EQ(stored->payments, load_invoice_payments(db, invoice.local_id, precision).value());
  }
}

}  // namespace
}  // namespace pos
