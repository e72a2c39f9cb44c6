#pragma once

// The pulled expense masters (categories and suppliers, `pos_expense_master`)
// and the back office's booking of pushed expenses, written into the expense
// table of the host in force (a name the registry checked, never input). Runs
// on the caller's connection and opens no transaction.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// Stores the master under (`entity`, its trimmed "name") as compact JSON,
// disabled when its "disabled" member is true or a non-zero integer, replacing
// an earlier one. A blank or non-text "name" is refused "{entity} record without name".
Result<void> upsert_expense_master(Connection& connection, std::string_view entity, const JsonValue& record,
                                   Instant now);

// The stored record of (`entity`, `name`), compared exactly; none when there
// is none. A stored text that does not parse is "serialization error: {}".
Result<std::optional<JsonValue>> expense_master_record(Connection& connection, std::string_view entity,
                                                       std::string_view name);

// Every record of the entity by name, disabled ones included.
Result<std::vector<JsonValue>> expense_master_records(Connection& connection, std::string_view entity);

// No master of that name is no failure.
Result<void> delete_expense_master(Connection& connection, std::string_view entity, std::string_view name);

// The booking the back office reports for one pushed expense.
struct ExpenseBooking {
  std::string local_id;
  std::string status;
  std::optional<std::string> posting_error;
  std::optional<std::string> erp_name;  // none keeps the stored one
};

// Writes the booking onto the expense of `table` when it changes its booking,
// its error or its ERPNext name; `updated_at` moves only then. An unknown
// expense is no failure.
Result<void> record_expense_booking(Connection& connection, std::string_view table, const ExpenseBooking& booking,
                                    Instant now);

}  // namespace pos
