#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/pricing/exact_sums.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/decimal_print.hpp"

namespace pos {
namespace {

using testing::context;
using testing::dec;
using testing::decs;
using testing::line;
using testing::tax;
using Kind = BillDiscountError::Kind;

using Outcome = std::variant<std::vector<Decimal>, BillDiscountError>;

Outcome outcome(const std::expected<std::vector<Decimal>, BillDiscountError>& result) {
  if (result) return *result;
  return result.error();
}

TEST(BillDiscount, Distribute) {
  const std::vector<TaxedLine> one{line("3", "10.00")};
  const std::vector<TaxedLine> two{line("3", "10.00"), line("1", "5.00")};
  // 2.00 and 10.60 make 12.60, due 13 in whole units.
  const std::vector<TaxedLine> rounded_up{line("1", "2.00"), line("1", "10.60")};
  const struct {
    const char* name;
    TaxContext context;
    std::vector<TaxedLine> lines;
    const char* discount;
    Outcome expected;
  } cases[] = {
      {"no discount", context({}, 2, "0.01"), two, "0", decs({"10.00", "5.00"})},
      {"a negative discount changes nothing", context({}, 2, "0.01"), two, "-1", decs({"10.00", "5.00"})},
      {"the whole amount due", context({}, 2, "0.01"), one, "30.00", decs({"0"})},
      {"a minor unit above the amount due", context({}, 2, "0.01"), one, "30.01",
       BillDiscountError{Kind::discount_too_large}},
      // 9.67 charges 29.01; 9.66 would charge 0.02 less than the target.
      {"a rounded rate is kept when no nudge comes nearer", context({}, 2, "0.01"), one, "1.00", decs({"9.67"})},
      // Shares 0.86 and 0.14 give 9.71 and 4.86, 0.01 short; 9.72 overshoots by 0.02, 4.87 meets it.
      {"the search nudges a smaller line onto the target", context({}, 2, "0.01"), two, "1.00", decs({"9.71", "4.87"})},
      {"lines that cannot take a discount keep their rate",
       context({}, 2, "0.01"),
       {line("-1", "5.00"), line("3", "10.00"), line("2", "0")},
       "1.00",
       decs({"5.00", "9.67", "0"})},
      {"no line can take it",
       context({}, 2, "0.01"),
       {line("1", "0"), line("-1", "-5.00")},
       "1",
       BillDiscountError{Kind::discount_too_large}},
      {"a share beyond its line", context({}, 2, "1"), rounded_up, "13", BillDiscountError{Kind::line_too_small, 1}},
      // Exclusive VAT: 20.00 + 3.00 = 23.00 less 2.30 leaves 20.70, 9.00 a unit.
      {"exclusive taxes come off with the rate",
       context({tax("VAT - S", "VAT", "15", false)}, 2, "0.01"),
       {line("2", "10.00")},
       "2.30",
       decs({"9.00"})},
      // Inclusive VAT: the rate carries the tax, so the share comes off whole.
      {"inclusive taxes stay inside the rate",
       context({tax("VAT - S", "VAT", "15", true)}, 2, "0.01"),
       {line("2", "10.00")},
       "2.00",
       decs({"9.00"})},
      {"out of range",
       context({}, 2, "0.01"),
       {line("79228162514264337593543950335", "2")},
       "1",
       BillDiscountError{Kind::out_of_range}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(distribute_bill_discount(c.context, c.lines, {}, dec(c.discount))), c.expected);
  }
}

TEST(BillDiscount, ReachesTheTargetOverBatches) {
  const TaxContext ctx = context({tax("VAT - S", "VAT", "15", true)}, 2, "0.05");
  const std::vector<TaxedLine> lines{line("5", "1.13"), line("2", "3.49")};
  const std::vector<std::vector<Decimal>> batches{decs({"2", "3"})};
  const auto before = compute_split_invoice_taxes(ctx, lines, batches);
  ASSERT_TRUE(before);
  const auto rates = distribute_bill_discount(ctx, lines, batches, dec("1.00"));
  ASSERT_TRUE(rates);
  const auto after = rounded_total_with_rates(ctx, lines, batches, *rates);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before->rounded_total.sub(dec("1.00")));
}

TEST(BillDiscount, RoundedTotalWithRatesPricesUndiscounted) {
  const TaxContext ctx = context({}, 2, "0.01");
  const std::vector<TaxedLine> lines{line("2", "10.00", {}, "50"), line("1", "3.00")};
  // Only as many lines as there are rates.
  const auto total = rounded_total_with_rates(ctx, lines, {}, decs({"4.50"}));
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, dec("9.00"));
}

TEST(BillDiscount, SumsAreExactBelowTwoToThe96) {
  const auto taxes = [](const char* amount, const char* row) {
    LineTaxes out;
    out.row_taxes = {dec(row)};
    out.amount = out.net_amount = dec(amount);
    return out;
  };
  const struct {
    const char* name;
    std::vector<const char*> terms;
    std::vector<LineTaxes> lines;
    bool exact;
  } cases[] = {
      {"one below", {"79228162514264337593543950334", "1"}, {}, true},
      {"at the bound", {"79228162514264337593543950334", "1", "1"}, {}, false},
      {"magnitudes count", {"-79228162514264337593543950334", "1"}, {}, true},
      {"magnitudes count past the bound", {"-79228162514264337593543950334", "-2"}, {}, false},
      {"at the larger scale", {"7922816251426433759354395033.4", "0.1"}, {}, true},
      {"at the larger scale, at the bound", {"7922816251426433759354395033.5", "0.1"}, {}, false},
      {"the sum so far raised", {"7922816251426433759354395032", "0.1"}, {}, true},
      {"the sum so far raised past the bound", {"7922816251426433759354395034", "0.1"}, {}, false},
      {"a term raised past the bound", {"0.1", "7922816251426433759354395034"}, {}, false},
      {"a line's amounts and rows", {}, {taxes("3", "0.0000000000000000000000000001")}, true},
      {"a row tax at 28 places raises the line's amounts", {}, {taxes("4", "0.0000000000000000000000000001")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExactSums sums;
    for (const char* term : c.terms) sums.take(dec(term));
    for (const LineTaxes& line : c.lines) sums.take(line);
    EXPECT_EQ(sums.exact(), c.exact);
  }
}

// The same bill under the same tax rate written at 27 places: its row taxes
// pass the bound, so the trials add every part in line order instead of
// taking the kept sums, and must choose the same rates.
TEST(BillDiscount, TrialsPastTheBoundChooseTheSameRates) {
  const std::vector<TaxedLine> lines{line("3", "10.00"), line("1", "5.00"), line("2", "7.35"), line("1", "0.99"),
                                     line("4", "1.15")};
  const auto bound = [&](const TaxContext& ctx) {
    const auto split = compute_split_invoice_taxes(ctx, lines, {});
    ExactSums sums;
    for (const auto& parts : split.value().parts) {
      for (const LineTaxes& part : parts) sums.take(part);
    }
    return sums.exact();
  };
  const TaxContext kept = context({tax("VAT - S", "VAT", "15", false)}, 2, "0.05");
  const TaxContext past = context({tax("VAT - S", "VAT", "15.000000000000000000000000000", false)}, 2, "0.05");
  ASSERT_TRUE(bound(kept));
  ASSERT_FALSE(bound(past));
  for (const char* discount : {"1.00", "2.35", "7.10", "0.05"}) {
    SCOPED_TRACE(discount);
    const auto rates = distribute_bill_discount(kept, lines, {}, dec(discount));
    ASSERT_TRUE(rates);
    EXPECT_EQ(outcome(distribute_bill_discount(past, lines, {}, dec(discount))), Outcome(*rates));
    EXPECT_EQ(rounded_total_with_rates(past, lines, {}, *rates).value(),
              rounded_total_with_rates(kept, lines, {}, *rates).value());
  }
}

TEST(BillDiscount, CanTake) {
  const std::vector<TaxedLine> lines{line("1", "2.00"), line("-1", "2.00"), line("1", "0"), line("0", "2.00")};
  const auto invoice = compute_invoice_taxes(context({}), lines);
  ASSERT_TRUE(invoice);
  const bool expected[] = {true, false, false, false, false};
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    EXPECT_EQ(can_take_bill_discount(lines, invoice->lines, k), expected[k]) << k;
  }
}

}  // namespace
}  // namespace pos
