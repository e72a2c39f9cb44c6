/*
 * Computes a line's total and tells whether the line belongs to a ticket.
 */
#include "restaurant-core/src/engine/line_values.hpp"

#include "pos-core/src/base/try.hpp"

namespace restaurant {

std::expected<pos::Decimal, pos::DecimalError> line_total_with_modifiers(const Line& line, std::uint32_t places) {
  TRY_ASSIGN(const pos::Decimal base, line.qty.mul(line.rate));
  pos::Decimal total = base.round_dp(places);
  for (const Modifier& modifier : line.modifiers) {
    // Each product is rounded before adding: at 2 places, 3 × 0.335 gives 1.00 and a modifier of 1
    // × 0.125 gives 0.12, so 1.12, while rounding only the sum would give 1.13.
    TRY_ASSIGN(const pos::Decimal amount, modifier.qty.mul(modifier.price_delta));
    TRY_ASSIGN(total, total.add(amount.round_dp(places)));
  }
  return total;
}

bool line_in_kot(const Kot& kot, const Line& line) { return line.kot && *line.kot == kot.local_id; }

}  // namespace restaurant
