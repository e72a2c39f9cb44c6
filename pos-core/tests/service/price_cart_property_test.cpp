/*
 * Builds carts from a fixed seed, prices each one twice against a small catalogue in a temporary
 * database, and checks that the money in the answer adds up. A generator draws the carts; the
 * fixture holds the database, writes the stock policy, runs the pricing and checks one result. The
 * single test walks both stock policies over twelve currency and rounding setups. A priced cart
 * goes through the invariant checks and is then compared with its second pricing, while a refused
 * cart must give one of two known reasons, the same one both times.
 */
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/records/sales/cart_input.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/src/service/sales.hpp"
#include "pos-core/tests/support/cart_catalogue.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_print.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::dec;

const Instant kNow = sys_days{2026y / 12 / 27} + 10h;
// The engine's output is fixed by the C++ standard but the distribution's mapping is not, so this
// seed repeats the same carts with one standard library and may give others with another.
constexpr std::uint32_t kSeed = 20261227;
// Two policies make 3000 carts in a full run.
constexpr int kCartsPerPolicy = 1500;

// Random carts over the catalogue: mostly sound lines, now and then a typed
// rate or discount, a named batch, an odd unit or an item that cannot be sold.
class CartMaker {
 public:
  explicit CartMaker(std::uint32_t seed) : random_(seed) {}

  // Draws 0 to 99, so chance(25) is true for the 25 values 0 to 24.
  bool chance(int percent) { return pick(0, 99) < percent; }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // `minor` minor units at `precision` decimals, as a till would type it.
  static std::string money(int minor, std::uint32_t precision) {
    // The fixed form keeps trailing zeros: 1250 at 2 decimals gives "12.50", and 5 at 3 decimals
    // gives "0.005".
    return Decimal::from_minor_units(minor, precision)->to_fixed_string(precision);
  }

  // The lines and the discount share one random stream, so adding, dropping or moving a draw
  // changes the carts that follow. A cart number from an old failure message then no longer finds
  // the same cart.
  CartInput cart(std::uint32_t precision) {
    CartInput out;
    const int count = pick(1, 8);
    for (int k = 0; k < count; ++k) out.lines.push_back(line(precision));
    // The second chance is taken on the remaining 75 carts in 100, so about 25 get a percentage,
    // 15 an amount and 60 no bill discount. The percentage runs from 0 to 30.
    if (chance(25)) {
      out.discount = BillDiscount{.kind = DiscountKind::percentage,
                                  .value = Decimal::from_minor_units(pick(0, 3000), 2)->to_normalized_string()};
    } else if (chance(20)) {
      // Up to 40.00 at 2 decimals or 4.000 at 3, which can be more than a small bill is worth.
      // This is how the test reaches the refusal for a discount above the total.
      out.discount = BillDiscount{.kind = DiscountKind::amount, .value = money(pick(0, 4000), precision)};
    }
    return out;
  }

 private:
  CartLineInput line(std::uint32_t precision) {
    CartLineInput out;
    const auto& items = testing::kCatalogueItems;
    // The positions depend on the order of the catalogue: entries 7 and 8 are drawn for 4 lines in
    // 100, the first seven share the rest. Reordering the items changes what the test covers.
    out.item_code = chance(4) ? items[pick(7, 8)] : items[pick(0, 6)];
    const auto units = testing::catalogue_units(out.item_code);
    const int unit = pick(0, 19);
    // Of 20 equal draws, 7 leave the unit empty, 6 take the item's first unit, 6 its second and 1
    // takes "Cup". An item therefore needs at least two catalogue units.
    out.uom = unit < 7 ? "" : unit < 13 ? units[0] : unit < 19 ? units[1] : "Cup";
    const bool whole = out.uom == "Box" || out.uom == "Pack";
    // Box and Pack get whole quantities from 1 to 3. Other units get a whole quantity from 1 to 7
    // in 60 lines of 100 and a fraction otherwise.
    if (whole || chance(60)) {
      out.qty = std::to_string(pick(1, whole ? 3 : 7));
    } else {
      const int places = pick(1, 3);
      // The same draw shrinks with the places: 1250 is "125" at one, "12.5" at two and "1.25" at
      // three.
      out.qty = Decimal::from_minor_units(pick(1, 4000), static_cast<std::uint32_t>(places))->to_normalized_string();
    }
    if (chance(2)) out.qty = "0";
    if (chance(12)) out.rate = money(pick(0, 20000), precision);
    if (chance(4)) {
      // Replaces a rate typed just above, and starts at 1 minor unit, so a fixed rate is never
      // zero while a plain typed rate can be.
      out.rate = money(pick(1, 20000), precision);
      out.fixed_rate = true;
    }
    if (chance(15)) out.discount_percentage = Decimal::from_minor_units(pick(0, 4000), 2)->to_normalized_string();
    // The batch is drawn without looking at the item, so a line can name a batch that belongs to
    // another item.
    if (chance(15)) out.batch_no = std::string(testing::kCatalogueBatches[pick(0, 7)].batch_no);
    return out;
  }

  std::mt19937 random_;
};

// Looks at the text, not the value: at 2 places "12.50" passes and "12.5" fails, though both are
// the same number. At 0 places even a bare point fails.
bool has_decimals(std::string_view text, std::uint32_t places) {
  const auto point = text.find('.');
  if (places == 0) return point == std::string_view::npos;
  return point != std::string_view::npos && text.size() - point - 1 == places;
}

Decimal sum(const Decimal& a, const Decimal& b) { return a.add(b).value(); }

class PriceCartPropertyTest : public ::testing::Test {
 protected:
  PriceCartPropertyTest() { testing::install_cart_catalogue(db_); }

  void stock_policy(std::string_view policy) {
    // A failed assertion leaves just this helper, not the test. The HasFailure condition in the
    // cart loop then keeps carts from being priced under the wrong policy.
    ASSERT_TRUE(put_setting(db_, "app_settings",
                            fmt::format(R"({{"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,)"
                                        R"("syncIntervalSeconds":30,"stockPolicy":"{}"}})",
                                        policy),
                            kNow));
  }

  Result<PricedCart> price(const Bootstrap& bootstrap, const CartInput& cart) {
    // A new approval context for each call keeps anything recorded during the first pricing from
    // reaching the second.
    ApprovalContext approvals;
    return price_cart(db_, bootstrap, cart, testing::kCatalogueToday, {}, approvals);
  }

  // Every invariant of one priced cart; `where` names the seed and the cart.
  void check(const PricedCart& priced, std::uint32_t precision, const std::string& where) {
    std::set<std::uint32_t> valid;  // the line numbers of the priced lines
    for (const PricedLine& line : priced.lines) valid.insert(line.line_no);
    // The set drops repeats, so equal sizes prove the line numbers are distinct. The checks below
    // look lines up by that number.
    ASSERT_EQ(valid.size(), priced.lines.size()) << where;
    ASSERT_EQ(priced.taxes.lines.size(), priced.lines.size()) << where;

    Decimal amounts, nets;
    for (const QuotedLine& view : priced.views) {
      if (!valid.contains(view.line_no)) continue;  // an invalid line, priced at nothing
      for (const std::string* money :
           {&view.price_list_rate, &view.rate, &view.amount, &view.net_amount, &view.tax_amount, &view.bill_discount}) {
        EXPECT_TRUE(has_decimals(*money, precision)) << where << " line " << view.line_no << ": " << *money;
      }
      amounts = sum(amounts, dec(view.amount));
      nets = sum(nets, dec(view.net_amount));
    }
    const InvoiceTaxes& taxes = priced.taxes;
    for (const Decimal* money : {&taxes.total, &taxes.net_total, &taxes.total_taxes, &taxes.grand_total,
                                 &taxes.rounding_adjustment, &taxes.rounded_total, &priced.bill_discount.amount,
                                 &priced.bill_promotion_amount, &priced.line_discount, &priced.promotion_discount}) {
      // Rounding leaves a value unchanged just when it has no digits beyond the currency's
      // precision.
      EXPECT_EQ(money->round_dp(precision), *money) << where;
    }
    // No tolerance is allowed: lines of 3.33, 3.33 and 3.33 would fail against a total of 10.00,
    // so a rounding remainder has to land on a line.
    EXPECT_EQ(amounts, taxes.total) << where;
    EXPECT_EQ(nets, taxes.net_total) << where;

    Decimal breakdown, rows;
    for (const RateBreakdown& rate : taxes.breakdown) breakdown = sum(breakdown, rate.tax);
    for (const TaxRowShare& row : taxes.tax_rows) rows = sum(rows, row.tax);
    // The tax is split in two ways, by rate and by tax row, and both must come back to the same
    // total.
    EXPECT_EQ(breakdown, taxes.total_taxes) << where;
    EXPECT_EQ(rows, taxes.total_taxes) << where;
    // For example 10.02 with an adjustment of -0.02 must give 10.00.
    EXPECT_EQ(sum(taxes.grand_total, taxes.rounding_adjustment), taxes.rounded_total) << where;

    std::map<std::uint32_t, bool> line_failed;
    for (const QuotedLine& view : priced.views) line_failed.emplace(view.line_no, view.error.has_value());
    // Kept across the whole cart, since two lines may draw on the same batch and its stock must
    // cover them together.
    std::map<std::string, Decimal, std::less<>> taken;  // by batch, in stock units
    for (const PricedLine& line : priced.lines) {
      // A batch-tracked line is sold from batches or fails; no other line has shares.
      EXPECT_EQ(!line.batches.empty(), line.batch_tracked && !line_failed[line.line_no])
          << where << " line " << line.line_no;
      if (line.batches.empty()) continue;
      Decimal qty, stock;
      for (const BatchShare& share : line.batches) {
        qty = sum(qty, share.qty);
        stock = sum(stock, share.stock_qty);
        taken[share.batch_no] = sum(taken[share.batch_no], share.stock_qty);
      }
      EXPECT_EQ(qty, line.qty) << where << " line " << line.line_no;
      // Shares carry the quantity in the line's unit and in stock units: 2 at a conversion factor
      // of 12 needs shares that add up to 24.
      EXPECT_EQ(stock, line.qty.mul(line.conversion_factor).value()) << where << " line " << line.line_no;
    }
    for (const auto& [batch_no, qty] : taken) {
      const auto* held = std::ranges::find(testing::kCatalogueBatches, batch_no, &testing::CatalogueBatch::batch_no);
      ASSERT_NE(held, testing::kCatalogueBatches.end()) << where << " " << batch_no;
      EXPECT_FALSE(held->disabled) << where << " " << batch_no;
      // A batch without an expiry date counts as expiring today, and today still passes.
      EXPECT_GE(held->expiry_date.value_or(testing::kCatalogueToday), testing::kCatalogueToday)
          << where << " " << batch_no;
      EXPECT_LE(qty, dec(held->qty)) << where << " " << batch_no;
    }
  }

  testing::TempDir dir_;
  Connection db_ = testing::open_core_database(dir_ / "till.db", kNow);
};

TEST_F(PriceCartPropertyTest, RandomCartsAddUpAndPriceTheSameTwice) {
  struct Money {
    std::uint32_t precision;
    const char* rounding_unit;
  };
  // Six currencies, each with the rounded total on and off, make twelve bootstraps. The pick(0,
  // 11) below must follow when a row is added or removed.
  const Money monies[] = {{2, "0"}, {2, "0.05"}, {2, "0.25"}, {3, "0"}, {3, "0.005"}, {3, "0.050"}};
  std::vector<Bootstrap> bootstraps;
  for (const Money& money : monies) {
    for (const bool disable_rounded_total : {false, true}) {
      bootstraps.push_back(
          testing::cart_catalogue_bootstrap(money.precision, money.rounding_unit, disable_rounded_total));
    }
  }

  CartMaker maker(kSeed);
  int priced_carts = 0, refused_carts = 0, cart_no = 0;
  for (const char* policy : {"warn", "block"}) {
    stock_policy(policy);
    // Stops after the first cart that fails, so the log shows one cart. The number runs on across
    // the policies, which keeps it unique.
    for (int k = 0; k < kCartsPerPolicy && !HasFailure(); ++k, ++cart_no) {
      const Bootstrap& bootstrap = bootstraps[static_cast<std::size_t>(maker.pick(0, 11))];
      const auto precision = static_cast<std::uint32_t>(bootstrap.profile.currency_precision);
      const CartInput cart = maker.cart(precision);
      const std::string where = fmt::format("seed {} cart {} {}", kSeed, cart_no, cart_input_text(cart));

      const auto first = price(bootstrap, cart);
      const auto second = price(bootstrap, cart);
      // Comes before the branch so that the refused path can read the second error and the priced
      // path the second cart.
      ASSERT_EQ(first.has_value(), second.has_value()) << where;
      if (!first) {
        // A bill discount the cart cannot take; never a failure of the pricing itself.
        const std::string& message = first.error().message;
        EXPECT_EQ(first.error().kind, CoreErrorKind::validation) << where << ": " << message;
        EXPECT_TRUE(message == "Discount is more than the bill total" ||
                    message.ends_with(": the discount is larger than the line"))
            << where << ": " << message;
        EXPECT_EQ(first.error().message, second.error().message) << where;
        ++refused_carts;
        continue;
      }
      ++priced_carts;
      check(*first, precision, where);
      EXPECT_EQ(first->views, second->views) << where;
      EXPECT_EQ(first->lines, second->lines) << where;
      EXPECT_EQ(first->taxes.rounded_total, second->taxes.rounded_total) << where;
      EXPECT_EQ(first->bill_discount.amount, second->bill_discount.amount) << where;
      EXPECT_EQ(first->promotion_discount, second->promotion_discount) << where;
      EXPECT_EQ(first->line_discount, second->line_discount) << where;
      EXPECT_EQ(first->first_error, second->first_error) << where;
    }
  }
  // The carts must mostly price, or the invariants were checked on too little.
  EXPECT_GT(priced_carts, 9 * refused_carts) << "seed " << kSeed;
}

}  // namespace
}  // namespace pos
