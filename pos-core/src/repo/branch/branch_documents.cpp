#include "pos-core/src/repo/branch/branch_documents.hpp"

#include "pos-core/src/db/guard.hpp"

namespace pos {

Result<bool> insert_branch_invoice(Connection& connection, const BranchInvoiceRow& invoice, Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    const std::int64_t stored = connection.execute(
        "INSERT INTO branch_invoice (local_id, device_id, device_short, event_id, offline_number, is_return, "
        "return_against_local_id, return_against_erp, customer, customer_local_id, customer_name, cashier, "
        "shift_local_id, currency, grand_total, rounded_total, posting_date, posting_time, sync_state, payload_json, "
        "created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?21) "
        "ON CONFLICT (local_id) DO NOTHING",
        invoice.local_id, invoice.device_id, invoice.device_short, invoice.event_id, invoice.offline_number,
        invoice.is_return, invoice.return_against_local_id, invoice.return_against_erp, invoice.customer,
        invoice.customer_local_id, invoice.customer_name, invoice.cashier, invoice.shift_local_id, invoice.currency,
        invoice.grand_total, invoice.rounded_total, invoice.posting_date, invoice.posting_time,
        sync_state_text(invoice.sync_state), invoice.payload_json, at);
    return stored > 0;
  });
}

Result<void> insert_branch_stock_line(Connection& connection, const BranchStockLine& line) {
  return sqlite_guarded([&] {
    connection.execute(
        "INSERT OR IGNORE INTO branch_stock_line (invoice_local_id, line_no, item_code, warehouse, stock_qty, "
        "batch_no) VALUES (?1, ?2, ?3, NULL, ?4, ?5)",
        line.invoice_local_id, line.line_no, line.item_code, line.stock_qty, line.batch_no);
  });
}

Result<void> insert_branch_shift(Connection& connection, const BranchShiftRow& shift, Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute(
        "INSERT INTO branch_shift (local_id, device_id, device_short, shift_number, cashier, opened_at, closed_at, "
        "sync_state, payload_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10) "
        "ON CONFLICT (local_id) DO NOTHING",
        shift.local_id, shift.device_id, shift.device_short, shift.shift_number, shift.cashier, shift.opened_at,
        shift.closed_at, sync_state_text(shift.sync_state), shift.payload_json, at);
  });
}

}  // namespace pos
