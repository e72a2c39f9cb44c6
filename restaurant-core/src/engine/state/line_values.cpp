/*
 * Works out line money, chooses the lines a bill shows and makes modifier labels. The two money
 * rules differ and cannot be swapped: line_total_with_modifiers adds each modifier once per line
 * and rounds every product, while line_amount multiplies the modifiers by the line quantity and
 * keeps the exact value. For quantity 2 at 5.00 with one modifier of 1.00, the first gives 11.00
 * and the second 12.00.
 */
#include "restaurant-core/src/engine/state/line_values.hpp"

#include <limits>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"

namespace restaurant {

std::expected<pos::Decimal, pos::DecimalError> line_total_with_modifiers(const pos::Decimal& qty,
                                                                         const pos::Decimal& rate,
                                                                         std::span<const ModifierAmount> modifiers,
                                                                         std::uint32_t places) {
  TRY_ASSIGN(const pos::Decimal base, qty.mul(rate));
  // Rounding each product apart shows in the sum: at 2 places, a base and a modifier of 1.004 each
  // give 1.00 + 1.00 = 2.00, where rounding 2.008 once would give 2.01.
  pos::Decimal total = base.round_dp(places);
  for (const ModifierAmount& modifier : modifiers) {
    TRY_ASSIGN(const pos::Decimal amount, modifier.qty.mul(modifier.rate));
    TRY_ASSIGN(total, total.add(amount.round_dp(places)));
  }
  return total;
}

std::expected<pos::Decimal, pos::DecimalError> line_total_with_modifiers(const Line& line, std::uint32_t places) {
  std::vector<ModifierAmount> modifiers;
  modifiers.reserve(line.modifiers.size());
  for (const Modifier& modifier : line.modifiers) modifiers.push_back({modifier.qty, modifier.price_delta});
  return line_total_with_modifiers(line.qty, line.rate, modifiers, places);
}

std::expected<pos::Decimal, pos::DecimalError> line_amount(const Line& line) {
  if (line.status == "cancelled") return pos::Decimal();
  pos::Decimal unit = line.rate;
  for (const Modifier& modifier : line.modifiers) {
    TRY_ASSIGN(const pos::Decimal delta, modifier.price_delta.mul(modifier.qty));
    TRY_ASSIGN(unit, unit.add(delta));
  }
  return line.qty.mul(unit);
}

bool billable_amount(const pos::Decimal& amount, std::uint32_t places) {
  // Rescaling pads the coefficient to minor units, so 12.5 at 2 places counts as 1250. An amount
  // that cannot be rescaled is not billable either.
  const auto fixed = amount.round_dp(places).rescale(places);
  return fixed && fixed->coefficient() <= static_cast<pos::uint128>(std::numeric_limits<std::int64_t>::max());
}

bool line_in_kot(const Kot& kot, const Line& line) { return line.kot && *line.kot == kot.local_id; }

std::vector<const Line*> collect_bill_lines(std::span<const Line> lines) {
  // The pointers refer to the caller's lines, which must outlive the result and stay where they
  // are.
  std::vector<const Line*> out;
  for (const Line& line : lines) {
    if (line.status != "cancelled" && !line.qty.is_zero()) out.push_back(&line);
  }
  return out;
}

std::optional<std::string> modifier_option_ref(const Modifier& modifier) {
  return pos::trimmed_or_none(modifier.item_code);
}

std::optional<std::string> modifier_label(const Modifier& modifier) {
  if (modifier_option_ref(modifier)) return std::nullopt;
  const std::string& label = modifier.name ? *modifier.name : modifier.option;
  // A quantity of 2.00 gives "2 x " before the label.
  if (modifier.qty == pos::Decimal::from_int(1)) return label;
  return fmt::format("{} x {}", modifier.qty.to_normalized_string(), label);
}

std::vector<std::string> free_modifier_labels(std::span<const Modifier> modifiers) {
  std::vector<std::string> out;
  for (const Modifier& modifier : modifiers) {
    if (auto label = modifier_label(modifier)) out.push_back(std::move(*label));
  }
  return out;
}

}  // namespace restaurant
