/*
 * Divides a line's total into near-equal amounts and finds for each a unit rate that reproduces it
 * after rounding. Amounts are split first and rates searched second; a share without a fitting
 * rate then trades minor units with a partner share. Whatever one gains the other loses, so the
 * sum stays at the total throughout. If some share still has no rate, the whole split is refused
 * and no partial result is returned.
 */
#include "restaurant-core/src/bills/share_pricing.hpp"

#include <fmt/format.h>

namespace restaurant {

namespace {

// Rate candidates tried on each side of the quotient.
constexpr std::int64_t kRateSteps = 1000;
// Minor units moved between a share and its partner, each way.
constexpr std::int64_t kAmountSteps = 20;

// At exactly `places` decimals; a value too large for that keeps its own scale.
pos::Decimal at_places(const pos::Decimal& value, std::uint32_t places) {
  return value.rescale(places).value_or(value.round_dp(places));
}

// The smallest step at that many decimals: 0.01 for 2 places. The result is dereferenced
// unchecked, so `places` must stay within the decimal's limit of 28.
pos::Decimal place_unit(std::uint32_t places) { return *pos::Decimal::from_minor_units(1, places); }

// Amount i of the shares: the total over n at the currency, the last the rest.
std::vector<pos::Decimal> split_amounts(const pos::Decimal& total, std::size_t n, std::uint32_t money_decimals) {
  const auto count = pos::Decimal::from_int(static_cast<std::int64_t>(n));
  const pos::Decimal base = at_places(total.div(count).value_or(pos::Decimal()), money_decimals);
  // Needs n of at least 1, as n - 1 would wrap for 0; the caller refuses fewer than two shares
  // first.
  std::vector<pos::Decimal> amounts(n - 1, base);
  // n - 1 shares of at most the total stay inside the decimal range.
  const pos::Decimal others = base.mul(pos::Decimal::from_int(static_cast<std::int64_t>(n - 1))).value_or(base);
  // Subtracting instead of dividing again puts the rounding remainder on the last share: 10.00
  // over 3 gives 3.33, 3.33 and 3.34, and 20.00 over 3 gives 6.67, 6.67 and 6.66.
  amounts.push_back(at_places(total.sub(others).value_or(total), money_decimals));
  return amounts;
}

}  // namespace

std::optional<pos::Decimal> exact_share_rate(const pos::Decimal& amount, const pos::Decimal& qty,
                                             std::uint32_t money_decimals, std::uint32_t rate_decimals) {
  if (qty.is_zero() || qty.is_negative()) return std::nullopt;
  const auto quotient = amount.div(qty);
  if (!quotient) return std::nullopt;
  const pos::Decimal base = quotient->round_dp(rate_decimals);
  const pos::Decimal target = amount.round_dp(money_decimals);
  const pos::Decimal unit = place_unit(rate_decimals);
  // Compares after rounding, so more rate decimals make a fit likelier. For 10.00 over a quantity
  // of 3, the rate 3.33 gives 9.99 and fails, while 3.333 gives 9.999, which rounds to 10.00. A
  // zero rate is allowed, a negative one is not, and an overflowing product does not fit.
  const auto fits = [&](const pos::Decimal& candidate) {
    if (candidate.is_negative()) return false;
    const auto product = candidate.mul(qty);
    return product && product->round_dp(money_decimals) == target;
  };
  if (fits(base)) return at_places(base, rate_decimals);
  // Widens one unit at a time, so the fitting rate nearest the quotient wins; at equal distance
  // the higher one is tried first.
  for (std::int64_t k = 1; k <= kRateSteps; ++k) {
    const auto step = unit.mul(pos::Decimal::from_int(k));
    if (!step) return std::nullopt;
    for (const auto& candidate : {base.add(*step), base.sub(*step)}) {
      if (candidate && fits(*candidate)) return at_places(*candidate, rate_decimals);
    }
  }
  return std::nullopt;
}

std::expected<std::vector<SharePrice>, ShareProblem> price_share_total(const pos::Decimal& total,
                                                                       const pos::Decimal& quantity,
                                                                       std::span<const pos::Decimal> share_qtys,
                                                                       std::uint32_t money_decimals,
                                                                       std::uint32_t rate_decimals) {
  const std::size_t n = share_qtys.size();
  const auto refuse = [&] {
    return std::unexpected(
        ShareProblem{"bad_parts", fmt::format("No rate prices a share of {} exactly", quantity.to_string())});
  };
  // Also protects the split, which relies on n - 1 being at least 1.
  if (n < 2) return refuse();
  std::vector<pos::Decimal> amounts = split_amounts(total, n, money_decimals);
  std::vector<std::optional<pos::Decimal>> rates(n);
  for (std::size_t i = 0; i < n; ++i) {
    rates[i] = exact_share_rate(amounts[i], share_qtys[i], money_decimals, rate_decimals);
  }
  const pos::Decimal minor = place_unit(money_decimals);
  for (std::size_t i = 0; i < n; ++i) {
    if (rates[i]) continue;
    // The last share is the partner of all others, and the first is the partner of the last, so a
    // share never trades with itself.
    const std::size_t partner = i + 1 == n ? 0 : n - 1;
    bool priced = false;
    // Tries the smallest moves first, which keeps the amounts as near to equal as the rates allow.
    for (std::int64_t u = 1; u <= kAmountSteps && !priced; ++u) {
      const pos::Decimal d = *minor.mul(pos::Decimal::from_int(u));
      for (const pos::Decimal& move : {d, d.negated()}) {
        const auto mine = amounts[i].add(move);
        const auto theirs = amounts[partner].sub(move);
        // Neither side may drop below zero; such a move is passed over and the search goes on.
        if (!mine || !theirs || mine->is_negative() || theirs->is_negative()) continue;
        auto my_rate = exact_share_rate(*mine, share_qtys[i], money_decimals, rate_decimals);
        if (!my_rate) continue;
        // The partner's amount changes too, so its old rate no longer holds and a new one is
        // needed before anything is stored. At two decimals, 10.00 over quantities 3 and 1 starts
        // as 5.00 each; 5.00 has no rate for 3, but one minor unit moved gives 5.01 at 1.67 and
        // 4.99 at 4.99. A partner that had no rate gains one here, so the outer loop then skips
        // it.
        auto their_rate = exact_share_rate(*theirs, share_qtys[partner], money_decimals, rate_decimals);
        if (!their_rate) continue;
        amounts[i] = at_places(*mine, money_decimals);
        amounts[partner] = at_places(*theirs, money_decimals);
        rates[i] = std::move(my_rate);
        rates[partner] = std::move(their_rate);
        priced = true;
        break;
      }
    }
    if (!priced) return refuse();
  }
  std::vector<SharePrice> prices;
  prices.reserve(n);
  // Each rate holds a value by now, because a share left unpriced has already ended the function.
  for (std::size_t i = 0; i < n; ++i) prices.push_back(SharePrice{share_qtys[i], *rates[i], amounts[i]});
  return prices;
}

std::expected<std::vector<SharePrice>, ShareProblem> price_shares(const pos::Decimal& quantity,
                                                                  const pos::Decimal& rate,
                                                                  std::span<const pos::Decimal> share_qtys,
                                                                  std::uint32_t money_decimals,
                                                                  std::uint32_t rate_decimals) {
  const auto product = quantity.mul(rate);
  if (!product) {
    return std::unexpected(
        ShareProblem{"bad_parts", fmt::format("No rate prices a share of {} exactly", quantity.to_string())});
  }
  // Rounds before splitting, so the shares add up to the line's currency amount: 0.7 × 3.33 is
  // 2.331, and 2.33 is what gets divided.
  return price_share_total(at_places(*product, money_decimals), quantity, share_qtys, money_decimals, rate_decimals);
}

}  // namespace restaurant
