#pragma once

// What the sync writes on an expense, in the expense table of the host in
// force (a name the registry checked, never input). Runs on the caller's
// connection and opens no transaction.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/sync_state.hpp"

namespace pos {

// The back office's answer for one of the expense's events.
struct ExpenseAnswerWrite {
  std::string_view erp_name;
  // Without a status the stored booking and its error stay; with one both are
  // replaced, a status without an error clearing the error.
  std::optional<std::string> booking;
  std::optional<std::string> booking_error;
  SyncState state = SyncState::synced;
};

Result<void> record_expense_answer(Connection& connection, std::string_view table, std::string_view local_id,
                                   const ExpenseAnswerWrite& answer, Instant now);

// The booking columns are left alone.
Result<void> set_expense_sync_state(Connection& connection, std::string_view table, std::string_view local_id,
                                    SyncState state, std::optional<std::string_view> message, Instant now);

}  // namespace pos
