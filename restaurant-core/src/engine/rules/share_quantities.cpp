/*
 * Splits a quantity into equal shares, with the last one taking what rounding leaves, so the
 * shares add up to the quantity exactly. Input checks come first, then units that allow whole
 * numbers only take their own path, and the rest are cut to the allowed decimals.
 */
#include "restaurant-core/src/engine/rules/share_quantities.hpp"

#include <fmt/format.h>

namespace restaurant {

namespace {

std::unexpected<ShareProblem> refuse(std::string_view code, std::string message) {
  return std::unexpected(ShareProblem{std::string(code), std::move(message)});
}

}  // namespace

std::expected<std::vector<pos::Decimal>, ShareProblem> share_quantities(const pos::Decimal& quantity,
                                                                        std::uint32_t bills,
                                                                        std::uint32_t quantity_decimals,
                                                                        bool whole_numbers_only,
                                                                        const std::optional<std::string>& unit_name) {
  if (bills < kMinShareBills || bills > kMaxShareBills) {
    return refuse("bad_parts", fmt::format("a line is shared by 2 to {} bills", kMaxShareBills));
  }
  if (quantity.is_zero() || quantity.is_negative()) {
    return refuse("too_small", "only a line with a positive quantity can be shared");
  }
  const auto count = pos::Decimal::from_int(bills);
  // Dividing by 2..20 cannot fail, and every share is at most the quantity,
  // so the products and differences below cannot overflow either.
  const pos::Decimal exact = *quantity.div(count);
  if (whole_numbers_only) {
    // Whole units must divide evenly: 6 by 3 bills gives 2, 2, 2, while 5 by 2 gives 2.5 and is
    // refused. No remainder is moved to the last bill here.
    if (exact.trunc_dp(0) == exact) return std::vector<pos::Decimal>(bills, exact.round_dp(0));
    const std::string label = unit_name ? fmt::format("UOM {}", *unit_name) : std::string("The UOM");
    return refuse("whole_uom",
                  fmt::format("{} allows whole numbers only, so a quantity of {} cannot be shared equally by {} "
                              "bills. Sell the item in a fractional UOM such as {} to share one dish between bills.",
                              label, quantity.to_string(), bills, "Portion"));
  }
  // Extra decimals would end up in the last share: 1.2345 by 2 at 3 decimals would give 0.617 and
  // 0.6175.
  if (quantity.trunc_dp(quantity_decimals) != quantity) {
    return refuse("too_small",
                  fmt::format("quantity {} has more than {} decimals", quantity.to_string(), quantity_decimals));
  }
  // Cutting instead of rounding keeps the last share at least as large as the others: 2 by 3 at 3
  // decimals gives 0.666, 0.666 and 0.668.
  const pos::Decimal cut = exact.trunc_dp(quantity_decimals);
  const pos::Decimal share = cut.rescale(quantity_decimals).value_or(cut);
  // 0.001 by 2 at 3 decimals cuts to 0, which would leave the whole quantity on the last bill.
  if (share.is_zero()) {
    return refuse("too_small",
                  fmt::format("a quantity of {} is too small to share by {} bills", quantity.to_string(), bills));
  }
  std::vector<pos::Decimal> shares(bills - 1, share);
  shares.push_back(*quantity.sub(*share.mul(pos::Decimal::from_int(bills - 1))));
  return shares;
}

}  // namespace restaurant
