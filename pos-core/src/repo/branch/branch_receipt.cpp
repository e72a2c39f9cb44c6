/*
 * Stores terminals' payments and later deletes those that have been synced for longer than the
 * retention time, each with a single guarded statement.
 */
#include "pos-core/src/repo/branch/branch_receipt.hpp"

#include "pos-core/src/db/guard.hpp"

namespace pos {

Result<void> insert_branch_receipt(Connection& connection, const BranchReceipt& receipt, Instant now) {
  const std::string stamp = format_utc_millis(now);
  return sqlite_guarded([&] {
    // ?7 fills both created_at and updated_at, so a new row starts with equal times.
    connection.execute(
        "INSERT INTO branch_receipt (local_id, device_id, event_id, customer, customer_local_id, amount_minor, "
        "sync_state, created_at, updated_at, cash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'at_hub', ?7, ?7, ?8) "
        "ON CONFLICT (local_id) DO NOTHING",
        receipt.local_id, receipt.device_id, receipt.event_id, receipt.customer, receipt.customer_local_id,
        receipt.amount_minor, stamp, receipt.cash);
  });
}

Result<void> prune_synced_branch_receipts(Connection& connection, Instant now, std::chrono::seconds retention) {
  return sqlite_guarded([&] {
    // Times are compared as text, so synced_at must be stored in the same format_utc_millis form.
    // A NULL synced_at fails the comparison and its row stays.
    connection.execute("DELETE FROM branch_receipt WHERE sync_state = 'synced' AND synced_at < ?1",
                       format_utc_millis(now - retention));
  });
}

}  // namespace pos
