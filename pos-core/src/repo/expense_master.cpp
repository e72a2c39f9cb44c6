/*
 * Stores master records as JSON text keyed by entity and name, and writes reported bookings onto
 * expense rows. A write copies the record's disabled and modified members into columns of their
 * own beside the full text, while a read parses only the text and ignores those columns. Every
 * statement runs inside sqlite_guarded, and nothing here groups several calls, so a caller who
 * needs them to stand or fall together opens the transaction.
 */
#include "pos-core/src/repo/expense_master.hpp"

#include <fmt/core.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/page_record.hpp"

namespace pos {

namespace {

// A missing member counts as enabled, and so does a value that is neither a boolean nor readable
// as an integer; 0 is enabled and 1 is disabled.
bool disabled_member(const JsonValue* value) {
  if (value == nullptr) return false;
  if (value->is_bool()) return value->as_bool();
  const auto number = value->as_int64();
  return number && *number != 0;
}

std::optional<std::string> modified_member(const JsonValue* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

// Reported as a database error because the text comes from the table, unlike the page error that
// an incoming record gets in upsert_expense_master.
Result<JsonValue> stored_master(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed)
    return std::unexpected(CoreError::database(fmt::format("serialization error: {}", parsed.error().message)));
  return std::move(*parsed);
}

}  // namespace

Result<std::optional<JsonValue>> expense_master_record(Connection& connection, std::string_view entity,
                                                       std::string_view name) {
  TRY_ASSIGN(const auto rows, sqlite_guarded([&] {
               return connection.query<std::string>(
                   "SELECT record_json FROM pos_expense_master WHERE entity = ?1 AND name = ?2", entity, name);
             }));
  // A missing row is a success holding none, so callers can tell it from a failed read or an
  // unparsable record.
  if (rows.empty()) return std::nullopt;
  TRY_ASSIGN(JsonValue record, stored_master(std::get<0>(rows.front())));
  return std::optional<JsonValue>(std::move(record));
}

Result<std::vector<JsonValue>> expense_master_records(Connection& connection, std::string_view entity) {
  TRY_ASSIGN(const auto rows, sqlite_guarded([&] {
               return connection.query<std::string>(
                   "SELECT record_json FROM pos_expense_master WHERE entity = ?1 ORDER BY name", entity);
             }));
  std::vector<JsonValue> out;
  out.reserve(rows.size());
  for (const auto& [text] : rows) {
    // The first record that does not parse ends the call with its error; no partial list is
    // returned.
    TRY_ASSIGN(JsonValue record, stored_master(text));
    out.push_back(std::move(record));
  }
  return out;
}

Result<void> upsert_expense_master(Connection& connection, std::string_view entity, const JsonValue& record,
                                   Instant now) {
  const JsonValue* name = record.find("name");
  if (name == nullptr || !name->is_string() || is_blank(name->as_string())) {
    return std::unexpected(page_error(fmt::format("{} record without name", entity)));
  }
  return sqlite_guarded([&]() -> Result<void> {
    // The key is the trimmed name, so " Fuel " and "Fuel" share one row, while the JSON keeps the
    // name as it arrived. Lookups and deletes do not trim, so they need the trimmed form.
    connection.execute(
        "INSERT INTO pos_expense_master (entity, name, record_json, disabled, modified, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT (entity, name) DO UPDATE SET record_json = excluded.record_json, "
        "disabled = excluded.disabled, modified = excluded.modified, updated_at = excluded.updated_at",
        entity, trim(name->as_string()), write_json(record), disabled_member(record.find("disabled")),
        modified_member(record.find("modified")), format_utc_millis(now));
    return {};
  });
}

Result<void> delete_expense_master(Connection& connection, std::string_view entity, std::string_view name) {
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute("DELETE FROM pos_expense_master WHERE entity = ?1 AND name = ?2", entity, name);
    return {};
  });
}

// The WHERE clause lets the update through only when a value really differs: reporting the same
// status, error and name twice matches no row the second time, so `updated_at` stays. A missing
// `posting_error` counts as a value and clears the stored error, whereas a missing `erp_name`
// keeps the stored name and never causes a write by itself.
Result<void> record_expense_booking(Connection& connection, std::string_view table, const ExpenseBooking& booking,
                                    Instant now) {
  // IS NOT compares NULL as a value of its own, so none against none is no change.
  const std::string sql = fmt::format(
      "UPDATE \"{}\" SET booking = ?1, booking_error = ?2, erp_name = COALESCE(?3, erp_name), updated_at = ?4 "
      "WHERE local_id = ?5 AND (booking IS NOT ?1 OR booking_error IS NOT ?2 "
      "OR (?3 IS NOT NULL AND erp_name IS NOT ?3))",
      table);
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute(sql, booking.status, booking.posting_error, booking.erp_name, format_utc_millis(now),
                       booking.local_id);
    return {};
  });
}

}  // namespace pos
