#include "pos-core/src/repo/branch/branch_invoice_query.hpp"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

// The copy `b` whole, its returned invoice `o` giving the number it shows.
constexpr std::string_view kRecordSource =
    "SELECT b.local_id, b.device_id, b.device_short, b.offline_number, b.erp_name, b.is_return, "
    "COALESCE(o.offline_number, b.return_against_erp), b.customer, b.customer_local_id, b.customer_name, "
    "b.cashier, b.shift_local_id, b.currency, b.grand_total, b.rounded_total, b.posting_date, b.posting_time, "
    "b.sync_state, b.sync_error, b.fawtara_status, b.payload_json, b.created_at "
    "FROM branch_invoice b LEFT JOIN branch_invoice o ON o.local_id = b.return_against_local_id ";

// The first copy `condition` picks, ?1 bound to `value`; `condition` is one of
// this file's fixed texts.
std::optional<BranchInvoiceRecord> record_where(Connection& connection, std::string_view condition,
                                                std::string_view value) {
  auto row =
      connection.query_row<std::string, std::string, Text, std::string, Text, std::int64_t, Text, Text, Text, Text,
                           Text, Text, std::string, std::string, std::string, std::string, std::string, std::string,
                           Text, Text, std::string, std::string>(std::string(kRecordSource).append(condition), value);
  if (!row) return std::nullopt;
  auto& [id, device_id, device_short, offline_number, erp_name, is_return, return_against, customer, customer_local_id,
         customer_name, cashier, shift_local_id, currency, grand_total, rounded_total, posting_date, posting_time,
         sync_state, sync_error, fawtara_status, payload_json, created_at] = *row;
  return BranchInvoiceRecord{.local_id = std::move(id),
                             .device_id = std::move(device_id),
                             .device_short = std::move(device_short),
                             .offline_number = std::move(offline_number),
                             .erp_name = std::move(erp_name),
                             .is_return = is_return != 0,
                             .return_against = std::move(return_against),
                             .customer = std::move(customer),
                             .customer_local_id = std::move(customer_local_id),
                             .customer_name = std::move(customer_name),
                             .cashier = std::move(cashier),
                             .shift_local_id = std::move(shift_local_id),
                             .currency = std::move(currency),
                             .grand_total = std::move(grand_total),
                             .rounded_total = std::move(rounded_total),
                             .posting_date = std::move(posting_date),
                             .posting_time = std::move(posting_time),
                             .sync_state = sync_state_from_stored(sync_state),
                             .sync_error = std::move(sync_error),
                             .fawtara_status = std::move(fawtara_status),
                             .payload_json = std::move(payload_json),
                             .created_at = std::move(created_at)};
}

}  // namespace

Result<std::optional<BranchInvoiceRecord>> branch_invoice_by_local_id(Connection& connection,
                                                                      std::string_view local_id) {
  return sqlite_guarded([&] { return record_where(connection, "WHERE b.local_id = ?1", local_id); });
}

Result<std::optional<BranchInvoiceRecord>> find_branch_sale(Connection& connection, std::string_view text) {
  return sqlite_guarded([&] {
    return record_where(connection,
                        "WHERE b.is_return = 0 AND (b.offline_number = ?1 COLLATE NOCASE "
                        "OR b.erp_name = ?1 COLLATE NOCASE OR b.local_id = ?1) LIMIT 1",
                        text);
  });
}

Result<std::optional<std::string>> latest_branch_totals_json(Connection& connection, std::string_view local_id) {
  return sqlite_guarded([&]() -> std::optional<std::string> {
    const auto row = connection.query_row<std::string>(
        "SELECT totals_json FROM branch_event WHERE local_id = ?1 AND totals_json IS NOT NULL "
        "ORDER BY sequence_no DESC LIMIT 1",
        local_id);
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

}  // namespace pos
