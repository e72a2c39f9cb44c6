/*
 * Checks how a discount on a whole bill is spread over its lines as new unit rates, so that the
 * rounded amount due falls by the discount or as near to it as the search comes. Tables with known
 * answers come first, along with the bound below which ExactSums reports a sum as exact. A slow
 * reference search, which prices the whole cart for each trial, is then run beside
 * distribute_bill_discount on random carts, and both must agree on rates and refusals. Finally
 * spread_bill_discount, which starts from lines priced already, is held to the longer path of
 * distributing the discount and pricing again.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/pricing/exact_sums.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/decimal_print.hpp"

namespace pos {
namespace {

using testing::cart_context;
using testing::cart_lines;
using testing::context;
using testing::dec;
using testing::decs;
using testing::line;
using testing::tax;
using Kind = BillDiscountError::Kind;

using Outcome = std::variant<std::vector<Decimal>, BillDiscountError>;

// Turns the expected into a variant, so one EXPECT_EQ compares rates with rates or error with
// error, and a table row can name either. A success set against an expected error shows up as a
// plain mismatch instead of a read of a missing value.
Outcome outcome(const std::expected<std::vector<Decimal>, BillDiscountError>& result) {
  if (result) return *result;
  return result.error();
}

// In the case of the share beyond its line, 13 is spread over 2.00 and 10.60. The smaller line
// takes 13 x 2.00 / 12.60 = 2.06, and the larger is left with 10.94, more than its 10.60, so the
// error names index 1. This can happen because the amount due was rounded up past the sum of the
// lines.
TEST(BillDiscount, Distribute) {
  const std::vector<TaxedLine> one{line("3", "10.00")};
  const std::vector<TaxedLine> two{line("3", "10.00"), line("1", "5.00")};
  // 2.00 and 10.60 make 12.60, due 13 in whole units.
  const std::vector<TaxedLine> rounded_up{line("1", "2.00"), line("1", "10.60")};
  // A discount is taken as text and parsed by dec, so the cases state exact decimals and no binary
  // fraction gets in.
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
    // The empty third argument means no line is split over batches.
    EXPECT_EQ(outcome(distribute_bill_discount(c.context, c.lines, {}, dec(c.discount))), c.expected);
  }
}

TEST(BillDiscount, ReachesTheTargetOverBatches) {
  // The amounts 5.65 and 6.98 make 12.63, due as 12.65 in steps of 0.05, so the target is 11.65.
  // The coarse step lets several rates meet the target, which is why the total is checked here and
  // not the rates.
  const TaxContext ctx = context({tax("VAT - S", "VAT", "15", true)}, 2, "0.05");
  const std::vector<TaxedLine> lines{line("5", "1.13"), line("2", "3.49")};
  // The list may be shorter than the lines: only the first line, 5 units, is split, into 2 and 3.
  const std::vector<std::vector<Decimal>> batches{decs({"2", "3"})};
  const auto before = compute_split_invoice_taxes(ctx, lines, batches);
  ASSERT_TRUE(before);
  const auto rates = distribute_bill_discount(ctx, lines, batches, dec("1.00"));
  ASSERT_TRUE(rates);
  // The rates are priced with the same batches as before. Splitting a line changes where rounding
  // happens, so leaving the batches out could give another total.
  const auto after = rounded_total_with_rates(ctx, lines, batches, *rates);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before->rounded_total.sub(dec("1.00")));
}

TEST(BillDiscount, RoundedTotalWithRatesPricesUndiscounted) {
  const TaxContext ctx = context({}, 2, "0.01");
  // The first line's own 50 percent discount must not come off the given rate again: 2 x 4.50 =
  // 9.00, where a second discount would leave 4.50. Counting the line that has no rate would make
  // it 12.00.
  const std::vector<TaxedLine> lines{line("2", "10.00", {}, "50"), line("1", "3.00")};
  // Only as many lines as there are rates.
  const auto total = rounded_total_with_rates(ctx, lines, {}, decs({"4.50"}));
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, dec("9.00"));
}

// A decimal holds a whole number below 2^96 = 79228162514264337593543950336 and a scale. Terms are
// brought to the largest scale met, so 7922816251426433759354395033.4 and 0.1 count as tenths and
// reach 2^96 - 1, still exact, while one more tenth reaches the bound. Signs are dropped, because
// a partial sum can be larger than the final one.
TEST(BillDiscount, SumsAreExactBelowTwoToThe96) {
  // Fills one row tax and makes both amounts equal; the other figures keep their defaults. At 28
  // places two amounts of 3 count as 6 x 10^28, below the bound of about 7.92 x 10^28, while two
  // of 4 count as 8 x 10^28 and pass it.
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
    // The order of the terms matters to the cases: a whole number followed by 0.1 makes the
    // running sum be raised to tenths, and the reverse order makes the new term be raised.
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
  // Reports on which side of the bound a context falls by taking every part of the priced cart.
  // The two assertions below rely on it: if both contexts fell on the same side, the comparison
  // would run one way of summing twice and prove nothing.
  const auto bound = [&](const TaxContext& ctx) {
    const auto split = compute_split_invoice_taxes(ctx, lines, {});
    ExactSums sums;
    for (const auto& parts : split.value().parts) {
      for (const LineTaxes& part : parts) sums.take(part);
    }
    return sums.exact();
  };
  const TaxContext kept = context({tax("VAT - S", "VAT", "15", false)}, 2, "0.05");
  // The trailing zeros leave the value at 15 but raise the scale of whatever is multiplied by it,
  // and the scale is what uses up the 96 bits.
  const TaxContext past = context({tax("VAT - S", "VAT", "15.000000000000000000000000000", false)}, 2, "0.05");
  ASSERT_TRUE(bound(kept));
  ASSERT_FALSE(bound(past));
  for (const char* discount : {"1.00", "2.35", "7.10", "0.05"}) {
    SCOPED_TRACE(discount);
    const auto rates = distribute_bill_discount(kept, lines, {}, dec(discount));
    ASSERT_TRUE(rates);
    // The rates found under the short form serve as the expected answer for the long form, and
    // both are then priced to show that the amount due agrees too.
    EXPECT_EQ(outcome(distribute_bill_discount(past, lines, {}, dec(discount))), Outcome(*rates));
    EXPECT_EQ(rounded_total_with_rates(past, lines, {}, *rates).value(),
              rounded_total_with_rates(kept, lines, {}, *rates).value());
  }
}

// The search as first written, kept to hold the faster one to it: every trial
// prices the whole cart again at the trial rates.
std::expected<std::vector<Decimal>, BillDiscountError> search_by_full_pricing(
    const TaxContext& context, std::span<const TaxedLine> lines, std::span<const std::vector<Decimal>> batches,
    const Decimal& discount) {
  // The line index stays 0 for errors that concern no single line.
  const auto fail = [](Kind kind, std::size_t line = 0) { return std::unexpected(BillDiscountError{kind, line}); };
  const std::uint32_t p = context.precision;
  // Gives the amount due for a full set of rates, one for each line, or nothing when pricing
  // fails. Each call starts again from the original lines, so nothing carries over from an earlier
  // trial.
  const auto due_at = [&](const std::vector<Decimal>& rates) -> std::optional<Decimal> {
    std::vector<TaxedLine> repriced;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      // The fourth value clears the line discount, which is already contained in the trial rate
      // and would otherwise come off twice. The values are matched by position, so this depends on
      // the order of the fields in TaxedLine.
      repriced.push_back({lines[k].item_tax_template, lines[k].qty, lines[k].price_list_rate, Decimal(), rates[k]});
    }
    const auto invoice = compute_split_invoice_taxes(context, repriced, batches);
    if (!invoice) return std::nullopt;
    return invoice->rounded_total;
  };
  const auto invoice = compute_split_invoice_taxes(context, lines, batches);
  if (!invoice) return fail(Kind::out_of_range);
  std::vector<Decimal> old;
  for (const LineTaxes& line : invoice->lines) old.push_back(line.rate);
  // The order of these checks decides the answer. A zero or negative discount returns the current
  // rates even for a cart with nothing due, and an empty cart with a positive discount is refused
  // by the next check, as its amount due is 0.
  if (discount <= Decimal()) return old;
  if (discount > invoice->rounded_total) return fail(Kind::discount_too_large);
  const Decimal target = invoice->rounded_total.sub(discount).value();

  std::vector<std::size_t> eligible;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (can_take_bill_discount(lines, invoice->lines, k)) eligible.push_back(k);
  }
  // Reached when the amount due would cover the discount but no line can carry it: a line of -1 x
  // -5.00 makes 5.00 due, yet its quantity is negative.
  if (eligible.empty()) return fail(Kind::discount_too_large);
  const auto amount = [&](std::size_t k) -> const Decimal& { return invoice->lines[k].amount; };
  // The largest amounts come first, because the front line takes the rest of the shares and only
  // the first eight lines are searched. Stability keeps equal amounts in cart order, so ties are
  // settled the same way on every run.
  std::stable_sort(eligible.begin(), eligible.end(),
                   [&](std::size_t a, std::size_t b) { return amount(a) > amount(b); });
  Decimal eligible_total;
  for (const std::size_t k : eligible) eligible_total = eligible_total.add(amount(k)).value();
  std::vector<Decimal> share(lines.size());
  Decimal others;
  // Starts at 1 to leave the largest line for the remainder, so the shares add up to the discount
  // exactly whatever the rounding did. With amounts 30.00 and 5.00 and a discount of 1.00, the
  // small line takes 1.00 x 5.00 / 35.00 = 0.14 and the large one 0.86.
  for (std::size_t j = 1; j < eligible.size(); ++j) {
    const std::size_t k = eligible[j];
    share[k] = discount.mul(amount(k)).value().div(eligible_total).value().round_dp(p);
    others = others.add(share[k]).value();
  }
  share[eligible.front()] = discount.sub(others).value();
  // How much the amount due moves when a line's amount moves by one. An exclusive 15 percent row
  // gives 1.15, so 2.30 off the bill is 2.00 off the amount. Inclusive rows are left out because
  // their tax is already within the amount.
  std::vector<Decimal> factor;
  for (const TaxedLine& line : lines) {
    const std::vector<Decimal> rates = line_tax_rates(context, line.item_tax_template);
    Decimal exclusive;
    for (std::size_t i = 0; i < rates.size(); ++i) {
      if (!context.taxes[i].included_in_print_rate) exclusive = exclusive.add(rates[i]).value();
    }
    factor.push_back(Decimal::from_int(1).add(exclusive.mul(dec("0.01")).value()).value());
  }
  std::vector<Decimal> rates = old;
  for (const std::size_t k : eligible) {
    // 30.00 less 0.86 is 29.14, and over 3 units that rounds to 9.71.
    const Decimal left = amount(k).sub(share[k].div(factor[k]).value()).value();
    const Decimal r = left.div(lines[k].qty).value().round_dp(p);
    // The index returned is the line's place in the cart, not its place in the sorted list.
    if (r < Decimal()) return fail(Kind::line_too_small, k);
    // The cap stops a discount from raising a rate. An amount of 0.003 x 2.00 is held as 0.01 at
    // two places, and 0.01 / 0.003 gives 3.33, above the old 2.00.
    rates[k] = std::min(r, old[k]);
  }
  // The smaller miss wins. At equal size, a miss above or on the target beats one below it, so
  // +0.02 replaces -0.02 but not the other way round, and a full tie keeps the candidate found
  // first.
  const auto nearer = [](const Decimal& miss, const Decimal& than) {
    const auto size = miss.abs() <=> than.abs();
    return size < 0 || (size == 0 && miss >= Decimal() && than < Decimal());
  };
  std::optional<Decimal> due = due_at(rates);
  if (!due) return fail(Kind::out_of_range);
  // At most four changes are made, each to a single line, and each starts from the rates and
  // amount due that the last one left.
  for (int change = 0; change < 4; ++change) {
    const Decimal diff = due->sub(target).value();
    if (diff.is_zero()) break;
    std::optional<std::size_t> best_line;
    Decimal best_rate;
    Decimal best_miss;
    Decimal best_due;
    for (std::size_t j = 0; j < std::min<std::size_t>(8, eligible.size()); ++j) {
      const std::size_t k = eligible[j];
      // The change of rate that would cancel the whole miss if nothing were rounded. A miss of
      // -0.01 on 3 untaxed units gives -0.0033, which moves 9.71 to 9.7133 and so leaves the
      // centre at 9.71.
      const Decimal step = diff.div(lines[k].qty.mul(factor[k]).value()).value();
      const Decimal centre = rates[k].sub(step).value().round_dp(p);
      // Two minor units on either side are tried as well, since rounding of amounts, taxes and
      // cash can make a neighbour land nearer than the centre.
      for (int w = -2; w <= 2; ++w) {
        const Decimal c = centre.add(Decimal::from_minor_units(w, p).value()).value();
        // A rate may not go below zero or above the price before the discount, and the current
        // rate is skipped because its miss is known already.
        if (c < Decimal() || c > old[k] || c == rates[k]) continue;
        std::vector<Decimal> trial = rates;
        trial[k] = c;
        const std::optional<Decimal> trial_due = due_at(trial);
        if (!trial_due) return fail(Kind::out_of_range);
        const Decimal d = trial_due->sub(target).value();
        if (!best_line || nearer(d, best_miss)) {
          best_line = k;
          best_rate = c;
          best_miss = d;
          best_due = *trial_due;
        }
      }
      // Checked after all five candidates of a line. An exact hit cannot be beaten, since nearer
      // needs a strict gain, so the remaining lines are left out without changing the choice.
      if (best_line && best_miss.is_zero()) break;
    }
    // Only a real gain is accepted. At 9.67 the miss is 0.01, and the best candidate, 9.66, misses
    // by 0.02, so the search ends and keeps 9.67.
    if (!best_line || !nearer(best_miss, diff)) break;
    rates[*best_line] = best_rate;
    due = best_due;
  }
  return rates;
}

// Random carts: a few tax rows, inclusive and not, an item template, line
// discounts, batches, equal lines whose shares tie, cash rounding; now and
// then a rate written at 27 places, so that the trials' sums can round.
TEST(BillDiscount, TheSearchChoosesWhatPricingTheWholeCartPerTrialChooses) {
  // The seed is fixed, so a failing cart number can be met again with the same build. Each draw
  // shifts the ones after it, so adding or moving a pick changes the carts that follow.
  std::mt19937 random(62'10);
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const auto money = [&](int largest, int places) {
    return Decimal::from_minor_units(pick(0, largest), static_cast<std::uint32_t>(places)).value();
  };
  const char* tax_rates[] = {"15", "5", "10", "7.5", "0", "16", "15.000000000000000000000000000"};
  const char* units[] = {"0", "0.01", "0.05", "0.25", "1", "0.1"};
  int searched = 0;
  int moved = 0;
  for (int cart = 0; cart < 4000; ++cart) {
    const auto precision = static_cast<std::uint32_t>(pick(0, 3));
    std::vector<StoredTax> rows;
    for (int i = pick(0, 3); i > 0; --i) {
      // Index 6 is the rate written at 27 places, which only every fifth cart can draw.
      rows.push_back(
          tax("Row " + std::to_string(i), "Row", tax_rates[pick(0, cart % 5 == 0 ? 6 : 5)], pick(0, 1) == 1));
    }
    TaxContext ctx = context(rows, precision, units[pick(0, 5)], pick(0, 9) == 0);
    // The template overrides the first row only; other rows keep their own rate on lines that use
    // it.
    if (!rows.empty()) ctx.item_rates["Reduced"][rows.front().account_head] = dec(pick(0, 1) ? "5" : "0");
    std::vector<TaxedLine> lines;
    std::vector<std::vector<Decimal>> batches;
    for (int k = pick(1, 11); k > 0; --k) {
      // Repeats the line before it about one time in five, which gives equal amounts and so puts
      // the order of ties to the test.
      if (!lines.empty() && pick(0, 4) == 0) {
        lines.push_back(lines.back());
        continue;
      }
      TaxedLine line;
      // Quantities are either thousandths up to 2.500 or whole numbers from -1 to 6, so returns
      // and zero quantities occur, which cannot take a share.
      line.qty = pick(0, 3) == 0 ? money(2500, 3) : Decimal::from_int(pick(-1, 6));
      line.price_list_rate = money(5000, pick(0, 3));
      if (pick(0, 4) == 0) line.discount_percentage = Decimal::from_int(pick(1, 50));
      if (pick(0, 3) == 0) line.item_tax_template = "Reduced";
      lines.push_back(line);
    }
    if (pick(0, 3) == 0) {
      // The quantity is set to match the batches below, 2 + 3 = 5.
      lines.front().qty = Decimal::from_int(5);
      batches.push_back({Decimal::from_int(2), Decimal::from_int(3)});
    }
    const auto before = compute_split_invoice_taxes(ctx, lines, batches);
    ASSERT_TRUE(before);
    // Counted in thousandths because the precision goes up to three places. A negative amount due
    // counts as 0, which leaves a discount of 0 or 0.001.
    const std::int64_t due = before->rounded_total.is_negative() ? 0 : to_minor_units(before->rounded_total, 3).value();
    // About one cart in ten asks for a thousandth more than is due and must be refused. The others
    // ask for 1 to 30 percent, cut to whole thousandths: 12.600 at 30 percent gives 3.780.
    const Decimal discount = Decimal::from_minor_units(pick(0, 9) == 0 ? due + 1 : due * pick(1, 30) / 100, 3).value();
    const std::string where = "cart " + std::to_string(cart) + " discount " + discount.to_string();
    const auto expected = search_by_full_pricing(ctx, lines, batches, discount);
    const auto got = distribute_bill_discount(ctx, lines, batches, discount);
    ASSERT_EQ(outcome(got), outcome(expected)) << where;
    if (!got) continue;
    // Equality of decimals ignores trailing zeros, so the text is compared as well to catch a rate
    // held at another scale.
    for (std::size_t k = 0; k < got->size(); ++k) ASSERT_EQ((*got)[k].to_string(), (*expected)[k].to_string()) << where;
    ++searched;
    // A discount of zero returns the undiscounted rates, so this counts the carts in which at
    // least one rate changed.
    if (*got != search_by_full_pricing(ctx, lines, batches, Decimal()).value()) ++moved;
  }
  // Keeps the test from passing on carts that were nearly all refused or left as they were.
  EXPECT_GT(searched, 2500);
  EXPECT_GT(moved, 2000);
}

// Every figure of a calculation as held, scales included.
std::string held(const SplitTaxes& taxes) {
  // Builds one string from the figures in a fixed order, so two calculations can be compared in a
  // single check that also sees differences of scale. A bar closes each line or part, which keeps
  // figures from running over into the next one.
  std::string out;
  const auto put = [&](const Decimal& value) { out += value.to_string() + ' '; };
  const auto put_line = [&](const LineTaxes& line) {
    for (const Decimal& tax : line.row_taxes) put(tax);
    for (const Decimal* value : {&line.rate, &line.amount, &line.net_amount, &line.tax_amount, &line.tax_rate}) {
      put(*value);
    }
    out += '|';
  };
  for (const LineTaxes& line : taxes.lines) put_line(line);
  for (const auto& parts : taxes.parts) {
    for (const LineTaxes& part : parts) put_line(part);
  }
  for (const Decimal& total : taxes.row_totals) put(total);
  for (const RateBreakdown& row : taxes.breakdown) {
    out += row.label + ' ';
    for (const Decimal* value : {&row.rate, &row.taxable, &row.tax}) put(*value);
  }
  for (const TaxRowShare& share : taxes.tax_rows) {
    out += share.label + ' ' + share.account_head + ' ' + std::to_string(share.row) + ' ';
    for (const Decimal* value : {&share.rate, &share.taxable, &share.tax}) put(*value);
  }
  for (const Decimal* value : {&taxes.total_qty, &taxes.total, &taxes.net_total, &taxes.total_taxes, &taxes.grand_total,
                               &taxes.rounding_adjustment, &taxes.rounded_total}) {
    put(*value);
  }
  return out;
}

// Spread over lines priced already, the discount gives the rates the search
// gives when it prices the cart itself, and the calculation that pricing the
// lines again at those rates gives.
TEST(BillDiscount, SpreadOverLinesPricedAlreadyIsTheDiscountThenPricingAgain) {
  const std::vector<TaxedLine> tie{line("1", "10.025"), line("1", "0.005")};  // rates round ties to even
  const struct {
    const char* name;
    TaxContext context;
    std::vector<TaxedLine> lines;
    std::vector<std::vector<Decimal>> batches;
    const char* discount;
  } cases[] = {
      {"rounding ties", context({}, 2, "0.05"), tie, {}, "0.30"},
      {"line discounts and an exclusive row",
       context({tax("VAT - S", "VAT", "15", false)}, 2, "0.01"),
       {line("3", "10.00", {}, "15"), line("2", "4.99", {}, "0", "4.50")},
       {},
       "2.17"},
      {"an inclusive and an exclusive row, a template, cash rounding", cart_context(), cart_lines(), {}, "7.35"},
      {"batches", cart_context(), cart_lines(), {decs({"0.4", "0.6"}), decs({"1", "1"})}, "3.00"},
      {"a price rule's fixed rate",
       context({}, 2, "1"),
       {line("2", "8.00", {}, "0", "6.50"), line("1", "3.00")},
       {},
       "2"},
      {"no discount", cart_context(), cart_lines(), {}, "0"},
      {"an empty cart", context({}, 2, "0.01"), {}, {}, "1.00"},
      {"more than the amount due", cart_context(), cart_lines(), {}, "10000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The undiscounted calculation is handed to spread_bill_discount below, while
    // distribute_bill_discount receives only the cart and must price it itself.
    const auto priced = compute_split_invoice_taxes(c.context, c.lines, c.batches);
    ASSERT_TRUE(priced);
    const auto rates = distribute_bill_discount(c.context, c.lines, c.batches, dec(c.discount));
    const auto spread = spread_bill_discount(c.context, c.lines, c.batches, *priced, dec(c.discount));
    // Both must succeed or both must fail before either value or error is read.
    ASSERT_EQ(spread.has_value(), rates.has_value());
    if (!rates) {
      EXPECT_EQ(spread.error(), rates.error());
      continue;
    }
    ASSERT_EQ(spread->rates.size(), rates->size());
    std::vector<TaxedLine> again = c.lines;
    for (std::size_t k = 0; k < rates->size(); ++k) {
      EXPECT_EQ(spread->rates[k].to_string(), (*rates)[k].to_string()) << k;
      again[k].rate = (*rates)[k];
      // The new rate already contains the line discount. Left at 15 percent, the discount would
      // come off the new rate a second time.
      again[k].discount_percentage = Decimal();
    }
    const auto repriced = compute_split_invoice_taxes(c.context, again, c.batches);
    ASSERT_TRUE(repriced);
    EXPECT_EQ(held(spread->taxes), held(*repriced));
  }
}

// Past the places a decimal holds no miss is known to be unbeatable but an
// exact hit: 30.00 less 1.00 over three units is met by the first rate.
TEST(BillDiscount, APrecisionPastTheDecimalStopsOnlyOnAnExactHit) {
  // 29.00 / 3 is held with 27 places. Three times that is 29.000000000000000000000000001, which
  // the 0.01 unit rounds to 29.00, the target itself.
  const auto rates = distribute_bill_discount(context({}, 29, "0.01"), {{line("3", "10.00")}}, {}, dec("1.00"));
  ASSERT_TRUE(rates);
  EXPECT_EQ(*rates, decs({"9.666666666666666666666666667"}));
}

TEST(BillDiscount, CanTake) {
  const std::vector<TaxedLine> lines{line("1", "2.00"), line("-1", "2.00"), line("1", "0"), line("0", "2.00")};
  const auto invoice = compute_invoice_taxes(context({}), lines);
  ASSERT_TRUE(invoice);
  // There is one entry more than there are lines: index 4 lies past the end and must give false
  // rather than be read. The others show that quantity and rate must both be above zero.
  const bool expected[] = {true, false, false, false, false};
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    EXPECT_EQ(can_take_bill_discount(lines, invoice->lines, k), expected[k]) << k;
  }
}

}  // namespace
}  // namespace pos
