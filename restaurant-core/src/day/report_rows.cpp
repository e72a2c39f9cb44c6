#include "restaurant-core/src/day/report_rows.hpp"

#include <fmt/format.h>

namespace restaurant {

InvoicePlaces invoice_places(std::span<const std::int64_t> rowids) {
  InvoicePlaces places;
  places.reserve(rowids.size());
  for (std::size_t i = 0; i < rowids.size(); ++i) places.emplace(rowids[i], i);
  return places;
}

std::optional<ReportOrder> report_order(const pos::Row& row, int first) {
  auto local_id = row.get<std::optional<std::string>>(first);
  if (!local_id) return std::nullopt;
  return ReportOrder{.local_id = std::move(*local_id),
                     .source = row.get<std::optional<std::string>>(first + 1).value_or(""),
                     .order_type = row.get<std::optional<std::string>>(first + 2).value_or(""),
                     .table = row.get<std::optional<std::string>>(first + 3),
                     .table_order_label = row.get<std::optional<std::string>>(first + 4),
                     .source_platform = row.get<std::optional<std::string>>(first + 5),
                     .external_order_id = row.get<std::optional<std::string>>(first + 6)};
}

Result<std::optional<ReportOrder>> invoice_linked_order(pos::Connection& db, std::string_view invoice_local_id) {
  return store_guarded([&]() -> std::optional<ReportOrder> {
    static const std::string sql = fmt::format(
        "SELECT {} FROM rest_invoice_lines r JOIN rest_order o ON o.local_id = r.order_local_id "
        "WHERE r.invoice_local_id = ?1 LIMIT 1",
        kReportOrderColumns);
    auto statement = db.prepare(sql);
    statement.bind(invoice_local_id);
    if (!statement.step()) return std::nullopt;
    return report_order(statement.row(), 0);
  });
}

}  // namespace restaurant
