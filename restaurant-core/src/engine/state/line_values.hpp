#pragma once

// Amounts, ticket membership and modifier labels of order lines, shared by
// the bill, the receipts and the kitchen tickets.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"

namespace restaurant {

// A modifier's quantity and rate as a line total adds them.
struct ModifierAmount {
  pos::Decimal qty;
  pos::Decimal rate;
};

// Quantity × rate rounded (ties to even) to `places`, plus each modifier's
// quantity × rate rounded the same way; the sum is not rounded again.
// Fails only when an amount leaves the decimal range.
std::expected<pos::Decimal, pos::DecimalError> line_total_with_modifiers(const pos::Decimal& qty,
                                                                         const pos::Decimal& rate,
                                                                         std::span<const ModifierAmount> modifiers,
                                                                         std::uint32_t places);

// The order line's total: its modifiers priced at their price deltas.
std::expected<pos::Decimal, pos::DecimalError> line_total_with_modifiers(const Line& line, std::uint32_t places);

// The order line's amount as its record gives it: qty × (rate + the sum of
// price_delta × qty of its modifiers), unrounded; 0 for a cancelled line.
// Fails only when the amount leaves the decimal range.
std::expected<pos::Decimal, pos::DecimalError> line_amount(const Line& line);

// Whether the amount, at `places`, is one a bill can carry: its minor units
// fit a signed 64-bit count.
bool billable_amount(const pos::Decimal& amount, std::uint32_t places);

// The line carries a ticket reference equal to the ticket's local id.
bool line_in_kot(const Kot& kot, const Line& line);

// The lines a bill shows: not voided ("cancelled") and of a quantity other
// than zero, in order.
std::vector<const Line*> collect_bill_lines(std::span<const Line> lines);

// The item a modifier stands for: its item code trimmed, when not blank.
std::optional<std::string> modifier_option_ref(const Modifier& modifier);

// The label of a modifier that stands for no item: the display name, else
// the option; "{qty} x {label}" when the quantity is not 1, the quantity
// without trailing zeros. None for a modifier that stands for an item.
std::optional<std::string> modifier_label(const Modifier& modifier);

// The labels of the modifiers that stand for no item, in order.
std::vector<std::string> free_modifier_labels(std::span<const Modifier> modifiers);

}  // namespace restaurant
