#pragma once

// Amounts and ticket membership of one order line, shared by the bill, the
// receipts and the kitchen tickets.

#include <cstdint>
#include <expected>

#include "pos-core/src/base/decimal.hpp"
#include "restaurant-core/src/engine/order_state.hpp"

namespace restaurant {

// Quantity × rate rounded (ties to even) to `places`, plus each modifier's
// quantity × price rounded the same way; the sum is not rounded again.
// Fails only when an amount leaves the decimal range.
std::expected<pos::Decimal, pos::DecimalError> line_total_with_modifiers(const Line& line, std::uint32_t places);

// The line carries a ticket reference equal to the ticket's local id.
bool line_in_kot(const Kot& kot, const Line& line);

}  // namespace restaurant
