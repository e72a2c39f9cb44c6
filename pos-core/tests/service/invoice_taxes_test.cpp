/*
 * Checks how stored tax rows and separately computed totals are joined into invoice tax rows:
 * pairing goes by position and numbering starts at 1. The totals must cover the rows, since a
 * shortfall is reported instead of being taken as zero tax.
 */
#include "pos-core/src/service/invoice_taxes.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/decimal_text.hpp"

namespace pos {
namespace {

using testing::dec;

TEST(InvoiceTaxRows, EachRowTakesItsOwnTotalAndAMissingTotalIsRefused) {
  const std::vector<StoredTax> rows = {{"VAT - TF", "VAT 16%", dec("16"), true}, {"Fee - TF", "Fee", dec("1"), false}};
  const std::vector<Decimal> totals = {dec("3.45"), dec("0.20")};

  const auto built = invoice_tax_rows(rows, totals).value();
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[0].idx, 1);
  EXPECT_EQ(built[0].charge_type, "On Net Total");
  EXPECT_TRUE(built[0].included_in_print_rate);
  EXPECT_EQ(built[0].tax_amount, dec("3.45"));
  EXPECT_EQ(built[1].idx, 2);
  EXPECT_EQ(built[1].account_head, "Fee - TF");
  EXPECT_EQ(built[1].tax_amount, dec("0.20"));

  // Two rows meet one total here; no rows with no totals is a valid empty result.
  const auto short_of_one = invoice_tax_rows(rows, std::vector<Decimal>{dec("3.45")});
  ASSERT_FALSE(short_of_one);
  EXPECT_EQ(short_of_one.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(invoice_tax_rows({}, {}).value().empty());
}

}  // namespace
}  // namespace pos
