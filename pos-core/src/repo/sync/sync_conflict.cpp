/*
 * Turns an invoice's two sets of totals into JSON and stores them side by side as one
 * `sync_conflict` row.
 */
#include "pos-core/src/repo/sync/sync_conflict.hpp"

#include <string>

#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {

namespace {

// A missing rounded total keeps its key with an empty value, so both sides have the same shape:
// 10050 and 10100 give grand_total_minor 10050 and rounded_total_minor 10100.
std::string totals_json(std::int64_t grand_total, std::optional<std::int64_t> rounded_total) {
  JsonValue totals = JsonValue::object();
  totals.set("grand_total_minor", grand_total);
  totals.set("rounded_total_minor", rounded_total ? JsonValue(*rounded_total) : JsonValue());
  return write_json(totals);
}

}  // namespace

// Each call makes a fresh id and the insert has no ON CONFLICT clause, so a repeated call is not
// merged into the earlier row.
Result<void> record_total_difference(Connection& connection, const InvoiceTotalDifference& difference, Instant now) {
  const std::string conflict_id = new_uuid_v7(now);
  const std::string local_json = totals_json(difference.local_grand_total, difference.local_rounded_total);
  const std::string server_json = totals_json(difference.server_grand_total, difference.server_rounded_total);
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute(
        "INSERT INTO sync_conflict (conflict_id, doctype, local_id, erp_name, conflict_type, local_json, server_json, "
        "detected_at) VALUES (?1, 'Sales Invoice', ?2, ?3, 'total_difference', ?4, ?5, ?6)",
        conflict_id, difference.local_id, difference.erp_name, local_json, server_json, at);
  });
}

}  // namespace pos
