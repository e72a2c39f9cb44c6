/*
 * Reads and rewrites the cached bills of one customer, whose rows may sit under a local id, an
 * ERPNext name or both. The read picks one head row out of those candidates. The write clears both
 * tables under both ids before it stores a single copy, so rows filed under the local id do not
 * linger once the customer has an ERPNext name.
 */
#include "pos-core/src/repo/sales/open_invoice.hpp"

#include <string>
#include <tuple>

#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

}  // namespace

Result<std::optional<OpenInvoiceHead>> load_open_invoice_head(Connection& connection, const CustomerKey& key) {
  return sqlite_guarded([&]() -> std::optional<OpenInvoiceHead> {
    // The comparison in ORDER BY yields 1 or 0, so DESC puts the local id's row first on a tie.
    // Times compare as text, which needs one format throughout.
    const auto row = connection.query_row<std::string, Text, std::int64_t, std::int64_t, bool>(
        "SELECT fetched_at, as_of, outstanding_minor, advance_minor, more FROM customer_open_invoice_head "
        "WHERE customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2) "
        "ORDER BY fetched_at DESC, customer_key = ?1 DESC LIMIT 1",
        key.local_id, key.erp_name);
    if (!row) return std::nullopt;
    auto& [fetched_at, as_of, outstanding, advance, more] = *row;
    return OpenInvoiceHead{.fetched_at = std::move(fetched_at),
                           .as_of = std::move(as_of),
                           .outstanding_minor = outstanding,
                           .advance_minor = advance,
                           .more = more};
  });
}

Result<void> replace_open_invoice_cache(Connection& connection, const CustomerKey& key, const OpenBillRows& answer) {
  // Both branches are lvalues, so this binds to the caller's string without a copy.
  const std::string& customer_key = key.erp_name ? *key.erp_name : key.local_id;
  const OpenInvoiceHead& head = answer.head;
  return sqlite_guarded([&] {
    // Immediate takes SQLite's write lock before the first delete.
    Transaction transaction(connection, TransactionKind::immediate);
    connection.execute(
        "DELETE FROM customer_open_invoice WHERE customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2)",
        key.local_id, key.erp_name);
    connection.execute(
        "DELETE FROM customer_open_invoice_head WHERE customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2)",
        key.local_id, key.erp_name);
    // Written even when the answer has no rows, so a customer without open bills differs from one
    // not cached.
    connection.execute(
        "INSERT INTO customer_open_invoice_head (customer_key, outstanding_minor, advance_minor, more, as_of, "
        "fetched_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        customer_key, head.outstanding_minor, head.advance_minor, head.more, head.as_of, head.fetched_at);
    // Each bill carries the head's fetch time.
    for (const StoredOpenInvoice& row : answer.rows) {
      connection.execute(
          "INSERT OR REPLACE INTO customer_open_invoice (customer_key, key, name, local_id, offline_number, outlet, "
          "posting_date, grand_total_minor, outstanding_minor, fetched_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
          customer_key, row.key, row.name, row.local_id, row.offline_number, row.outlet, row.posting_date,
          row.grand_total_minor, row.outstanding_minor, head.fetched_at);
    }
    transaction.commit();
  });
}

}  // namespace pos
