/*
 * Checks how an invoice's tax rows come about: rebuilt from booked taxes and invoice lines, or
 * taken from stored JSON when that can be read. The first test calls the rebuild directly on
 * values in memory. The second saves a sale in a temporary database, loads its lines and passes
 * them with different JSON texts to the function that chooses the source. Spoiling the booked tax
 * in the database has to come last, because the earlier cases still rebuild from it.
 */
#include "pos-core/src/service/tax_rows.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using testing::at;
using testing::dec;

StoredInvoiceLine line(std::string_view net_amount, std::string_view tax_rate) {
  return StoredInvoiceLine{.net_amount = dec(net_amount), .tax_rate = dec(tax_rate)};
}

// The account head comes before the description here, while the expected rows start with the label
// and put the account head second.
const InvoiceTaxRow kVat15{"VAT - XY", "VAT 15%", dec("15"), dec("1.49")};

// A single tax is split into one row per line rate, and the rounding difference goes to one group
// so that the rows add up to the booked tax. Three lines of 3.33 make 9.99, and 15% of that is
// 1.4985, or 1.50 to the nearest cent, so 0.01 comes off to reach the booked 1.49.
TEST(TaxRows, RebuildSplitsOneTaxByRateAndKeepsTheBookedTotal) {
  const struct {
    std::string_view name;
    std::vector<InvoiceTaxRow> taxes;
    std::vector<StoredInvoiceLine> lines;
    // Compared as a whole list, so the order counts: rising rates within one tax, but the given
    // order for two taxes.
    std::vector<TaxRowTotal> expected;
  } cases[] = {
      {"rounding difference added",
       {kVat15},
       {line("3.33", "15"), line("3.33", "15"), line("3.33", "15")},
       {{"VAT 15%", "VAT - XY", "15", "9.99", "1.49"}}},
      {"a second rate is labelled by the name's stem",
       {{"VAT - XY", "VAT 15%", dec("15"), dec("1.50")}},
       {line("10.00", "15"), line("5.00", "0")},
       {{"VAT 0%", "VAT - XY", "0", "5.00", "0.00"}, {"VAT 15%", "VAT - XY", "15", "10.00", "1.50"}}},
      {"equal groups: the higher rate takes the difference",
       {{"VAT - XY", "VAT 10%", dec("10"), dec("0.11")}},
       {line("1.00", "5"), line("0.50", "10")},
       {{"VAT 5%", "VAT - XY", "5", "1.00", "0.05"}, {"VAT 10%", "VAT - XY", "10", "0.50", "0.06"}}},
      {"the largest group takes the difference",
       {{"VAT - XY", "VAT 10%", dec("10"), dec("2.02")}},
       {line("0.50", "10"), line("20.00", "10"), line("1.00", "0.5")},
       {{"VAT 0.5%", "VAT - XY", "0.5", "1.00", "0.00"}, {"VAT 10%", "VAT - XY", "10", "20.50", "2.02"}}},
      {"5.50 and 5.5 are one rate; no description names the account head",
       {{"Output Tax - XY", "", dec("5.5"), dec("1.10")}},
       {line("10.00", "5.50"), line("10.00", "5.5")},
       {{"Output Tax 5.5%", "Output Tax - XY", "5.5", "20.00", "1.10"}}},
      {"one tax without lines", {kVat15}, {}, {}},
      {"two taxes: each over the whole net total",
       {{"VAT - XY", "VAT 10%", dec("10"), dec("1.00")}, {"Service - XY", "Service @ 5", dec("5.0"), dec("0.50")}},
       {line("6.00", "10"), line("4.00", "10")},
       {{"VAT 10%", "VAT - XY", "10", "10.00", "1.00"}, {"Service @ 5", "Service - XY", "5", "10.00", "0.50"}}},
      {"no tax", {}, {line("6.00", "10")}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Groups are ranked by their tax, not their net amount: 1.00 at 5% and 0.50 at 10% both give
    // 0.05, and the tie sends the missing 0.01 to the higher rate.
    const auto rows = rebuild_tax_rows(c.taxes, c.lines, 2);
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(*rows, c.expected);
  }
}

TEST(TaxRows, StoredRowsAreUsedWhenTheyReadAndRebuiltOtherwise) {
  testing::TempDir dir;
  Connection db = testing::open_core_database(dir / "pos.db", at(8, 0));
  const NewSalesInvoice sale = testing::taxed_sale("inv-1", "T1-1");
  {
    Transaction transaction(db, TransactionKind::immediate);
    ASSERT_TRUE(insert_sales_invoice(db, sale, at(12, 30)));
    transaction.commit();
  }
  const auto lines = load_invoice_lines(db, "inv-1", 3);
  ASSERT_TRUE(lines);
  // The two lists differ just in the taxable amount, 21.550 against 21.552, which reveals whether
  // a result was rebuilt or read.
  const std::vector<TaxRowTotal> rebuilt{{"VAT 16%", "VAT - TF", "16", "21.550", "3.448"}};
  const std::vector<TaxRowTotal> stored{{"VAT 16%", "VAT - TF", "16", "21.552", "3.448"}};

  const struct {
    std::string_view name;
    // Absent and unreadable texts both lead to a rebuild without an error, whereas an empty list
    // is readable and gives no rows. The unknown key x is ignored.
    std::optional<std::string> json;
    std::vector<TaxRowTotal> expected;
  } cases[] = {
      {"none stored", std::nullopt, rebuilt},
      {"an empty list", "[]", {}},
      {"a readable list",
       R"([{"label":"VAT 16%","accountHead":"VAT - TF","rate":"16","taxable":"21.552","tax":"3.448","x":1}])", stored},
      {"a positional row", R"([["VAT 16%","VAT - TF","16","21.552","3.448"]])", stored},
      {"not json", "[{", rebuilt},
      {"a repeated key",
       R"([{"label":"VAT 16%","label":"VAT","accountHead":"VAT - TF","rate":"16","taxable":"21.552","tax":"3.448"}])",
       rebuilt},
      {"a key missing", R"([{"label":"VAT 16%","accountHead":"VAT - TF","rate":"16","taxable":"21.552"}])", rebuilt},
      {"a number for a text",
       R"([{"label":"VAT 16%","accountHead":"VAT - TF","rate":16,"taxable":"21.552","tax":"3.448"}])", rebuilt},
      {"not a list", R"({"label":"VAT 16%"})", rebuilt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = tax_rows_for_invoice(db, "inv-1", c.json, *lines, 3);
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(*rows, c.expected);
  }

  // Text in the amount column makes the rebuild fail, which shows that it reads the booked taxes
  // from the database.
  db.execute("UPDATE sales_invoice_tax SET tax_amount_minor = 'lost'");
  const auto failed = tax_rows_for_invoice(db, "inv-1", std::nullopt, *lines, 3);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::database);
  // Stored rows that read need no database.
  EXPECT_TRUE(tax_rows_for_invoice(db, "inv-1", "[]", *lines, 3));
}

}  // namespace
}  // namespace pos
