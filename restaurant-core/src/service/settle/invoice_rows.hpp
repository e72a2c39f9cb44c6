#pragma once

// Step-by-step readers of two prepared queries: the units of measure (name,
// must_be_whole_number) and a shift's sales invoices. Each call reads the next
// row; a failure ends the walk and is left in the caller's error slot as
// "database error: {}".

#include <cstdint>
#include <optional>
#include <string>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"

namespace restaurant {

struct UnitRow {
  std::string name{};
  bool whole_number = false;

  bool operator==(const UnitRow&) const = default;
};

// The next unit with a name (rows with a NULL name are passed over).
std::optional<UnitRow> next_uom_row(pos::Statement& rows, ErrorSlot& slot);

// Amounts in minor units.
struct ShiftInvoiceRow {
  std::string local_id{};
  bool is_return = false;
  std::string posting_date{};
  std::string posting_time{};
  std::int64_t net_total_minor = 0;
  std::int64_t total_taxes_minor = 0;
  std::int64_t rounding_adjustment_minor = 0;
  std::int64_t rounded_total_minor = 0;
  std::int64_t bill_discount_minor = 0;
  std::uint32_t currency_precision = 0;  // held to 0..6
  std::string offline_number{};

  bool operator==(const ShiftInvoiceRow&) const = default;
};

// The shift's invoices query, not counting refused ones; ?1 is the shift.
inline constexpr std::string_view kShiftInvoiceRowsSql =
    "SELECT local_id, is_return, posting_date, posting_time, net_total_minor, total_taxes_minor, "
    "rounding_adjustment_minor, rounded_total_minor, bill_discount_minor, currency_precision, offline_number "
    "FROM sales_invoice WHERE shift_local_id = ?1 AND sync_state != 'refused' ORDER BY created_at, offline_number";

std::optional<ShiftInvoiceRow> next_shift_invoice_row(pos::Statement& rows, ErrorSlot& slot);

}  // namespace restaurant
