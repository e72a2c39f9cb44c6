#pragma once

// Pricing the shares of a shared line: each share gets an amount and a unit
// rate that prices it exactly, and the amounts add up to what is shared.
// Pure calculations over decimals.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "restaurant-core/src/engine/rules/share_quantities.hpp"

namespace restaurant {

// One priced share; quantity × rate rounded to the currency is the amount.
struct SharePrice {
  pos::Decimal qty;
  pos::Decimal rate;
  pos::Decimal amount;

  bool operator==(const SharePrice&) const = default;
};

// A rate with `rate_decimals` places whose product with `qty`, rounded to
// `money_decimals`, is `amount` rounded the same way: the quotient first, then
// one rate unit above and below it, out to 1000 units; none for a quantity of
// zero or less or when no candidate fits. Both precisions are at most 28.
std::optional<pos::Decimal> exact_share_rate(const pos::Decimal& amount, const pos::Decimal& qty,
                                             std::uint32_t money_decimals, std::uint32_t rate_decimals);

// Divides `total` (already at the currency's places) over the share
// quantities: equal amounts, the last taking the rest, moved by up to 20 minor
// units between a share and its partner where no exact rate exists otherwise.
// "bad_parts" naming `quantity` (the whole quantity shared) when none fits.
std::expected<std::vector<SharePrice>, ShareProblem> price_share_total(const pos::Decimal& total,
                                                                       const pos::Decimal& quantity,
                                                                       std::span<const pos::Decimal> share_qtys,
                                                                       std::uint32_t money_decimals,
                                                                       std::uint32_t rate_decimals);

// The shares of quantity × rate rounded to the currency.
std::expected<std::vector<SharePrice>, ShareProblem> price_shares(const pos::Decimal& quantity,
                                                                  const pos::Decimal& rate,
                                                                  std::span<const pos::Decimal> share_qtys,
                                                                  std::uint32_t money_decimals,
                                                                  std::uint32_t rate_decimals);

}  // namespace restaurant
