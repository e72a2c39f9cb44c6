#pragma once

// What expense set-up offers, read from the outlet profile and the pulled
// master records as they came: the modes of payment and the suppliers an
// expense bill may carry. None of them fails: an unusable element
// is skipped.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "pos-core/src/records/expense_record.hpp"

namespace pos {

struct ExpensePaymentMethod {
  std::string mode_of_payment;
  bool is_cash = false;

  bool operator==(const ExpensePaymentMethod&) const = default;
};

// The modes of the profile's "payment_methods" elements, the excluded one
// left out, the cash method first and the others in the profile's order;
// `methods` (the same list as read) tells which count as cash.
std::vector<ExpensePaymentMethod> expense_payment_methods(const JsonValue& payment_methods,
                                                          std::span<const BootstrapPayment> methods,
                                                          std::optional<std::string_view> excluded);

struct ExpenseSupplier {
  std::string id;
  std::string title;  // the id when the record has none
  bool is_cash_supplier = false;

  bool operator==(const ExpenseSupplier&) const = default;
};

// The pulled "expense_supplier" records that have an id, by title in lower
// case (stable); the settings' cash supplier is the one whose id it names.
std::vector<ExpenseSupplier> expense_suppliers(std::span<const JsonValue> records,
                                               const std::optional<std::string>& cash_supplier);

}  // namespace pos
