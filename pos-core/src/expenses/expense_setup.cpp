/*
 * Turns loosely typed JSON into the sorted choices for an expense form, passing over elements
 * without a usable mode or id instead of failing.
 */
#include "pos-core/src/expenses/expense_setup.hpp"

#include <algorithm>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/records/json_keys.hpp"

namespace pos {

std::vector<ExpensePaymentMethod> expense_payment_methods(const JsonValue& payment_methods,
                                                          std::span<const BootstrapPayment> methods,
                                                          std::optional<std::string_view> excluded) {
  std::vector<ExpensePaymentMethod> out;
  if (!payment_methods.is_array()) return out;
  for (const JsonValue& element : payment_methods.items()) {
    auto mode = value_text_of(element, "mode_of_payment");
    if (!mode || (excluded && *mode == *excluded)) continue;
    const bool is_cash = counts_as_cash(methods, *mode);
    out.push_back({std::move(*mode), is_cash});
  }
  // Several modes may count as cash, but only the one with this name moves to the front. The
  // partition is stable, so with cash third, the order A, B, Cash, D becomes Cash, A, B, D.
  const std::string cash = cash_mode_name(methods);
  std::ranges::stable_partition(out,
                                [&](const ExpensePaymentMethod& method) { return method.mode_of_payment == cash; });
  return out;
}

std::vector<ExpenseSupplier> expense_suppliers(std::span<const JsonValue> records,
                                               const std::optional<std::string>& cash_supplier) {
  std::vector<std::pair<std::string, ExpenseSupplier>> keyed;
  for (const JsonValue& record : records) {
    auto id = value_text_of(record, "id");
    if (!id) continue;
    std::string title = value_text_of(record, "title").value_or(*id);
    const bool is_cash = cash_supplier && *id == *cash_supplier;
    // The key must be made before the title is moved into the supplier. Sorting on it puts "acme"
    // before "Beta", and equal titles keep the order they were pulled in.
    std::string key = lower_case(title);
    keyed.emplace_back(std::move(key), ExpenseSupplier{std::move(*id), std::move(title), is_cash});
  }
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, ExpenseSupplier>::first);
  std::vector<ExpenseSupplier> out;
  for (auto& [key, supplier] : keyed) out.push_back(std::move(supplier));
  return out;
}

}  // namespace pos
