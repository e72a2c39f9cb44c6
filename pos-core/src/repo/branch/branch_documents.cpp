/*
 * Stores and lists the hub's copies of invoices, stock lines and shifts, and finds this till's own
 * sales that still lack such a copy. The inserts can be repeated: a second one under the same key
 * leaves the stored row alone, and of the three only the invoice insert reports which case it was.
 * For own sales, own_sales_without_copy yields the rows, and set_copied_sale_state puts their
 * back-office outcome on the copy. That copy has to be inserted in between, because the last step
 * is a plain update.
 */
#include "pos-core/src/repo/branch/branch_documents.hpp"

#include <utility>

#include "pos-core/src/db/guard.hpp"

namespace pos {

Result<bool> insert_branch_invoice(Connection& connection, const BranchInvoiceRow& invoice, Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    // The count of rows written is 1 for a new invoice and 0 when the conflict clause skipped it,
    // which lets the caller tell a first arrival from a resend. ?21 is bound once and fills both
    // created_at and updated_at.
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
    // OR IGNORE also skips a row that breaks a NOT NULL or CHECK rule, not just a duplicate, and
    // the caller gets plain success in each case. The warehouse is written as NULL because the
    // line carries none.
    connection.execute(
        "INSERT OR IGNORE INTO branch_stock_line (invoice_local_id, line_no, item_code, warehouse, stock_qty, "
        "batch_no) VALUES (?1, ?2, ?3, NULL, ?4, ?5)",
        line.invoice_local_id, line.line_no, line.item_code, line.stock_qty, line.batch_no);
  });
}

Result<void> insert_branch_shift(Connection& connection, const BranchShiftRow& shift, Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    // A shift already stored and a shift newly stored both return success; a caller that needs the
    // difference must look before inserting.
    connection.execute(
        "INSERT INTO branch_shift (local_id, device_id, device_short, shift_number, cashier, opened_at, closed_at, "
        "sync_state, payload_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10) "
        "ON CONFLICT (local_id) DO NOTHING",
        shift.local_id, shift.device_id, shift.device_short, shift.shift_number, shift.cashier, shift.opened_at,
        shift.closed_at, sync_state_text(shift.sync_state), shift.payload_json, at);
  });
}

Result<std::vector<ListedBranchShift>> latest_branch_shifts(Connection& connection, std::int64_t limit) {
  return sqlite_guarded([&] {
    std::vector<ListedBranchShift> shifts;
    // The till name comes from a subquery, not a join, because a device with several hub_terminal
    // rows would otherwise repeat its shift. Ordering by revoked first means an active pairing
    // from March wins over a revoked one from May. Shifts with a null opened_at sort last, so the
    // limit cuts them first; in SQLite a negative limit means no limit.
    for (auto& [device_short, sync_state, erp_name, payload_json, device_id, till_name] :
         connection.query<std::optional<std::string>, std::string, std::optional<std::string>, std::string, std::string,
                          std::optional<std::string>>(
             "SELECT s.device_short, s.sync_state, s.erp_name, s.payload_json, s.device_id, "
             "(SELECT t.name FROM hub_terminal t WHERE t.device_id = s.device_id COLLATE NOCASE "
             "ORDER BY t.revoked, t.paired_at DESC LIMIT 1) "
             "FROM branch_shift s ORDER BY s.opened_at DESC LIMIT ?1",
             limit)) {
      shifts.push_back({.device_short = std::move(device_short),
                        .sync_state = sync_state_from_stored(sync_state),
                        .erp_name = std::move(erp_name),
                        .payload_json = std::move(payload_json),
                        .device_id = std::move(device_id),
                        .till_name = std::move(till_name)});
    }
    return shifts;
  });
}

OwnSaleRow read_own_sale_row(const Row& row) {
  // Columns are read by position, so a SELECT that feeds this must keep the same order; a column
  // added in the middle would shift each value after it.
  return OwnSaleRow{.local_id = row.get<std::string>(0),
                    .customer_name = row.get<std::string>(1),
                    .sync_state = row.get<std::string>(2),
                    .erp_name = row.get<std::optional<std::string>>(3),
                    .fawtara_status = row.get<std::optional<std::string>>(4),
                    .event_id = row.get<std::string>(5),
                    .payload_json = row.get<std::string>(6),
                    .synced_at = row.get<std::optional<std::string>>(7)};
}

Result<std::vector<OwnSaleRow>> own_sales_without_copy(Connection& connection) {
  return sqlite_guarded([&] {
    // The inner join leaves out a sale with no outbox event and repeats one that has several. NOT
    // EXISTS tests the sale's local id alone, so once one copy is stored, none of that sale's
    // events come back on the next call.
    auto statement = connection.prepare(
        "SELECT si.local_id, si.customer_name, si.sync_state, si.erp_name, si.fawtara_status, o.event_id, "
        "o.payload_json, si.synced_at FROM sales_invoice si JOIN sync_outbox o ON o.aggregate_type = 'Sales Invoice' "
        "AND o.aggregate_local_id = si.local_id "
        "WHERE NOT EXISTS (SELECT 1 FROM branch_invoice b WHERE b.local_id = si.local_id) ORDER BY o.sequence_no");
    std::vector<OwnSaleRow> rows;
    while (statement.step()) rows.push_back(read_own_sale_row(statement.row()));
    return rows;
  });
}

Result<void> set_copied_sale_state(Connection& connection, const OwnSaleRow& sale) {
  return sqlite_guarded([&] {
    // Null values in the sale overwrite what the copy held. The copy's sync_state and updated_at
    // stay as they are, and a local id without a copy changes nothing yet still succeeds.
    connection.execute(
        "UPDATE branch_invoice SET erp_name = ?1, fawtara_status = ?2, synced_at = ?3 WHERE local_id = ?4",
        sale.erp_name, sale.fawtara_status, sale.synced_at, sale.local_id);
  });
}

}  // namespace pos
