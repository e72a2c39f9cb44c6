#pragma once

// The restaurant till's expense commands: recording, changing and deleting
// an expense under the day lock (`RestaurantService::write_lock`), and the
// read-only set-up, list and quote.

#include <optional>
#include <string_view>
#include <vector>

#include "pos-core/src/expenses/expense_view.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/expense_record.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/credit/credit_inputs.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

inline constexpr std::string_view kApproveExpenses = "approve expenses";
inline constexpr std::size_t kExpenseListLimit = 200;

Result<pos::ExpenseView> expense_add(const RestaurantService& service, const pos::ExpenseInput& input,
                                     const std::optional<ExpenseApproval>& approval);
Result<pos::ExpenseView> expense_edit(const RestaurantService& service, std::string_view local_id,
                                      const pos::ExpenseInput& input, const ExpenseApproval& approval);
Result<pos::ExpenseView> expense_delete(const RestaurantService& service, std::string_view local_id,
                                        std::string_view reason, const ExpenseApproval& approval);

// The expense form's set-up object ("onServer" … "cashMode").
Result<pos::JsonValue> expense_setup(const RestaurantService& service);
// The 200 newest expenses' views, newest first.
Result<std::vector<pos::ExpenseView>> expense_list(const RestaurantService& service);
// "net", "tax", "total" and "taxes" of an amount as it would be recorded.
Result<pos::JsonValue> expense_quote(const RestaurantService& service, std::string_view total, bool with_vat,
                                     const std::optional<std::string>& tax);

}  // namespace restaurant
