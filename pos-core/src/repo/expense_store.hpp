#pragma once

// The expense table of the host in force (`pos_expense` or `rest_expense`, a
// name the host gives, never input): the row write, reads and the photo
// sender's columns. Runs on the caller's connection and opens no transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/expense_record.hpp"

namespace pos {

// Inserts the expense, or updates a stored one; a second write never changes
// the shift, business date, user, currency, precision, ERPNext columns or the
// creation time, and never touches the photo sender's columns.
Result<void> upsert_expense_row(Connection& connection, std::string_view table, const ExpenseRecord& record);

// A new photo that waits to be sent starts its send count again.
Result<void> reset_photo_retries(Connection& connection, std::string_view table, const ExpenseRecord& record,
                                 bool new_photo);

Result<std::optional<ExpenseRecord>> load_expense_row(Connection& connection, std::string_view table,
                                                      std::string_view local_id);

// "Expense not found"; "This expense was deleted" for one not live.
Result<ExpenseRecord> load_live_expense(Connection& connection, std::string_view table, std::string_view local_id);

// A stored expense with what its view adds: whether its shift is open, and
// the photo sender's last error.
struct ListedExpense {
  ExpenseRecord record;
  bool day_open = false;
  std::optional<std::string> photo_error;
};

// The newest `limit` expenses, newest first (the later row first at the same
// time), in one statement.
Result<std::vector<ListedExpense>> list_expenses(Connection& connection, std::string_view table, std::int64_t limit);

// One expense as listed; none without the row.
Result<std::optional<ListedExpense>> load_listed_expense(Connection& connection, std::string_view table,
                                                         std::string_view local_id);

// A shift's expenses, oldest first, deleted ones included.
Result<std::vector<ExpenseRecord>> shift_expense_rows(Connection& connection, std::string_view table,
                                                      std::string_view shift_local_id);

}  // namespace pos
