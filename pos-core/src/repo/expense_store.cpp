/*
 * Maps expense rows to records by column position and builds each statement around a table name
 * given by the caller. One column list serves the insert and all the reads, so its order ties
 * together the upsert's bindings, the row reader and the extra columns a listing appends. Reads go
 * through one template that collects every row inside the guard before returning. Resetting the
 * photo retries is a step apart from the row write, so a caller that stores a new photo needs
 * both.
 */
#include "pos-core/src/repo/expense_store.hpp"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

// The order is a contract: the column at position n is index n in read_expense and parameter n + 1
// in upsert_expense_row, so `total_minor` is index 14 and ?15. A column added anywhere, even at
// the end, also moves the two indexes that read_listed uses.
constexpr std::string_view kColumns =
    "local_id, shift_local_id, business_date, user, approved_by, supplier, payee_name, bill_no, bill_date, "
    "mode_of_payment, currency, currency_precision, net_minor, tax_minor, total_minor, lines_json, taxes_json, notes, "
    "status, photo_sha256, photo_state, erp_name, booking, booking_error, last_event_id, sync_state, sync_error, "
    "created_at, updated_at";

using OptText = std::optional<std::string>;

ExpenseRecord read_expense(const Row& row) {
  ExpenseRecord out;
  out.local_id = row.get<std::string>(0);
  out.shift_local_id = row.get<std::string>(1);
  out.business_date = row.get<std::string>(2);
  out.user = row.get<std::string>(3);
  out.approved_by = row.get<OptText>(4);
  out.supplier = row.get<OptText>(5);
  out.payee_name = row.get<OptText>(6);
  out.bill_no = row.get<OptText>(7);
  out.bill_date = row.get<OptText>(8);
  out.mode_of_payment = row.get<std::string>(9);
  out.currency = row.get<std::string>(10);
  // Clamped while still a signed 64-bit value, so a stored -1 becomes 0 instead of wrapping to a
  // huge unsigned number, and a stored 9 becomes 6.
  out.precision = static_cast<std::uint32_t>(std::clamp<std::int64_t>(row.get<std::int64_t>(11), 0, 6));
  out.net_minor = row.get<std::int64_t>(12);
  out.tax_minor = row.get<std::int64_t>(13);
  out.total_minor = row.get<std::int64_t>(14);
  out.lines = read_stored_lines(row.get<std::string>(15));
  out.taxes = read_stored_taxes(row.get<std::string>(16));
  out.notes = row.get<OptText>(17);
  out.status = row.get<std::string>(18);
  out.photo_sha256 = row.get<OptText>(19);
  out.photo_state = row.get<std::string>(20);
  out.erp_name = row.get<OptText>(21);
  out.booking = row.get<OptText>(22);
  out.booking_error = row.get<OptText>(23);
  out.last_event_id = row.get<OptText>(24);
  out.sync_state = row.get<std::string>(25);
  out.sync_error = row.get<OptText>(26);
  out.created_at = row.get<std::string>(27);
  out.updated_at = row.get<std::string>(28);
  return out;
}

// Whether the expense's shift is open, then the photo error, after the columns.
std::string listed_columns(std::string_view table) {
  // EXISTS yields 0 or 1 and never NULL, so an expense whose shift row is missing reads as not
  // open. The table name in front of `shift_local_id` ties the subquery to the expense row being
  // listed.
  return fmt::format(
      "{}, EXISTS (SELECT 1 FROM shift WHERE shift.local_id = {}.shift_local_id AND shift.status = 'open'), "
      "photo_error",
      kColumns, table);
}

ListedExpense read_listed(const Row& row) {
  // The shared columns fill indexes 0 to 28, so the two that listed_columns appends are 29 and 30.
  return {.record = read_expense(row), .day_open = row.get<bool>(29), .photo_error = row.get<OptText>(30)};
}

// Runs a query and turns each row into whatever type `read` returns. The statement lives only
// inside the guarded call, so `read` must give back a value that owns its data and keeps nothing
// pointing into the row.
template <class Read, class... Args>
auto read_rows(Connection& connection, const std::string& sql, Read read, const Args&... args) {
  using Out = std::invoke_result_t<Read&, const Row&>;
  return sqlite_guarded([&]() -> Result<std::vector<Out>> {
    Statement statement = connection.prepare(sql);
    statement.bind(args...);
    std::vector<Out> out;
    while (statement.step()) out.push_back(read(statement.row()));
    return out;
  });
}

template <class... Args>
Result<std::vector<ExpenseRecord>> read_expenses(Connection& connection, const std::string& sql, const Args&... args) {
  return read_rows(connection, sql, read_expense, args...);
}

}  // namespace

// A first write stores all 29 values; on a known `local_id` only the columns in the SET list
// follow the record. The `erp_name`, `booking` and `booking_error` of the record therefore count
// on insert alone, and later values arrive through record_expense_answer and
// record_expense_booking. A stale copy of the record written back cannot undo them.
Result<void> upsert_expense_row(Connection& connection, std::string_view table, const ExpenseRecord& record) {
  const std::string sql = fmt::format(
      "INSERT INTO {} ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
      "?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29) ON CONFLICT(local_id) DO UPDATE SET "
      "approved_by = excluded.approved_by, supplier = excluded.supplier, payee_name = excluded.payee_name, "
      "bill_no = excluded.bill_no, bill_date = excluded.bill_date, mode_of_payment = excluded.mode_of_payment, "
      "net_minor = excluded.net_minor, tax_minor = excluded.tax_minor, total_minor = excluded.total_minor, "
      "lines_json = excluded.lines_json, taxes_json = excluded.taxes_json, notes = excluded.notes, "
      "status = excluded.status, photo_sha256 = excluded.photo_sha256, photo_state = excluded.photo_state, "
      "last_event_id = excluded.last_event_id, sync_state = excluded.sync_state, sync_error = excluded.sync_error, "
      "updated_at = excluded.updated_at",
      table, kColumns);
  // Built before the guarded call and held in locals, so the texts outlive the statement that
  // binds them.
  const std::string lines = stored_lines_json(record.lines);
  const std::string taxes = stored_taxes_json(record.taxes);
  return sqlite_guarded([&]() -> Result<void> {
    // The arguments follow kColumns one by one; a swap between two columns of the same type would
    // still compile. The precision goes in as the 64-bit integer that read_expense reads back.
    connection.execute(sql, record.local_id, record.shift_local_id, record.business_date, record.user,
                       record.approved_by, record.supplier, record.payee_name, record.bill_no, record.bill_date,
                       record.mode_of_payment, record.currency, static_cast<std::int64_t>(record.precision),
                       record.net_minor, record.tax_minor, record.total_minor, lines, taxes, record.notes,
                       record.status, record.photo_sha256, record.photo_state, record.erp_name, record.booking,
                       record.booking_error, record.last_event_id, record.sync_state, record.sync_error,
                       record.created_at, record.updated_at);
    return {};
  });
}

// Does nothing, successfully, unless the photo is new and its state is "pending". It updates an
// existing row, so for a new expense it has to come after upsert_expense_row; before that it would
// match nothing.
Result<void> reset_photo_retries(Connection& connection, std::string_view table, const ExpenseRecord& record,
                                 bool new_photo) {
  if (!new_photo || record.photo_state != "pending") return {};
  const std::string sql =
      fmt::format("UPDATE {} SET photo_attempts = 0, photo_error = NULL WHERE local_id = ?1", table);
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute(sql, record.local_id);
    return {};
  });
}

Result<std::optional<ExpenseRecord>> load_expense_row(Connection& connection, std::string_view table,
                                                      std::string_view local_id) {
  TRY_ASSIGN(
      std::vector<ExpenseRecord> rows,
      read_expenses(connection, fmt::format("SELECT {} FROM {} WHERE local_id = ?1", kColumns, table), local_id));
  // The upsert's conflict target requires `local_id` to be unique, so the first row is the only
  // one.
  if (rows.empty()) return std::nullopt;
  return std::optional<ExpenseRecord>(std::move(rows.front()));
}

Result<ExpenseRecord> load_live_expense(Connection& connection, std::string_view table, std::string_view local_id) {
  TRY_ASSIGN(std::optional<ExpenseRecord> row, load_expense_row(connection, table, local_id));
  if (!row) return std::unexpected(CoreError::not_found("Expense not found"));
  // Any status other than exactly "live" is refused as deleted. load_expense_row has no such check
  // and still returns these rows.
  if (row->status != "live") return std::unexpected(CoreError::validation("This expense was deleted"));
  return std::move(*row);
}

// An edit through upsert_expense_row keeps both `created_at` and the rowid, so it does not move an
// expense in the list. A limit of 0 gives an empty list, and SQLite takes a negative one as no
// limit.
Result<std::vector<ListedExpense>> list_expenses(Connection& connection, std::string_view table, std::int64_t limit) {
  return read_rows(
      connection,
      fmt::format("SELECT {} FROM {} ORDER BY created_at DESC, rowid DESC LIMIT ?1", listed_columns(table), table),
      read_listed, limit);
}

Result<std::optional<ListedExpense>> load_listed_expense(Connection& connection, std::string_view table,
                                                         std::string_view local_id) {
  TRY_ASSIGN(std::vector<ListedExpense> rows,
             read_rows(connection, fmt::format("SELECT {} FROM {} WHERE local_id = ?1", listed_columns(table), table),
                       read_listed, local_id));
  if (rows.empty()) return std::nullopt;
  return std::optional<ListedExpense>(std::move(rows.front()));
}

// There is no filter on status, so a caller adding up amounts has to look at each record's status
// itself. Rows with the same creation time come in insertion order, the reverse of list_expenses.
Result<std::vector<ExpenseRecord>> shift_expense_rows(Connection& connection, std::string_view table,
                                                      std::string_view shift_local_id) {
  return read_expenses(
      connection,
      fmt::format("SELECT {} FROM {} WHERE shift_local_id = ?1 ORDER BY created_at, rowid", kColumns, table),
      shift_local_id);
}

}  // namespace pos
