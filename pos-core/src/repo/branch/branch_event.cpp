#include "pos-core/src/repo/branch/branch_event.hpp"

#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {

Result<void> set_branch_event_status(Connection& connection, std::string_view event_id, std::string_view local_id,
                                     SyncState state, std::optional<std::string_view> message, Instant now) {
  // Until the back office has it, the hub holds it: the terminal sees one state.
  const std::string_view status = state == SyncState::local || state == SyncState::queued
                                      ? sync_state_text(SyncState::at_hub)
                                      : sync_state_text(state);
  const std::string stamp = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute("UPDATE branch_event SET status = ?1, error_message = ?2, updated_at = ?3 WHERE event_id = ?4",
                       status, message, stamp, event_id);
    connection.execute(
        "UPDATE branch_invoice SET sync_state = ?1, sync_error = ?2, updated_at = ?3 WHERE local_id = ?4", status,
        message, stamp, local_id);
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
  const std::optional<std::string> totals =
      answer.totals ? std::optional(push_totals_json(*answer.totals)) : std::nullopt;
  const std::string stamp = format_utc_millis(now);
  return sqlite_guarded([&] {
    connection.execute(
        "UPDATE branch_event SET status = 'synced', erp_name = ?1, erp_modified = ?2, totals_json = ?3, "
        "fawtara_status = ?4, error_code = NULL, error_message = NULL, retryable = NULL, updated_at = ?5 "
        "WHERE event_id = ?6",
        answer.erp_name, answer.modified, totals, answer.fawtara_status, stamp, event_id);
    // The column comes with the branch tables; a hub that keeps no results
    // may not have it.
    if (answer.result != nullptr) {
      connection.execute("UPDATE branch_event SET result_json = ?1 WHERE event_id = ?2", write_json(*answer.result),
                         event_id);
    }
    connection.execute(
        "UPDATE branch_invoice SET erp_name = ?1, sync_state = 'synced', sync_error = NULL, "
        "fawtara_status = COALESCE(?2, fawtara_status), updated_at = ?3 WHERE local_id = ?4",
        answer.erp_name, answer.fawtara_status, stamp, local_id);
    connection.execute(
        "UPDATE branch_shift SET erp_name = ?1, sync_state = 'synced', updated_at = ?2 WHERE local_id = ?3",
        answer.erp_name, stamp, local_id);
    connection.execute(
        "UPDATE branch_receipt SET sync_state = 'synced', updated_at = ?1, synced_at = COALESCE(synced_at, ?1) "
        "WHERE local_id = ?2",
        stamp, local_id);
  });
}

}  // namespace pos
