#include "pos-core/src/expenses/expense_setup.hpp"

#include <algorithm>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/records/json_keys.hpp"

namespace pos {

namespace {

bool cash_supplier_flag(const JsonValue* value) {
  if (value == nullptr) return false;
  if (value->is_bool()) return value->as_bool();
  if (value->is_string()) {
    const std::string_view text = trim(value->as_string());
    return text == "true" || text == "1";
  }
  const auto integer = value->as_int64();
  return value->is_integer() && (!integer || *integer != 0);
}

}  // namespace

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
  const std::string cash = cash_mode_name(methods);
  std::ranges::stable_partition(out,
                                [&](const ExpensePaymentMethod& method) { return method.mode_of_payment == cash; });
  return out;
}

std::vector<ExpenseSupplier> expense_suppliers(std::span<const JsonValue> records) {
  std::vector<ExpenseSupplier> out;
  for (const JsonValue& record : records) {
    auto id = value_text_of(record, "id");
    if (!id) continue;
    std::string title = value_text_of(record, "title").value_or(*id);
    out.push_back({std::move(*id), std::move(title), cash_supplier_flag(record.find("is_cash_supplier"))});
  }
  return out;
}

std::optional<ExpenseTaxRow> expense_tax_row(const JsonValue& element) {
  auto account_head = value_text_of(element, "account_head");
  auto rate = value_text_of(element, "rate");
  if (!account_head || !rate) return std::nullopt;
  return ExpenseTaxRow{std::move(*account_head), value_text_of(element, "description").value_or(""), std::move(*rate)};
}

}  // namespace pos
