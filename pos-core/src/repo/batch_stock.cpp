/*
 * Loads an item's batches from the local table and turns each row into a `BatchRow`, keeping the
 * query's order.
 */
#include "pos-core/src/repo/batch_stock.hpp"

#include <cstdint>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/repo/unsynced_stock.hpp"

namespace pos {

Result<std::vector<BatchRow>> item_batch_rows(Connection& connection, std::string_view item_code) {
  using Text = std::optional<std::string>;
  // SQLite sorts nulls first, so the query orders by `expiry_date IS NULL` before the date: 0 for
  // dated rows, 1 for undated ones. Disabled batches are returned too, marked by their flag.
  TRY_ASSIGN(const auto rows, sqlite_guarded([&] {
               return connection.query<std::string, std::string, Text, Text, std::int64_t, std::string>(
                   "SELECT batch_no, item_code, expiry_date, manufacturing_date, disabled, qty FROM batch "
                   "WHERE item_code = ?1 ORDER BY expiry_date IS NULL, expiry_date, batch_no",
                   item_code);
             }));
  std::vector<BatchRow> batches;
  batches.reserve(rows.size());
  for (const auto& [batch_no, code, expiry, manufactured, disabled, qty] : rows)
    batches.push_back({batch_no, code, expiry, manufactured, disabled != 0, stored_quantity_or(qty, Decimal())});
  return batches;
}

}  // namespace pos
