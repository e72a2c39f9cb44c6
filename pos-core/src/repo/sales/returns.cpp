/*
 * Adds up what the returns of one invoice took back, by line as decimals and on account as minor
 * units. Both queries choose the returns by the same filter, so a change to one belongs in the
 * other. An absent id switches off its half of the filter; with both absent the results are an
 * empty map and 0.
 */
#include "pos-core/src/repo/sales/returns.hpp"

#include <tuple>
#include <vector>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

// A stored quantity with its sign turned; text that is no decimal counts 0.
Decimal returned_amount(const std::string& stored) {
  // Return lines hold negative quantities: "-2" comes out as 2.
  const auto qty = Decimal::parse(stored);
  return qty ? qty->negated() : Decimal();
}

// No real returns reach the 96-bit limit of the sum.
Decimal plus(const Decimal& a, const Decimal& b) { return a.add(b).value_or(a); }

}  // namespace

Result<std::map<std::int64_t, ReturnedQty>> returned_quantities(Connection& connection,
                                                                const std::optional<std::string>& local_id,
                                                                const std::optional<std::string>& erp_name) {
  // One row comes back per return line. The sum is made in Decimal, since SQLite's SUM would take
  // the text quantities through floating point.
  TRY_ASSIGN(const auto rows, sqlite_guarded([&] {
               return connection.query<std::int64_t, std::string, std::string>(
                   "SELECT it.against_line_no, it.qty, si.sync_state FROM sales_invoice si "
                   "JOIN sales_invoice_item it ON it.invoice_local_id = si.local_id "
                   "WHERE si.is_return = 1 AND it.against_line_no IS NOT NULL AND si.sync_state != 'refused' "
                   "AND ((?1 IS NOT NULL AND (si.return_against_local_id = ?1 OR si.return_against_branch_id = ?1)) "
                   "OR (?2 IS NOT NULL AND si.return_against_erp = ?2))",
                   local_id, erp_name);
             }));
  std::map<std::int64_t, ReturnedQty> out;
  for (const auto& [line_no, qty, sync_state] : rows) {
    const Decimal q = returned_amount(qty);
    // The first row for a line creates its entry at zero.
    ReturnedQty& line = out[line_no];
    line.returned = plus(line.returned, q);
    // Returns of -1 synced and -2 queued against one line give returned 3 and returned_unsynced 2.
    if (sync_state != "synced") line.returned_unsynced = plus(line.returned_unsynced, q);
  }
  return out;
}

Result<std::int64_t> returned_on_account_total(Connection& connection, const std::optional<std::string>& local_id,
                                               const std::optional<std::string>& erp_name) {
  return sqlite_guarded([&] {
    const auto row = connection.query_row<std::int64_t>(
        "SELECT COALESCE(SUM(on_account_minor), 0) FROM sales_invoice WHERE is_return = 1 "
        "AND sync_state != 'refused' AND ((?1 IS NOT NULL AND (return_against_local_id = ?1 "
        "OR return_against_branch_id = ?1)) OR (?2 IS NOT NULL AND return_against_erp = ?2))",
        local_id, erp_name);
    // The aggregate gives one row, and COALESCE turns the null sum of no rows into 0.
    return std::get<0>(*row);
  });
}

}  // namespace pos
