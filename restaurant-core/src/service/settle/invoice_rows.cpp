/*
 * Steps a prepared statement and turns one row per call into a struct. Both readers go through
 * walk_step, which answers none at the end of the rows and on a failure alike, so the caller has
 * to look in the error slot after its loop to tell them apart. Columns are read by position.
 */
#include "restaurant-core/src/service/settle/invoice_rows.hpp"

#include <utility>

#include "pos-core/src/base/money.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

// Runs one step of a walk; a failure goes to the slot and ends the walk.
template <class Step>
auto walk_step(ErrorSlot& slot, Step&& step) -> decltype(step()) {
  auto result = store_guarded(std::forward<Step>(step));
  if (!result) {
    slot.put(result.error());
    return std::nullopt;
  }
  return std::move(*result);
}

}  // namespace

std::optional<UnitRow> next_uom_row(pos::Statement& rows, ErrorSlot& slot) {
  return walk_step(slot, [&]() -> std::optional<UnitRow> {
    while (rows.step()) {
      const pos::Row row = rows.row();
      auto name = row.get<std::optional<std::string>>(0);
      // Steps on within the same call, because returning none here would look like the end of the
      // walk.
      if (!name) continue;
      return UnitRow{.name = std::move(*name), .whole_number = row.get<std::int64_t>(1) != 0};
    }
    return std::nullopt;
  });
}

std::optional<ShiftInvoiceRow> next_shift_invoice_row(pos::Statement& rows, ErrorSlot& slot) {
  return walk_step(slot, [&]() -> std::optional<ShiftInvoiceRow> {
    if (!rows.step()) return std::nullopt;
    const pos::Row row = rows.row();
    // The indexes follow the column order of kShiftInvoiceRowsSql, from local_id at 0 to
    // offline_number at 10; a column moved there must move here too.
    return ShiftInvoiceRow{
        .local_id = row.get<std::string>(0),
        .is_return = row.get<std::int64_t>(1) != 0,
        .posting_date = row.get<std::string>(2),
        .posting_time = row.get<std::string>(3),
        .net_total_minor = row.get<std::int64_t>(4),
        .total_taxes_minor = row.get<std::int64_t>(5),
        .rounding_adjustment_minor = row.get<std::int64_t>(6),
        .rounded_total_minor = row.get<std::int64_t>(7),
        .bill_discount_minor = row.get<std::int64_t>(8),
        .currency_precision = pos::held_currency_precision(row.get<std::int64_t>(9)),
        .offline_number = row.get<std::string>(10),
    };
  });
}

}  // namespace restaurant
