/*
 * Moves an expense's sync state with single updates, one of which also stores the back office's
 * answer. Neither looks at how many rows changed, so an unknown `local_id` is a success.
 */
#include "pos-core/src/repo/expense_sync.hpp"

#include <fmt/core.h>

#include "pos-core/src/db/guard.hpp"

namespace pos {

// Both booking columns hinge on ?2: an answer with no booking keeps the stored pair, and an error
// it carries is then ignored. The ERPNext name is overwritten and the sync error cleared in either
// case.
Result<void> record_expense_answer(Connection& connection, std::string_view table, std::string_view local_id,
                                   const ExpenseAnswerWrite& answer, Instant now) {
  const std::string sql = fmt::format(
      "UPDATE {} SET erp_name = ?1, booking = COALESCE(?2, booking), "
      "booking_error = CASE WHEN ?2 IS NULL THEN booking_error ELSE ?3 END, "
      "sync_state = ?4, sync_error = NULL, updated_at = ?5 WHERE local_id = ?6",
      table);
  return sqlite_guarded([&] {
    connection.execute(sql, answer.erp_name, answer.booking, answer.booking_error, sync_state_text(answer.state),
                       format_utc_millis(now), local_id);
  });
}

// Without a message the stored sync error becomes NULL, so an old error does not outlive a new
// state.
Result<void> set_expense_sync_state(Connection& connection, std::string_view table, std::string_view local_id,
                                    SyncState state, std::optional<std::string_view> message, Instant now) {
  const std::string sql =
      fmt::format("UPDATE {} SET sync_state = ?1, sync_error = ?2, updated_at = ?3 WHERE local_id = ?4", table);
  return sqlite_guarded(
      [&] { connection.execute(sql, sync_state_text(state), message, format_utc_millis(now), local_id); });
}

}  // namespace pos
