#pragma once

// The expenses of one shift as the business day report lists them: the live
// expenses of `rest_expense` in the order recorded, their total and the total
// of each mode of payment. Read inside the caller's job.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/payments.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/reports/shift_views.hpp"

namespace restaurant {

struct ExpenseReportSection {
  std::vector<ReportExpenseRow> rows;
  pos::Decimal total;
  // Each mode's total at the report's precision, modes in the order first met.
  std::vector<std::pair<std::string, std::string>> by_mode;
};

Result<ExpenseReportSection> expense_report_section(pos::Connection& db, std::span<const pos::BootstrapPayment> methods,
                                                    std::string_view shift_local_id, std::uint32_t precision);

// "expenseNo" of an expense without an ERPNext name: the local id up to its
// last "-" and the first 6 characters after it, when at least 7 follow.
std::string short_expense_number(std::string_view local_id);

}  // namespace restaurant
