/*
 * Maps receipts on account between `AccountReceipt` and their table row, and sums the cash ones a
 * reported balance may not hold yet. `invoices` and `planned` become JSON text on insert and are
 * parsed again on load, where text that does not read is dropped so the receipt itself still
 * loads. The insert leaves out `sync_error`, `erp_name` and `allocation`; `record_receipt_synced`
 * fills in the last two later, by local id. SQL runs inside `sqlite_guarded`, so a failed
 * statement reaches the caller through the `Result`.
 */
#include "pos-core/src/repo/credit/account_receipt.hpp"

#include <algorithm>
#include <tuple>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {

namespace {

JsonValue string_array(const std::vector<std::string>& texts) {
  JsonValue array = JsonValue::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

JsonResult<PlannedRow> read_planned_row(const JsonValue& value) {
  PlannedRow out;
  TRY(read_record(value, {.expecting = "struct PlannedRow"}, field("key", out.key),
                  field("allocatedMinor", out.allocated_minor), field("leftMinor", out.left_minor)));
  return out;
}

// A NULL column and text that no longer reads as a plan both give nullopt, so a caller cannot tell
// the two apart.
std::optional<PlannedAllocation> parse_planned(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  auto read = read_json_text(*stored, read_planned_allocation);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Only the JSON syntax is checked here; the server's answer stays an untyped tree, whatever its
// shape.
std::optional<JsonValue> parse_allocation(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  auto parsed = parse_json(*stored);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The numbers are positions in the SELECT list of `load_account_receipt`, so a column added or
// moved there must be added or moved here too.
AccountReceipt read_receipt(const Row& row) {
  using Text = std::optional<std::string>;
  return AccountReceipt{
      .local_id = row.get<std::string>(0),
      .shift_local_id = row.get<std::string>(1),
      .customer_key = row.get<std::string>(2),
      .customer_name = row.get<std::string>(3),
      .mode_of_payment = row.get<std::string>(4),
      .amount_minor = row.get<std::int64_t>(5),
      .currency_precision = held_currency_precision(row.get<std::int64_t>(6)),
      .reference = row.get<Text>(7),
      .note = row.get<Text>(8),
      .created_at = row.get<std::string>(9),
      .sync_state = sync_state_from_stored(row.get<std::string>(10)),
      .sync_error = row.get<Text>(11),
      .erp_name = row.get<Text>(12),
      .previous_balance_minor = row.get<std::optional<std::int64_t>>(13),
      .cash = row.get<bool>(14),
      .client_ref = row.get<Text>(15),
      .invoices = parse_receipt_invoices(row.get<Text>(16)).value_or(std::vector<std::string>{}),
      .planned = parse_planned(row.get<Text>(17)),
      .allocation = parse_allocation(row.get<Text>(18)),
  };
}

}  // namespace

// One row "local:7" with 500 allocated and 0 left, plus an advance of 200, gives
// {"rows":[{"key":"local:7","allocatedMinor":500,"leftMinor":0}],"advanceMinor":200,"skipped":[]}.
// Empty lists are written as empty arrays, not left out.
std::string planned_allocation_json(const PlannedAllocation& plan) {
  JsonValue rows = JsonValue::array();
  for (const PlannedRow& row : plan.rows) {
    JsonValue item = JsonValue::object();
    item.set("key", row.key);
    item.set("allocatedMinor", row.allocated_minor);
    item.set("leftMinor", row.left_minor);
    rows.push_back(std::move(item));
  }
  JsonValue out = JsonValue::object();
  out.set("rows", std::move(rows));
  out.set("advanceMinor", plan.advance_minor);
  out.set("skipped", string_array(plan.skipped));
  return write_json(out);
}

// Counterpart of `planned_allocation_json`: the key names here and there must stay the same, or
// stored plans stop loading.
JsonResult<PlannedAllocation> read_planned_allocation(const JsonValue& value) {
  PlannedAllocation out;
  TRY(read_record(value, {.expecting = "struct PlannedAllocation"},
                  field("rows", out.rows, [](const JsonValue& v) { return read_list(v, read_planned_row); }),
                  field("advanceMinor", out.advance_minor), field("skipped", out.skipped)));
  return out;
}

Result<void> insert_account_receipt(Connection& connection, const AccountReceipt& receipt, Instant now) {
  // Checked before any SQL, so a refused precision writes nothing.
  TRY(writable_currency_precision(receipt.currency_precision));
  // An empty list is stored as NULL, which `read_receipt` turns back into an empty list.
  const std::optional<std::string> invoices =
      receipt.invoices.empty() ? std::nullopt : std::optional(write_json(string_array(receipt.invoices)));
  // Only an absent plan becomes NULL; a plan without rows is still stored as JSON, so the two stay
  // distinct when read back.
  const std::optional<std::string> planned =
      receipt.planned ? std::optional(planned_allocation_json(*receipt.planned)) : std::nullopt;
  return sqlite_guarded([&] {
    // `created_at` comes from the receipt, while `updated_at` (?13) takes `now`. The arguments
    // must keep the order of the column list.
    connection.execute(
        "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
        "amount_minor, currency_precision, reference, note, created_at, sync_state, previous_balance_minor, "
        "updated_at, cash, client_ref, invoices, planned) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
        receipt.local_id, receipt.shift_local_id, receipt.customer_key, receipt.customer_name, receipt.mode_of_payment,
        receipt.amount_minor, receipt.currency_precision, receipt.reference, receipt.note, receipt.created_at,
        sync_state_text(receipt.sync_state), receipt.previous_balance_minor, format_utc_millis(now), receipt.cash,
        receipt.client_ref, invoices, planned);
  });
}

Result<std::optional<AccountReceipt>> load_account_receipt(Connection& connection, std::string_view local_id) {
  return sqlite_guarded([&]() -> std::optional<AccountReceipt> {
    auto statement = connection.prepare(
        "SELECT local_id, shift_local_id, customer_key, customer_name, mode_of_payment, amount_minor, "
        "currency_precision, reference, note, created_at, sync_state, sync_error, erp_name, "
        "previous_balance_minor, cash, client_ref, invoices, planned, allocation "
        "FROM account_receipt WHERE local_id = ?1");
    statement.bind(local_id);
    if (!statement.step()) return std::nullopt;
    return read_receipt(statement.row());
  });
}

Result<std::optional<std::string>> receipt_id_by_client_ref(Connection& connection, std::string_view client_ref) {
  return sqlite_guarded([&]() -> std::optional<std::string> {
    const auto row =
        connection.query_row<std::string>("SELECT local_id FROM account_receipt WHERE client_ref = ?1", client_ref);
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

// "[]" gives an empty list, while NULL or unreadable text gives none; `read_receipt` folds both
// cases into an empty list.
std::optional<std::vector<std::string>> parse_receipt_invoices(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  auto read = read_json_text(*stored, [](const JsonValue& value) { return read_list(value, read_string); });
  if (!read) return std::nullopt;
  return std::move(*read);
}

Result<void> record_receipt_synced(Connection& connection, std::string_view local_id, std::string_view erp_name,
                                   const std::optional<std::string>& allocation, Instant now) {
  return sqlite_guarded([&] {
    // Synced at 10:00 and again at 11:00, the row keeps `synced_at` 10:00 and gets `updated_at`
    // 11:00. `first_sent_at` is left alone, so this call does not change what
    // `unsent_cash_receipts_total` counts. An unknown local id updates no row and is no error.
    connection.execute(
        "UPDATE account_receipt SET erp_name = ?1, sync_state = 'synced', sync_error = NULL, updated_at = ?2, "
        "synced_at = COALESCE(synced_at, ?2), allocation = COALESCE(?3, allocation) WHERE local_id = ?4",
        erp_name, format_utc_millis(now), allocation, local_id);
  });
}

Result<std::int64_t> unsent_cash_receipts_total(Connection& connection, std::string_view customer_local_id,
                                                const std::optional<std::string>& erp_name,
                                                const std::optional<std::string>& since) {
  // With cash receipts of 500 never sent, 300 first sent at 10:05 and 200 at 09:55, a `since` of
  // 10:00 gives 800, and no `since` gives 500. Times compare as text, so `since` must have the
  // format of the stored stamps. `sync_state` plays no part, and a row matching both keys is still
  // summed once.
  return sqlite_guarded([&] {
    // A balance the server reported at `since` already holds what was handed
    // on before it; card and bank receipts wait for the next balance.
    const auto row = connection.query_row<std::int64_t>(
        "SELECT COALESCE(SUM(amount_minor), 0) FROM account_receipt WHERE cash = 1 "
        "AND (customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2)) "
        "AND (first_sent_at IS NULL OR (?3 IS NOT NULL AND first_sent_at > ?3))",
        customer_local_id, erp_name, since);
    // An aggregate query returns one row even when nothing matches, so the dereference holds;
    // COALESCE turns the NULL sum of no rows into 0.
    return std::get<0>(*row);
  });
}

}  // namespace pos
