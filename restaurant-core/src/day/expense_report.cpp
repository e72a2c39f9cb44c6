/*
 * Reads a shift's expenses in one go and turns the live ones into rows, a grand total and a total
 * for each mode of payment. The categories are loaded first, so rows find their Arabic names in
 * memory, while a supplier's title is read row by row. Each sum is range-checked as it grows, and
 * the first failed read or check ends the whole section with its error.
 */
#include "restaurant-core/src/day/expense_report.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/app/seams/expense_host.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/repo/expense_store.hpp"
#include "restaurant-core/src/day/restaurant_expense_host.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {

namespace {

// A missing record or a title that is not text gives back the supplier as stored, so the row still
// names someone; only a failed read is an error.
Result<std::optional<std::string>> supplier_text(pos::Connection& db, const std::optional<std::string>& supplier) {
  if (!supplier) return std::nullopt;
  TRY_ASSIGN(const std::optional<pos::JsonValue> record, read_master_record(db, "expense_supplier", *supplier));
  if (record && record->is_object()) {
    const pos::JsonValue* title = record->find("title");
    if (title != nullptr && title->is_string()) return std::optional<std::string>(title->as_string());
  }
  return supplier;
}

}  // namespace

std::string short_expense_number(std::string_view local_id) {
  const std::size_t dash = local_id.rfind('-');
  if (dash == std::string_view::npos) return std::string(local_id);
  const std::string_view rest = local_id.substr(dash + 1);
  // Counts characters, not bytes, so the cut cannot split one. "T1-1234567" becomes "T1-123456",
  // while "T1-123456" has only 6 after the dash and stays whole.
  if (pos::code_point_count(rest) < 7) return std::string(local_id);
  std::size_t cut = 0;
  for (int taken = 0; taken < 6; ++taken) pos::next_code_point_or_replacement(rest, cut);
  return std::string(local_id.substr(0, dash + 1)) + std::string(rest.substr(0, cut));
}

Result<ExpenseReportSection> expense_report_section(pos::Connection& db, std::span<const pos::BootstrapPayment> methods,
                                                    std::string_view shift_local_id, std::uint32_t precision) {
  const RestaurantExpenseHost host;
  TRY_ASSIGN(const std::vector<pos::ExpenseCategory> categories, from_core(pos::load_expense_categories(host, db)));
  TRY_ASSIGN(const std::vector<pos::ExpenseRecord> records,
             from_core(pos::shift_expense_rows(db, host.expense_table(), shift_local_id)));
  ExpenseReportSection out;
  std::vector<std::pair<std::string, pos::Decimal>> modes;
  for (const pos::ExpenseRecord& record : records) {
    if (record.status != "live") continue;
    TRY_ASSIGN(const pos::Decimal amount,
               from_core(pos::amount_in_range(pos::Decimal::from_minor_units(record.total_minor, record.precision))));
    TRY_ASSIGN(out.total, from_core(pos::amount_in_range(out.total.add(amount))));
    auto mode = std::ranges::find(modes, record.mode_of_payment, &std::pair<std::string, pos::Decimal>::first);
    if (mode == modes.end()) {
      modes.emplace_back(record.mode_of_payment, pos::Decimal());
      // Growing the vector can move its storage, so the iterator is taken again before the total
      // behind it is written.
      mode = std::prev(modes.end());
    }
    TRY_ASSIGN(mode->second, from_core(pos::amount_in_range(mode->second.add(amount))));

    std::vector<std::string> ids;
    for (const pos::StoredLine& line : record.lines) {
      if (std::ranges::find(ids, line.category) == ids.end()) ids.push_back(line.category);
    }
    std::vector<std::string> arabic;
    for (const std::string& id : ids) {
      const auto found = std::ranges::find(categories, id, &pos::ExpenseCategory::id);
      // A category without an Arabic name keeps its id, so both lists have the same entries in the
      // same order.
      arabic.push_back(found != categories.end() && found->name_ar ? *found->name_ar : id);
    }
    TRY_ASSIGN(const std::optional<std::string> supplier, supplier_text(db, record.supplier));
    std::string number = record.erp_name && !pos::is_blank(*record.erp_name) ? std::string(pos::trim(*record.erp_name))
                                                                             : short_expense_number(record.local_id);
    out.rows.push_back(ReportExpenseRow{
        .local_id = record.local_id,
        .expense_no = std::move(number),
        .paid_to = record.payee_name ? record.payee_name : supplier,
        .bill_no = record.bill_no,
        .categories = fmt::format("{}", fmt::join(ids, ", ")),
        .categories_ar = fmt::format("{}", fmt::join(arabic, "\u060c ")),
        .mode_of_payment = record.mode_of_payment,
        .cash = pos::counts_as_cash(methods, record.mode_of_payment),
        .amount = amount.to_fixed_string(record.precision),
    });
  }
  for (const auto& [mode, total] : modes) out.by_mode.emplace_back(mode, total.to_fixed_string(precision));
  return out;
}

}  // namespace restaurant
