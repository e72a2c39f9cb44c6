/*
 * Checks the tax calculation of an invoice from single lines up to totals, breakdown and labels.
 * Lines are priced first, their row taxes are summed and rounded into totals, and the tax is then
 * grouped by rate with any rounding rest moved so that the groups match the total. Splitting lines
 * over batches, and adding the detail to totals made without it, are compared with the full
 * calculation. The last tests cover how a tax name is cut from an account head or a description
 * and joined with a rate.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/decimal_print.hpp"

namespace pos {
namespace {

using testing::context;
using testing::dec;
using testing::decs;
using testing::line;
using testing::tax;

// This row and the next differ only in whether the price contains the tax. Templates in the tests
// below override them through the account head "VAT - S".
const StoredTax kVat15 = tax("VAT - S", "VAT 15% - SHOP", "15", false);
const StoredTax kVat15Inclusive = tax("VAT - S", "VAT 15% - SHOP", "15", true);

// The unit rate is rounded before it is multiplied: at no places 2.5 becomes 2, and three units
// make 6, not the 8 that 7.5 would round to. Ties go to the even digit, so 2.345 gives 2.34 and
// 2.355 gives 2.36.
TEST(InvoiceTaxes, LineAmounts) {
  // Row taxes are expected unrounded and the line's tax amount rounded. For 10.00 with 15 percent
  // inside, the net is 10.00 / 1.15 = 8.70, the row tax 8.70 x 0.15 = 1.305, and the tax amount
  // 1.30. Two exclusive rows of 0.0025 are added to 0.005 before rounding, which gives 0.00.
  const struct {
    const char* name;
    std::vector<StoredTax> taxes;
    std::uint32_t precision;
    TaxedLine line;
    std::vector<Decimal> row_taxes;
    const char* rate;
    const char* amount;
    const char* net_amount;
    const char* tax_amount;
  } cases[] = {
      {"a tie rounds down to even", {}, 2, line("1", "2.345"), {}, "2.34", "2.34", "2.34", "0"},
      {"a tie rounds up to even", {}, 2, line("1", "2.355"), {}, "2.36", "2.36", "2.36", "0"},
      {"no places", {}, 0, line("3", "2.5"), {}, "2", "6", "6", "0"},
      {"line discount", {}, 2, line("2", "9.99", {}, "12.5"), {}, "8.74", "17.48", "17.48", "0"},
      {"the discount applies to a fixed rate", {}, 2, line("1", "12", {}, "10", "10"), {}, "9", "9", "9", "0"},
      {"fractional quantity", {}, 2, line("0.333", "1.50"), {}, "1.50", "0.50", "0.50", "0"},
      {"inclusive row", {kVat15Inclusive}, 2, line("1", "10.00"), decs({"1.305"}), "10.00", "10.00", "8.70", "1.30"},
      {"exclusive row", {kVat15}, 2, line("1", "10.00"), decs({"1.5"}), "10.00", "10.00", "10.00", "1.50"},
      {"inclusive and exclusive rows",
       {tax("Levy - S", "Levy", "10", true), tax("VAT - S", "VAT", "5", false)},
       2,
       line("1", "11.00"),
       decs({"1.00", "0.50"}),
       "11.00",
       "11.00",
       "10.00",
       "1.50"},
      {"return line", {kVat15Inclusive}, 2, line("-2", "4.99"), decs({"-1.302"}), "4.99", "-9.98", "-8.68", "-1.30"},
      {"exclusive tax rounded once per line",
       {tax("A - S", "A", "2.5", false), tax("B - S", "B", "2.5", false)},
       2,
       line("1", "0.10"),
       decs({"0.0025", "0.0025"}),
       "0.10",
       "0.10",
       "0.10",
       "0.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TaxedLine> lines{c.line};
    const auto invoice = compute_invoice_taxes(context(c.taxes, c.precision), lines);
    ASSERT_TRUE(invoice) << invoice.error().message;
    // The size must be checked with ASSERT, since the next line reads the first element.
    ASSERT_EQ(invoice->lines.size(), 1u);
    const LineTaxes& taxes = invoice->lines[0];
    EXPECT_EQ(taxes.row_taxes, c.row_taxes);
    EXPECT_EQ(taxes.rate, dec(c.rate));
    EXPECT_EQ(taxes.amount, dec(c.amount));
    EXPECT_EQ(taxes.net_amount, dec(c.net_amount));
    EXPECT_EQ(taxes.tax_amount, dec(c.tax_amount));
  }
}

// The parentheses matter: they ask for count copies of the line, where braces would prefer a list
// of elements.
std::vector<TaxedLine> copies(int count, const TaxedLine& one) { return std::vector<TaxedLine>(count, one); }

// clang-format off
TEST(InvoiceTaxes, Totals) {
  // The rounding adjustment is the rounded total less the grand total, so it can be negative:
  // 10.07 in steps of 0.05 is due as 10.05, with -0.02. Rounding counts whole steps and sends ties
  // to the even count: 10.075 is 201.5 steps and goes up to 202, while 10.025 is 200.5 steps and
  // goes down to 200. The same rule takes 10.50 to 10.00 in whole units.
  const struct {
    const char* name;
    TaxContext context;
    std::vector<TaxedLine> lines;
    std::vector<Decimal> row_totals;
    const char* total;
    const char* net_total;
    const char* total_taxes;
    const char* grand_total;
    const char* rounding_adjustment;
    const char* rounded_total;
  } cases[] = {
      {"inclusive row without difference",
       context({kVat15Inclusive}),
       {line("1", "10.00")},
       decs({"1.30"}),
       "10.00", "8.70", "1.30", "10.00", "0", "10.00"},
      // 34 x 0.0015 rounds to 0.05 against no tax inside the amounts: corrected.
      {"inclusive difference of five minor units",
       context({kVat15Inclusive}, 2, "0.01"),
       copies(34, line("1", "0.01")),
       decs({"0.05"}),
       "0.34", "0.34", "0.05", "0.34", "0", "0.34"},
      // 37 x 0.0015 rounds to 0.06: left as it is.
      {"inclusive difference of six minor units",
       context({kVat15Inclusive}, 2, "0.01"),
       copies(37, line("1", "0.01")),
       decs({"0.06"}),
       "0.37", "0.37", "0.06", "0.43", "0", "0.43"},
      {"correction keeps exclusive rows on top",
       context({tax("Levy - S", "Levy", "15", true), tax("VAT - S", "VAT", "10", false)}, 2, "0.01"),
       copies(34, line("1", "0.01")),
       decs({"0.05", "0.03"}),
       "0.34", "0.34", "0.08", "0.37", "0", "0.37"},
      {"unit 0.05", context({}, 2, "0.05"), {line("1", "10.07")}, {}, "10.07", "10.07", "0", "10.07", "-0.02", "10.05"},
      {"unit 0.05 at three places, tie up", context({}, 3, "0.05"), {line("1", "10.075")}, {},
       "10.075", "10.075", "0", "10.075", "0.025", "10.100"},
      {"unit 0.05 at three places, tie down", context({}, 3, "0.05"), {line("1", "10.025")}, {},
       "10.025", "10.025", "0", "10.025", "-0.025", "10.000"},
      {"no unit rounds to whole units", context({}, 2, "0"), {line("1", "10.50")}, {},
       "10.50", "10.50", "0", "10.50", "-0.50", "10.00"},
      {"a negative unit rounds to whole units", context({}, 2, "-0.05"), {line("1", "10.51")}, {},
       "10.51", "10.51", "0", "10.51", "0.49", "11.00"},
      {"rounding disabled", context({}, 2, "0.05", true), {line("1", "10.07")}, {},
       "10.07", "10.07", "0", "10.07", "0", "10.07"},
      {"exclusive rows", context({kVat15}, 2, "0.05"), {line("2", "3.33")}, decs({"1.00"}),
       "6.66", "6.66", "1.00", "7.66", "-0.01", "7.65"},
      {"return", context({kVat15}, 2, "0.05"), {line("-1", "3.33")}, decs({"-0.50"}),
       "-3.33", "-3.33", "-0.50", "-3.83", "-0.02", "-3.85"},
      {"no lines", context({kVat15Inclusive}, 2, "0.05"), {}, decs({"0"}), "0", "0", "0", "0", "0", "0"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // When the correction applies, it changes the grand total and not the tax: 34 lines keep 0.05
    // of tax while the grand total goes back to 0.34. An exclusive row of 0.034, rounded to 0.03,
    // still comes on top and makes 0.37.
    SCOPED_TRACE(c.name);
    const auto invoice = compute_invoice_taxes(c.context, c.lines);
    ASSERT_TRUE(invoice) << invoice.error().message;
    EXPECT_EQ(invoice->row_totals, c.row_totals);
    EXPECT_EQ(invoice->total, dec(c.total));
    EXPECT_EQ(invoice->net_total, dec(c.net_total));
    EXPECT_EQ(invoice->total_taxes, dec(c.total_taxes));
    EXPECT_EQ(invoice->grand_total, dec(c.grand_total));
    EXPECT_EQ(invoice->rounding_adjustment, dec(c.rounding_adjustment));
    EXPECT_EQ(invoice->rounded_total, dec(c.rounded_total));
  }
}

// An empty invoice is a success with zero totals and not an error. Both detail lists stay empty
// even though the context has a tax row.
TEST(InvoiceTaxes, NoLinesGiveNoBreakdownAndNoShares) {
  const auto invoice = compute_invoice_taxes(context({kVat15}), {});
  ASSERT_TRUE(invoice);
  EXPECT_TRUE(invoice->lines.empty());
  EXPECT_TRUE(invoice->breakdown.empty());
  EXPECT_TRUE(invoice->tax_rows.empty());
  EXPECT_EQ(invoice->total_qty, Decimal());
}

// One expected entry of the breakdown, which joins the tax rows of lines with the same rate. The
// amounts are parsed and compared by value, the rate as text.
struct Group {
  std::string label;
  std::string rate;  // as held: normalised
  const char* taxable;
  const char* tax;
};

struct Share {
  std::string label;
  // Position in the context's taxes. The account head is looked up through it, so it is not
  // written out in the expectations.
  std::size_t row;
  std::string rate;
  const char* taxable;
  const char* tax;
};

// Compares in order, so the sequence of the groups is part of the check. A failed ASSERT leaves
// only this helper, and the calling test goes on; the size check is there to keep the loop within
// both lists.
void expect_groups(const std::vector<RateBreakdown>& actual, const std::vector<Group>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].label, expected[i].label);
    // Compared as text so that a rate written 15.0 must come out as 15, which comparing the values
    // would not show.
    EXPECT_EQ(actual[i].rate.to_string(), expected[i].rate);
    EXPECT_EQ(actual[i].taxable, dec(expected[i].taxable));
    EXPECT_EQ(actual[i].tax, dec(expected[i].tax));
  }
}

void expect_shares(const TaxContext& context, const std::vector<TaxRowShare>& actual,
                   const std::vector<Share>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].label, expected[i].label);
    EXPECT_EQ(actual[i].row, expected[i].row);
    // The share must carry the head of the very row it points to, which ties the label, the index
    // and the account together.
    EXPECT_EQ(actual[i].account_head, context.taxes[expected[i].row].account_head);
    EXPECT_EQ(actual[i].rate.to_string(), expected[i].rate);
    EXPECT_EQ(actual[i].taxable, dec(expected[i].taxable));
    EXPECT_EQ(actual[i].tax, dec(expected[i].tax));
  }
}

TEST(InvoiceTaxes, BreakdownAndTaxRowsByRate) {
  TaxContext ctx = context({kVat15, tax("Levy - S", "", "0", false)});
  ctx.item_rates["Reduced"]["VAT - S"] = dec("5");
  ctx.item_rates["Zero"]["VAT - S"] = dec("0");
  // No tax row has this head, so lines with the template fall back to the 15 percent of the first
  // row.
  ctx.item_rates["Ghost"]["Nowhere - X"] = dec("9");
  // The same rate as the row's own, written with another scale: it must join the 15 percent group
  // and not open a second one.
  ctx.item_rates["Same"]["VAT - S"] = dec("15.0");
  const std::vector<TaxedLine> lines{line("1", "10.00"), line("1", "20.00", "Reduced"), line("1", "4.00", "Ghost"),
                                     line("1", "3.00", "Zero"), line("1", "2.00", "Same")};
  const auto invoice = compute_invoice_taxes(ctx, lines);
  ASSERT_TRUE(invoice);
  EXPECT_EQ(invoice->lines[2].tax_amount, dec("0.60"));  // a template naming another head changes nothing
  // 1.50 + 1.00 + 0.60 + 0.00 + 0.30 = 3.40.
  EXPECT_EQ(invoice->row_totals, decs({"3.40", "0"}));
  // Groups come in rising order of rate. The 15 percent group gathers 10.00, 4.00 and 2.00, taxed
  // 2.40.
  expect_groups(
      invoice->breakdown,
      {{"VAT 0%", "0", "3.00", "0.00"}, {"VAT 5%", "5", "20.00", "1.00"}, {"VAT 15%", "15", "16.00", "2.40"}});
  // Shares are listed row by row, then by rate. The row's full description is used only at the
  // row's own rate; other rates get the short name with the rate. The levy has no description, so
  // its name comes from the account head, and at 0 percent it still shows the whole 39.00 as
  // taxable.
  expect_shares(ctx, invoice->tax_rows,
                {{"VAT 0%", 0, "0", "3.00", "0.00"},
                 {"VAT 5%", 0, "5", "20.00", "1.00"},
                 {"VAT 15% - SHOP", 0, "15", "16.00", "2.40"},
                 {"Levy 0%", 1, "0", "39.00", "0.00"}});
}

TEST(InvoiceTaxes, RoundingRestGoesToTheLargestTax) {
  TaxContext ctx = context({kVat15});
  ctx.item_rates["Reduced"]["VAT - S"] = dec("5");
  // Line taxes 0.02 x 3 and 0.00 against a row total of round(0.05) = 0.05;
  // shares round(0.005) = 0.00 and round(0.045) = 0.04.
  const std::vector<TaxedLine> lines{line("1", "0.10"), line("1", "0.10"), line("1", "0.10"),
                                     line("1", "0.10", "Reduced")};
  const auto invoice = compute_invoice_taxes(ctx, lines);
  ASSERT_TRUE(invoice);
  // The two lists miss this total from opposite sides. The breakdown adds line taxes to 0.06 and
  // must give up 0.01, while the shares add up to 0.04 and must gain 0.01. In both the change
  // falls on the 15 percent entry, the one with the largest tax.
  EXPECT_EQ(invoice->total_taxes, dec("0.05"));
  expect_groups(invoice->breakdown, {{"VAT 5%", "5", "0.10", "0.00"}, {"VAT 15%", "15", "0.30", "0.05"}});
  expect_shares(ctx, invoice->tax_rows,
                {{"VAT 5%", 0, "5", "0.10", "0.00"}, {"VAT 15% - SHOP", 0, "15", "0.30", "0.05"}});

  // Equal taxes 0.01 and 0.01 against round(0.012) = 0.01: the last one gives way.
  TaxContext tie = context({tax("VAT - S", "VAT", "10", false)});
  // 0.06 at 10 percent and 0.03 at 20 percent are both 0.006, so each rounds up to 0.01 and
  // together they are one minor unit over the total. The order of the entries is then the only
  // thing left to decide which one changes.
  tie.item_rates["Double"]["VAT - S"] = dec("20");
  const auto tied = compute_invoice_taxes(tie, std::vector{line("1", "0.06"), line("1", "0.03", "Double")});
  ASSERT_TRUE(tied);
  expect_groups(tied->breakdown, {{"VAT 10%", "10", "0.06", "0.01"}, {"VAT 20%", "20", "0.03", "0.00"}});
  expect_shares(tie, tied->tax_rows, {{"VAT", 0, "10", "0.06", "0.01"}, {"VAT 20%", 0, "20", "0.03", "0.00"}});
}

// Gives one rate for each tax row, in the order of the rows: the template's rate where it names
// the row's head, otherwise the row's own.
TEST(InvoiceTaxes, LineTaxRates) {
  TaxContext ctx = context({kVat15, tax("Levy - S", "Levy", "2", true)});
  ctx.item_rates["Reduced"]["VAT - S"] = dec("5");
  ctx.item_rates["Reduced"]["Nowhere - X"] = dec("9");
  // The leading space belongs to the name. Names are compared exactly, so "Spaced" without it and
  // "reduced" in lower case find no template and get the rows' own rates.
  ctx.item_rates[" Spaced"]["Levy - S"] = dec("0");
  const struct {
    std::optional<std::string> name;
    std::vector<Decimal> rates;
  } cases[] = {
      {std::nullopt, decs({"15", "2"})}, {"Reduced", decs({"5", "2"})},  {"reduced", decs({"15", "2"})},
      {"Spaced", decs({"15", "2"})},     {" Spaced", decs({"15", "0"})}, {"Unknown", decs({"15", "2"})},
  };
  for (const auto& c : cases) EXPECT_EQ(line_tax_rates(ctx, c.name), c.rates) << c.name.value_or("(none)");
}

TEST(InvoiceTaxes, ContextFromTheCachedProfile) {
  Bootstrap bootstrap;
  // The name Reduced appears twice and its entries are merged, and within the first the same head
  // appears twice, where the later rate wins. The result is 4 for VAT and 1 for the levy.
  bootstrap.item_tax_templates = {{"Reduced", {{"VAT - S", dec("5")}, {"VAT - S", dec("4")}}},
                                  {"Zero", {{"VAT - S", dec("0")}}},
                                  {"Reduced", {{"Levy - S", dec("1")}}}};
  bootstrap.profile.smallest_currency_fraction_value = dec("0.05");
  bootstrap.profile.disable_rounded_total = true;
  // Each pair holds the stored precision and the one expected in the context, which is kept within
  // 0 to 6: -1 becomes 0 and 9 becomes 6.
  for (const auto& [stored, held] : {std::pair{-1, 0u}, {3, 3u}, {9, 6u}}) {
    bootstrap.profile.currency_precision = stored;
    EXPECT_EQ(build_tax_context(bootstrap, {kVat15}).precision, held) << stored;
  }
  const TaxContext ctx = build_tax_context(bootstrap, {kVat15, tax("Levy - S", "Levy", "2", true)});
  EXPECT_EQ(ctx.taxes.size(), 2u);
  EXPECT_EQ(ctx.rounding_unit, dec("0.05"));
  EXPECT_TRUE(ctx.disable_rounded_total);
  EXPECT_EQ(line_tax_rates(ctx, "Reduced"), decs({"4", "1"}));
  // This template names only the VAT head, so the levy keeps the 2 percent of its row.
  EXPECT_EQ(line_tax_rates(ctx, "Zero"), decs({"0", "2"}));
}

// A line with two or more batch quantities is priced one part at a time and the parts are added
// up, so rounding happens per part. The merged line can therefore differ by a minor unit from the
// same line priced whole.
TEST(InvoiceTaxes, SplitOverBatches) {
  const TaxContext ctx = context({kVat15Inclusive});
  const std::vector<TaxedLine> lines{line("5", "1.13"), line("7", "1.00"), line("2", "1.00")};
  // Line 1 lists a single quantity, which does not replace its own; line 2 has no list.
  const std::vector<std::vector<Decimal>> batches{decs({"2", "3"}), decs({"4"})};
  const auto split = compute_split_invoice_taxes(ctx, lines, batches);
  ASSERT_TRUE(split) << split.error().message;

  ASSERT_EQ(split->parts.size(), 3u);
  ASSERT_EQ(split->parts[0].size(), 2u);
  EXPECT_EQ(split->parts[0][0].amount, dec("2.26"));
  EXPECT_EQ(split->parts[0][0].net_amount, dec("1.97"));
  EXPECT_EQ(split->parts[0][1].amount, dec("3.39"));
  EXPECT_EQ(split->parts[0][1].net_amount, dec("2.95"));
  // A line that is not split still has one part, so code that walks the parts meets each line at
  // least once.
  EXPECT_EQ(split->parts[1].size(), 1u);
  EXPECT_EQ(split->parts[2].size(), 1u);

  const LineTaxes& merged = split->lines[0];
  EXPECT_EQ(merged.rate, dec("1.13"));
  EXPECT_EQ(merged.tax_rate, dec("15"));
  EXPECT_EQ(merged.amount, dec("5.65"));
  // The parts give 2.26 / 1.15 = 1.97 and 3.39 / 1.15 = 2.95, together 4.92, while 5.65 / 1.15 in
  // one go is 4.91.
  EXPECT_EQ(merged.net_amount, dec("4.92"));  // 4.91 when priced at once
  // The tax inside an inclusive price is what the net leaves of the amount, 5.65 - 4.92 = 0.73.
  // Rounding the row tax of 0.738 would give 0.74, and amount and net would no longer fit
  // together.
  EXPECT_EQ(merged.tax_amount, dec("0.73"));
  EXPECT_EQ(merged.row_taxes, decs({"0.738"}));
  EXPECT_EQ(split->lines[1].amount, dec("7.00"));

  const auto whole = compute_invoice_taxes(ctx, lines);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->lines[0].net_amount, dec("4.91"));
  // 4.92 + 6.09 + 1.74, so the net total follows the parts and not the whole line.
  EXPECT_EQ(split->net_total, dec("12.75"));
}

// Figures made without their breakdown and given it afterwards are the full
// figures: rates met by several templates and batches, inclusive rows and
// exclusive ones, rounding rests.
TEST(InvoiceTaxes, DetailAddedToTotalsIsTheFullDetail) {
  // The inclusive and the exclusive row each have a template that changes only their own rate, so
  // the combined rate of a line differs from template to template. One template repeats 15 as 15.0
  // to check that equal rates still meet in one group.
  TaxContext mixed = context({kVat15Inclusive, tax("Service - S", "Service 10%", "10", false)});
  mixed.item_rates["Reduced"]["VAT - S"] = dec("5");
  mixed.item_rates["Same"]["VAT - S"] = dec("15.0");
  mixed.item_rates["Zero"]["Service - S"] = dec("0");
  TaxContext rest = context({kVat15});
  rest.item_rates["Reduced"]["VAT - S"] = dec("5");
  const struct {
    const char* name;
    TaxContext context;
    std::vector<TaxedLine> lines;
    std::vector<std::vector<Decimal>> batches;
  } cases[] = {
      {"templates and batches",
       mixed,
       {line("5", "1.13"), line("1", "20.00", "Reduced"), line("2", "3.05", "Same"), line("3", "0.99", "Zero"),
        line("7", "1.00", "Reduced")},
       {decs({"2", "3"}), {}, {}, decs({"1", "2"})}},
      {"rounding rests", rest, {line("1", "0.10"), line("1", "0.10"), line("1", "0.10", "Reduced")}, {}},
      {"no lines", mixed, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto full = compute_split_invoice_taxes(c.context, c.lines, c.batches);
    // Not const, because add_invoice_detail fills in the lists of this same object.
    auto totals = compute_split_invoice_totals(c.context, c.lines, c.batches);
    ASSERT_TRUE(full && totals);
    // Shows that the detail really is absent beforehand; otherwise the comparison below could pass
    // without the added step doing anything.
    EXPECT_TRUE(totals->breakdown.empty() && totals->tax_rows.empty());
    EXPECT_EQ(totals->rounded_total, full->rounded_total);
    // The batches are not passed again, so the split must come from what the totals hold. The
    // context and the lines must be the ones the totals were made from.
    ASSERT_TRUE(add_invoice_detail(c.context, c.lines, *totals));
    ASSERT_EQ(totals->breakdown.size(), full->breakdown.size());
    for (std::size_t i = 0; i < full->breakdown.size(); ++i) {
      const RateBreakdown& got = totals->breakdown[i];
      const RateBreakdown& want = full->breakdown[i];
      EXPECT_EQ(got.label, want.label);
      // The figures are compared as text, so the two ways must agree on the scale as well as the
      // value.
      EXPECT_EQ(got.rate.to_string(), want.rate.to_string());
      EXPECT_EQ(got.taxable.to_string(), want.taxable.to_string());
      EXPECT_EQ(got.tax.to_string(), want.tax.to_string());
    }
    ASSERT_EQ(totals->tax_rows.size(), full->tax_rows.size());
    for (std::size_t i = 0; i < full->tax_rows.size(); ++i) {
      const TaxRowShare& got = totals->tax_rows[i];
      const TaxRowShare& want = full->tax_rows[i];
      EXPECT_EQ(got.label, want.label);
      EXPECT_EQ(got.row, want.row);
      EXPECT_EQ(got.rate.to_string(), want.rate.to_string());
      EXPECT_EQ(got.taxable.to_string(), want.taxable.to_string());
      EXPECT_EQ(got.tax.to_string(), want.tax.to_string());
    }
  }
}

// The quantity is 2^96 - 1, the largest whole number the decimal holds, so doubling it overflows.
// The calculation must answer with a validation error and not with a wrapped or cut amount.
TEST(InvoiceTaxes, AmountsBeyondTheDecimalRangeAreRefused) {
  const std::vector<TaxedLine> lines{line("79228162514264337593543950335", "2")};
  const auto invoice = compute_invoice_taxes(context({}), lines);
  ASSERT_FALSE(invoice);
  EXPECT_EQ(invoice.error(), CoreError::validation("amount out of range"));
}

// Words are kept up to the first one that is a lone hyphen or contains a digit or an at sign.
// "VAT-S" stays, as its hyphen is within the word, and "15% VAT" gives nothing, as its first word
// already ends the name. Runs of white space, the no-break and em spaces included, become one
// plain space.
TEST(TaxLabels, NameStem) {
  const struct {
    const char* text;
    const char* stem;
  } cases[] = {
      {"VAT 15% - SHOP", "VAT"},
      {"Output Tax - SHOP", "Output Tax"},
      {"15% VAT", ""},
      {"  Sales\u00a0\u2003Tax\t 7.5 ", "Sales Tax"},
      {"City levy @ home", "City levy"},
      {"GST@5", ""},
      {"VAT-S Tax - S", "VAT-S Tax"},
      {"Umsatz\u00adsteuer 19", "Umsatz\u00adsteuer"},  // a soft hyphen is no white space
      {"Taxe sur la valeur ajoutée", "Taxe sur la valeur ajoutée"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tax_name_stem(c.text), c.stem) << c.text;
}

// The base is the first usable name found over the tax rows. In the first case neither "15 - X"
// nor "15% VAT" yields one, so the second row supplies it through its account head. If no row has
// a name, the base is empty, and a label made from it is the rate alone.
TEST(TaxLabels, LabelBaseAndFormat) {
  EXPECT_EQ(tax_label_base(std::vector{tax("15 - X", "15% VAT", "15", false), tax("Output Tax - S", "", "5", false)}),
            "Output Tax");
  EXPECT_EQ(tax_label_base(std::vector{tax("12 - X", "15% VAT", "15", false), tax("VAT - S", "", "5", false)}), "VAT");
  EXPECT_EQ(tax_label_base(std::vector{tax("Sales Tax 5% - HQ", "15% VAT", "15", false)}), "Sales Tax");
  EXPECT_EQ(tax_label_base(std::vector{tax("5%", "", "5", false)}), "");
  EXPECT_EQ(tax_label_base({}), "");

  // The base is trimmed and the rate loses its trailing zeros, so 15.00 prints as 15 and 0.000 as
  // 0. A base of white space counts as empty and leaves no space before the rate.
  EXPECT_EQ(format_tax_label(" VAT ", dec("15.00")), "VAT 15%");
  EXPECT_EQ(format_tax_label("", dec("7.50")), "7.5%");
  EXPECT_EQ(format_tax_label(" \t", dec("0.000")), "0%");
}

// At the row's own rate the trimmed description is the label. At another rate a description such
// as "VAT 15% - SHOP" would state the wrong percentage, so the label is built from the short name
// and the rate in use.
TEST(TaxLabels, RowLabel) {
  const StoredTax vat = tax("VAT - S", " VAT 15% - SHOP ", "15", false);
  const StoredTax no_description = tax("Output Tax - S", "", "7.5", false);
  const StoredTax numbered = tax("12 - X", "15% VAT", "15", false);
  const struct {
    // A reference to one of the rows above, which live until the test ends, so several cases can
    // share a row without copying it.
    const StoredTax& row;
    const char* rate;
    const char* label;
  } cases[] = {
      {vat, "15.0", "VAT 15% - SHOP"}, {vat, "5", "VAT 5%"},       {no_description, "7.5", "Output Tax 7.5%"},
      {numbered, "15", "15% VAT"},     {numbered, "3.50", "3.5%"},
  };
  // The rate 15.0 must count as the row's own 15, so the comparison goes by value. The numbered
  // row has no short name to offer, so at 3.50 only "3.5%" is left.
  for (const auto& c : cases) EXPECT_EQ(tax_row_label(c.row, dec(c.rate)), c.label) << c.rate;
}

}  // namespace
}  // namespace pos
