#pragma once

// The restaurant's answers to the expenses about the business day, the
// devices that record expenses and the server they need.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/day/business_day.hpp"

namespace restaurant {

// Without an open day while one is required.
inline constexpr std::string_view kNoDayForExpenses = kOpenTheDayFirst;
inline constexpr std::string_view kOnlyTillRecordsExpenses = "Only a restaurant till records expenses";
inline constexpr std::string_view kExpensesNeedServerUpdate =
    "Expenses need tovira_restaurant 0.14 on the server: update it to record expenses on the till";
inline constexpr std::string_view kExpensePhotoMethod = "tovira_restaurant.api.expenses.attach_photo";

// The business date an expense made at `at` belongs to.
std::chrono::year_month_day expense_business_date(const pos::Bootstrap& profile, pos::Instant at);

// Whether expenses need an opened day; false when the settings do not read.
bool read_day_open_required(pos::Connection& db);

// The mode of payment an expense may not use: the service providers' mode.
std::optional<std::string> load_service_provider_mode(const pos::Bootstrap& profile);

// Only a restaurant till ("restaurant_pos", exactly) records expenses.
bool device_type_records_expenses(std::string_view device_type);

}  // namespace restaurant
