/*
 * Writes one sync status and one time stamp to an event and to the branch copies of its document,
 * in four updates under one guard.
 */
#include "pos-core/src/repo/branch_event.hpp"

#include "pos-core/src/db/guard.hpp"

namespace pos {

Result<void> set_branch_event_status(Connection& connection, std::string_view event_id, std::string_view local_id,
                                     SyncState state, std::optional<std::string_view> message, Instant now) {
  // Until the back office has it, the hub holds it: the terminal sees one state.
  const std::string_view status = state == SyncState::local || state == SyncState::queued
                                      ? sync_state_text(SyncState::at_hub)
                                      : sync_state_text(state);
  const std::string stamp = format_utc_millis(now);
  // `local_id` is tried on all three document tables, since an update that matches no row is no
  // error.
  return sqlite_guarded([&] {
    connection.execute("UPDATE branch_event SET status = ?1, error_message = ?2, updated_at = ?3 WHERE event_id = ?4",
                       status, message, stamp, event_id);
    connection.execute(
        "UPDATE branch_invoice SET sync_state = ?1, sync_error = ?2, updated_at = ?3 WHERE local_id = ?4", status,
        message, stamp, local_id);
    connection.execute("UPDATE branch_shift SET sync_state = ?1, updated_at = ?2 WHERE local_id = ?3", status, stamp,
                       local_id);
    // The first synced time stands: synced at 10:00 and again at 10:05, the row keeps 10:00 in
    // `synced_at` while `updated_at` moves on. Any other status leaves `synced_at` as it was.
    connection.execute(
        "UPDATE branch_receipt SET sync_state = ?1, updated_at = ?2, "
        "synced_at = CASE WHEN ?1 = 'synced' THEN COALESCE(synced_at, ?2) ELSE synced_at END WHERE local_id = ?3",
        status, stamp, local_id);
  });
}

}  // namespace pos
