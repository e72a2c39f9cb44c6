/*
 * Tests splitting the price of a line over shares so that each share's quantity times its rate,
 * rounded, is exactly its amount. exact_share_rate looks for one such rate, price_shares covers a
 * whole line and price_share_total starts from a total already fixed. Fixed tables pin known
 * results and refusals. A seeded random run then checks the rules that every priced line must
 * keep.
 */
#include "restaurant-core/src/bills/share_pricing.hpp"

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/decimal_text.hpp"
#include "restaurant-core/src/engine/rules/share_quantities.hpp"

namespace restaurant {
namespace {

using pos::testing::dec;

std::vector<pos::Decimal> decs(const std::vector<std::string>& texts) {
  std::vector<pos::Decimal> out;
  for (const auto& text : texts) out.push_back(dec(text));
  return out;
}

// Reference values below were computed independently with Python's decimal module.
TEST(ExactShareRate, MatchesReferenceValues) {
  // A case with no found value expects that no rate at the given number of decimals gives the
  // amount.
  struct Case {
    const char* amount;
    const char* qty;
    std::uint32_t money;
    std::uint32_t rate;
    std::optional<const char*> found;
  };
  // More rate decimals can make a rate possible: 3 x 3.3333 = 9.9999 rounds to 10.00, which no
  // rate of two decimals reaches. A whole rate can do for a small quantity: 0.007 x 143 = 1.001
  // gives 1.00. A zero or negative quantity has no rate.
  const Case cases[] = {
      {"10.00", "3", 2, 2, std::nullopt},  // 3.33 gives 9.99, 3.34 gives 10.02
      {"10.00", "3", 2, 4, "3.3333"},     {"3.33", "0.333", 2, 2, "10.00"},
      {"3.34", "0.334", 2, 2, "10.00"},   {"0.00", "0.5", 2, 2, "0.00"},
      {"1.00", "0.007", 2, 0, "143"},     {"12.345", "0.7", 3, 1, std::nullopt},
      {"5", "0.333", 0, 0, "15"},         {"7.77", "1", 2, 2, "7.77"},
      {"0.05", "0.001", 2, 4, "50.0000"}, {"1.00", "0", 2, 2, std::nullopt},
      {"1.00", "-1", 2, 2, std::nullopt}, {"-1.00", "1", 2, 2, std::nullopt},  // only rates of zero and more are tried
  };
  for (const Case& c : cases) {
    const auto rate = exact_share_rate(dec(c.amount), dec(c.qty), c.money, c.rate);
    ASSERT_EQ(rate.has_value(), c.found.has_value()) << c.amount << " / " << c.qty;
    if (c.found) {
      // Compared as text, so the rate must carry all its decimals, as in 50.0000.
      EXPECT_EQ(rate->to_string(), *c.found) << c.amount << " / " << c.qty;
    }
  }
}

TEST(PriceShares, MatchesReferenceValues) {
  struct Case {
    const char* qty;
    const char* rate;
    std::vector<std::string> shares;
    std::uint32_t money;
    std::uint32_t rate_places;
    std::vector<std::pair<std::string, std::string>> priced;  // rate, amount; empty when refused
  };
  // Half of 0.01 cannot be billed, so one share gets 0.00 and the other 0.01 at a rate of 0.02.
  // For 10.26 at 302 the line is 3098.5, but two shares at 302 would come to 1549.3 each, 3098.6
  // together. Rates of 301.9 and 302.1 give 1548.7 and 1549.8, which add up.
  const Case cases[] = {
      {"1", "10.00", {"0.333", "0.333", "0.334"}, 2, 2, {{"10.00", "3.33"}, {"10.00", "3.33"}, {"10.00", "3.34"}}},
      {"1", "0.01", {"0.5", "0.5"}, 2, 2, {{"0.00", "0.00"}, {"0.02", "0.01"}}},
      {"3", "0.07", {"1", "1", "1"}, 2, 4, {{"0.0700", "0.07"}, {"0.0700", "0.07"}, {"0.0700", "0.07"}}},
      // Amounts moved between a share and its partner until both rates are exact.
      {"29.88",
       "367.6",
       {"7.47", "7.47", "7.47", "7.47"},
       2,
       2,
       {{"367.59", "2745.90"}, {"367.60", "2745.97"}, {"367.60", "2745.97"}, {"367.61", "2746.05"}}},
      {"2.115",
       "189",
       {"0.705", "0.705", "0.705"},
       2,
       1,
       {{"189.1", "133.32"}, {"189.1", "133.32"}, {"188.8", "133.10"}}},
      {"0.111",
       "432.6",
       {"0.018", "0.018", "0.018", "0.018", "0.018", "0.021"},
       2,
       0,
       {{"442", "7.96"}, {"448", "8.06"}, {"442", "7.96"}, {"442", "7.96"}, {"443", "7.97"}, {"386", "8.11"}}},
      {"10.26", "302", {"5.13", "5.13"}, 1, 1, {{"301.9", "1548.7"}, {"302.1", "1549.8"}}},
      {"0.537",
       "4.98",
       {"0.107", "0.107", "0.107", "0.107", "0.109"},
       2,
       1,
       {{"5.0", "0.54"}, {"5.0", "0.54"}, {"5.0", "0.54"}, {"5.0", "0.54"}, {"4.7", "0.51"}}},
      {"2.97", "4389", {"1.48", "1.49"}, 2, 0, {}},
  };
  for (const Case& c : cases) {
    const auto shares = decs(c.shares);
    const auto priced = price_shares(dec(c.qty), dec(c.rate), shares, c.money, c.rate_places);
    if (c.priced.empty()) {
      ASSERT_FALSE(priced) << c.qty << " at " << c.rate;
      // The message names the quantity of the whole line, not that of the share that failed.
      EXPECT_EQ(priced.error(),
                (ShareProblem{"bad_parts", fmt::format("No rate prices a share of {} exactly", c.qty)}));
      continue;
    }
    ASSERT_TRUE(priced) << c.qty << " at " << c.rate << ": " << priced.error().message;
    std::vector<std::pair<std::string, std::string>> got;
    for (std::size_t i = 0; i < priced->size(); ++i) {
      // Results come back in the order of the shares passed in, with their quantities unchanged.
      EXPECT_EQ((*priced)[i].qty, shares[i]);
      got.emplace_back((*priced)[i].rate.to_string(), (*priced)[i].amount.to_string());
    }
    EXPECT_EQ(got, c.priced) << c.qty << " at " << c.rate;
  }
}

TEST(PriceShareTotal, SpreadsAGivenTotal) {
  // 1.5 at 2.25 with a modifier of 0.25 a unit: 3.38 + 0.38, rounded apart.
  const auto shares = decs({"0.75", "0.75"});
  // The total cannot be had from the combined rate: 1.5 x 2.50 is 3.75, while the two parts
  // rounded apart make 3.76. That is why it is passed in ready made.
  const auto priced = price_share_total(dec("3.76"), dec("1.5"), shares, 2, 2);
  ASSERT_TRUE(priced);
  EXPECT_EQ((*priced)[0].amount.to_string(), "1.88");
  EXPECT_EQ((*priced)[1].amount.to_string(), "1.88");
  EXPECT_EQ((*priced)[0].rate.to_string(), "2.51");  // 0.75 x 2.51 = 1.8825
}

TEST(PriceShares, RandomSharesArePricedExactly) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing round
  // comes back on every run. Taking a remainder in pick keeps that true, where the library's
  // distributions may differ between implementations.
  std::mt19937_64 random(18214);
  // Both ends are included.
  const auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return lo + random() % (hi - lo + 1); };
  int priced_lines = 0;
  for (int round = 0; round < 500; ++round) {
    const auto money = static_cast<std::uint32_t>(pick(0, 3));
    const auto rate_places = static_cast<std::uint32_t>(pick(0, 4));
    const auto qty_places = static_cast<std::uint32_t>(pick(0, 3));
    const auto bills = static_cast<std::uint32_t>(pick(2, 20));
    // The integer counts units of the last decimal, so 1234 with two places is 12.34.
    const pos::Decimal qty = *pos::Decimal::from_minor_units(static_cast<std::int64_t>(pick(1, 30000)), qty_places);
    const pos::Decimal rate = *pos::Decimal::from_minor_units(static_cast<std::int64_t>(pick(0, 900000)), rate_places);
    const auto shares = share_quantities(qty, bills, qty_places, false, std::nullopt);
    // Quantities that cannot be divided into this many shares are passed over.
    if (!shares) continue;
    const auto priced = price_shares(qty, rate, *shares, money, rate_places);
    // A refusal is a valid outcome for random input, but only with this code.
    if (!priced) {
      EXPECT_EQ(priced.error().code, "bad_parts");
      continue;
    }
    ++priced_lines;
    pos::Decimal qty_sum, amount_sum;
    for (const SharePrice& share : *priced) {
      EXPECT_EQ(share.amount.scale(), money);
      EXPECT_EQ(share.rate.scale(), rate_places);
      EXPECT_LE(share.qty.scale(), qty_places);
      EXPECT_FALSE(share.amount.is_negative() || share.rate.is_negative() || share.qty.is_negative());
      // The central rule: anyone recomputing a share from its own quantity and rate gets its
      // amount.
      EXPECT_EQ(share.qty.mul(share.rate)->round_dp(money), share.amount);
      qty_sum = *qty_sum.add(share.qty);
      amount_sum = *amount_sum.add(share.amount);
    }
    // Nothing is lost or gained by splitting: the quantities and the amounts add up to those of
    // the undivided line.
    EXPECT_EQ(qty_sum, qty);
    EXPECT_EQ(amount_sum, qty.mul(rate)->round_dp(money)) << qty.to_string() << " at " << rate.to_string();
  }
  // Skipped and refused rounds check almost nothing, so more than 150 of the 500 must really be
  // priced for the run to count.
  EXPECT_GT(priced_lines, 150);
}

}  // namespace
}  // namespace restaurant
