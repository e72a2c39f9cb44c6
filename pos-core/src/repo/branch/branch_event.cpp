/*
 * Follows a terminal's event from its acceptance at the hub to the back office's answer, and keeps
 * the copied documents in step with it. The event has to go in through insert_branch_event first,
 * since the later writes are plain updates that change nothing for an unknown id.
 * set_branch_event_status and record_branch_event_synced then update the event row and the
 * invoice, shift and receipt rows under its local id, and branch_doc_statuses reads the outcome
 * back for a device. Both run several statements, so it is the caller's transaction that makes
 * them stand or fall together.
 */
#include "pos-core/src/repo/branch/branch_event.hpp"

#include <tuple>
#include <utility>

#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

// The latest event of one document from one device; the result column is
// read only when asked for.
constexpr std::string_view kStatusWithResult =
    "SELECT e.local_id, e.aggregate_type, e.status, e.erp_name, e.erp_modified, e.totals_json, "
    "COALESCE(i.fawtara_status, e.fawtara_status), e.error_message, e.result_json "
    "FROM branch_event e LEFT JOIN branch_invoice i ON i.local_id = e.local_id "
    "WHERE e.device_id = ?1 AND e.local_id = ?2 ORDER BY e.sequence_no DESC, e.received_at DESC LIMIT 1";
// Matches the query above column for column, with NULL in the ninth place, so one row type reads
// both. As it does not name result_json, it also runs on a table without that column. In both, the
// LEFT JOIN keeps documents that have no invoice copy, and COALESCE prefers the invoice copy's
// fawtara_status to the event's.
constexpr std::string_view kStatusWithoutResult =
    "SELECT e.local_id, e.aggregate_type, e.status, e.erp_name, e.erp_modified, e.totals_json, "
    "COALESCE(i.fawtara_status, e.fawtara_status), e.error_message, NULL "
    "FROM branch_event e LEFT JOIN branch_invoice i ON i.local_id = e.local_id "
    "WHERE e.device_id = ?1 AND e.local_id = ?2 ORDER BY e.sequence_no DESC, e.received_at DESC LIMIT 1";

}  // namespace

Result<void> insert_branch_event(Connection& connection, const NewBranchEvent& event, Instant now) {
  return sqlite_guarded([&] {
    // There is no conflict clause, unlike the inserts of document copies: a repeated event id is
    // an error, so a caller that expects resends has to ask get_branch_event first. ?8 sets both
    // times to the same moment.
    connection.execute(
        "INSERT INTO branch_event (event_id, device_id, terminal_id, aggregate_type, local_id, sequence_no, "
        "payload_hash, status, received_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'at_hub', ?8, ?8)",
        event.event_id, event.device_id, event.terminal_id, event.aggregate_type, event.local_id, event.sequence_no,
        event.payload_hash, format_utc_millis(now));
  });
}

Result<std::optional<BranchEventRow>> get_branch_event(Connection& connection, std::string_view event_id) {
  return sqlite_guarded([&]() -> std::optional<BranchEventRow> {
    auto row = connection.query_row<std::string, std::string, std::string, std::string, std::string, std::string, Text>(
        "SELECT event_id, device_id, aggregate_type, local_id, payload_hash, status, erp_name FROM branch_event "
        "WHERE event_id = ?1",
        event_id);
    if (!row) return std::nullopt;
    // The names bind by position, so the SELECT list, the type list and this line must change
    // together. They refer into row, which is why row is not const: the strings are moved out of
    // it.
    auto& [id, device_id, aggregate_type, local_id, payload_hash, status, erp_name] = *row;
    return BranchEventRow{.event_id = std::move(id),
                          .device_id = std::move(device_id),
                          .aggregate_type = std::move(aggregate_type),
                          .local_id = std::move(local_id),
                          .payload_hash = std::move(payload_hash),
                          .status = std::move(status),
                          .erp_name = std::move(erp_name)};
  });
}

Result<void> set_branch_event_status(Connection& connection, std::string_view event_id, std::string_view local_id,
                                     SyncState state, std::optional<std::string_view> message, Instant now) {
  // Until the back office has it, the hub holds it: the terminal sees one state.
  const std::string_view status = state == SyncState::local || state == SyncState::queued
                                      ? sync_state_text(SyncState::at_hub)
                                      : sync_state_text(state);
  const std::string stamp = format_utc_millis(now);
  return sqlite_guarded([&] {
    // The event is found by its own id and the copies by the document's local id. The kind of
    // document is not needed, because an update on a table without that local id changes no rows.
    connection.execute("UPDATE branch_event SET status = ?1, error_message = ?2, updated_at = ?3 WHERE event_id = ?4",
                       status, message, stamp, event_id);
    // COALESCE keeps the first sync moment: a copy synced at 10:00 and reported synced again at
    // 10:05 still says 10:00. A move to another state leaves the stamp in place too.
    connection.execute(
        "UPDATE branch_invoice SET sync_state = ?1, sync_error = ?2, updated_at = ?3, "
        "synced_at = CASE WHEN ?1 = 'synced' THEN COALESCE(synced_at, ?3) ELSE synced_at END WHERE local_id = ?4",
        status, message, stamp, local_id);
    // A shift takes only the state and the update time; the message is kept on the event and the
    // invoice copy.
    connection.execute("UPDATE branch_shift SET sync_state = ?1, updated_at = ?2 WHERE local_id = ?3", status, stamp,
                       local_id);
    connection.execute(
        "UPDATE branch_receipt SET sync_state = ?1, updated_at = ?2, "
        "synced_at = CASE WHEN ?1 = 'synced' THEN COALESCE(synced_at, ?2) ELSE synced_at END WHERE local_id = ?3",
        status, stamp, local_id);
  });
}

Result<void> record_branch_event_synced(Connection& connection, std::string_view event_id, std::string_view local_id,
                                        const BranchSyncedAnswer& answer, Instant now) {
  // An answer without totals binds SQL NULL, which replaces totals stored earlier for the event.
  const std::optional<std::string> totals =
      answer.totals ? std::optional(push_totals_json(*answer.totals)) : std::nullopt;
  const std::string stamp = format_utc_millis(now);
  return sqlite_guarded([&] {
    // All three error columns are cleared, so nothing of an earlier failed attempt stays beside
    // the synced state. Here fawtara_status is overwritten even by null, unlike on the invoice
    // copy below.
    connection.execute(
        "UPDATE branch_event SET status = 'synced', erp_name = ?1, erp_modified = ?2, totals_json = ?3, "
        "fawtara_status = ?4, error_code = NULL, error_message = NULL, retryable = NULL, updated_at = ?5 "
        "WHERE event_id = ?6",
        answer.erp_name, answer.modified, totals, answer.fawtara_status, stamp, event_id);
    // The column comes with the branch tables; a hub that keeps no results
    // may not have it.
    if (answer.result != nullptr) {
      // An answer without a result skips this statement, so a result stored earlier stays.
      connection.execute("UPDATE branch_event SET result_json = ?1 WHERE event_id = ?2", write_json(*answer.result),
                         event_id);
    }
    // The answer may come without an e-invoice status; COALESCE then keeps the one the copy
    // already has instead of erasing it. synced_at again keeps its first value.
    connection.execute(
        "UPDATE branch_invoice SET erp_name = ?1, sync_state = 'synced', sync_error = NULL, "
        "fawtara_status = COALESCE(?2, fawtara_status), updated_at = ?3, synced_at = COALESCE(synced_at, ?3) "
        "WHERE local_id = ?4",
        answer.erp_name, answer.fawtara_status, stamp, local_id);
    connection.execute(
        "UPDATE branch_shift SET erp_name = ?1, sync_state = 'synced', updated_at = ?2 WHERE local_id = ?3",
        answer.erp_name, stamp, local_id);
    // No erp_name is written to the receipt copy; for a receipt the name is kept on the event row
    // alone.
    connection.execute(
        "UPDATE branch_receipt SET sync_state = 'synced', updated_at = ?1, synced_at = COALESCE(synced_at, ?1) "
        "WHERE local_id = ?2",
        stamp, local_id);
  });
}

Result<std::vector<HubDocStatus>> branch_doc_statuses(Connection& connection, std::string_view device_id,
                                                      std::span<const std::string> local_ids, bool with_results) {
  const std::string_view sql = with_results ? kStatusWithResult : kStatusWithoutResult;
  return sqlite_guarded([&] {
    std::vector<HubDocStatus> statuses;
    // One query per id keeps the order asked, and an id asked twice gives two entries. Ids with no
    // event from this device are skipped, so asking for A, B, C with B unknown returns two
    // entries: match them by local_id, not by index.
    for (const std::string& local_id : local_ids) {
      auto row = connection.query_row<std::string, std::string, std::string, Text, Text, Text, Text, Text, Text>(
          sql, device_id, local_id);
      if (!row) continue;
      auto& [id, aggregate_type, status, name, modified, totals, fawtara_status, error_message, result] = *row;
      statuses.push_back(HubDocStatus{.local_id = std::move(id),
                                      .aggregate_type = std::move(aggregate_type),
                                      .status = std::move(status),
                                      .name = std::move(name),
                                      .modified = std::move(modified),
                                      .totals = push_totals_from_text(totals),
                                      .fawtara_status = std::move(fawtara_status),
                                      .error_message = std::move(error_message),
                                      .result = json_value_from_text(result)});
    }
    return statuses;
  });
}

std::optional<JsonValue> json_value_from_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  // The parse error is dropped on purpose of the return type: the caller sees the same empty value
  // as for SQL NULL, and one damaged result_json does not fail the whole list of statuses.
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace pos
