/*
 * Reads and writes orders, their bills and kitchen print rows, turning SQL columns into typed
 * values and back. An order or bill read has two stages: the columns are copied out inside
 * store_guarded, then the JSON text is parsed once the statement is gone. Loads for reading and
 * for change share one path and differ in the flag handed to StoredOrder::from_row. Saves go
 * through write_order_state, and save_order_state then keeps the written text with its state in
 * the process-wide memo, where a later load of the same text can find it.
 */
#include "restaurant-core/src/engine/state/orders.hpp"

#include <expected>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "restaurant-core/src/engine/state/order_state_memo.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

// OrderRow::from_row reads these by position, so a column added, dropped or moved here has to
// change there too. Both the single load and the list select through this text.
constexpr std::string_view kOrderColumns = "state_json, sync_state, sync_error, erp_name, modified";

std::string_view kind_name(const pos::JsonValue& value) {
  switch (value.kind()) {
    case pos::JsonKind::null: return "null";
    case pos::JsonKind::boolean: return "boolean";
    case pos::JsonKind::number: return "number";
    case pos::JsonKind::string: return "string";
    case pos::JsonKind::array: return "array";
    case pos::JsonKind::object: return "object";
  }
  // Reached just for a value outside the named kinds. The switch has no default, so a compiler
  // that warns about unhandled enumerators can point here when a kind is added.
  return "value";
}

// The column name leads the message because one bill row holds three JSON columns, and the parse
// error alone would not tell which of them failed.
Result<pos::JsonValue> parse_bill_text(std::string_view column, std::string_view text) {
  auto value = pos::parse_json(text);
  if (!value) return std::unexpected(serialization_error(fmt::format("{}: {}", column, value.error().text())));
  return std::move(*value);
}

}  // namespace

OrderRow OrderRow::from_row(const pos::Row& row) {
  // Positions 2 and 3, the sync error and the ERP name, may be NULL; the other three may not.
  return {row.get<std::string>(0), row.get<std::string>(1), row.get<std::optional<std::string>>(2),
          row.get<std::optional<std::string>>(3), row.get<std::string>(4)};
}

// The ticket text and the update time are returned beside the job since it has no field for them.
// The order number, table, printed number, retry seconds and hub flag are not in the row and keep
// their defaults for the caller to fill.
std::tuple<KotPrintJob, std::optional<std::string>, std::string> KotPrintJob::from_row(const pos::Row& row) {
  KotPrintJob job;
  job.kot_local_id = row.get<std::string>(0);
  job.kind = row.get<std::string>(1);
  job.printer_key = row.get<std::string>(2);
  job.order_local_id = row.get<std::string>(3);
  job.printer = row.get<std::optional<std::string>>(4);
  job.station = row.get<std::optional<std::string>>(5);
  auto ticket_json = row.get<std::optional<std::string>>(6);
  job.attempts = row.get<std::int64_t>(7);
  job.last_error = row.get<std::optional<std::string>>(8);
  job.created_at = row.get<std::string>(9);
  const auto lines_json = row.get<std::optional<std::string>>(10);
  job.reason = row.get<std::optional<std::string>>(11);
  auto updated_at = row.get<std::string>(12);
  // Rows not split per printer show no printer name, whatever `printer` holds.
  if (!job.printer_key.empty()) job.printer_name = job.printer;
  // The lines only narrow a slip: an unreadable list means none.
  if (lines_json) {
    if (const auto value = pos::parse_json(*lines_json); value && value->is_array()) {
      std::vector<std::string> lines;
      for (const auto& item : value->items()) {
        if (!item.is_string()) {
          // One element that is not text discards those already collected: ["a", 3, "b"] gives no
          // lines rather than just "a", since a partial list would pass for a complete one.
          lines.clear();
          break;
        }
        lines.push_back(item.as_string());
      }
      job.lines = std::move(lines);
    }
  }
  return {std::move(job), std::move(ticket_json), std::move(updated_at)};
}

const std::string& live_order_filter_sql() {
  // The separator closes one SQL literal and opens the next, while the format string supplies the
  // outer quotes: draft and open become 'draft', 'open'. The statuses are pasted in unescaped, so
  // none may contain a single quote.
  static const std::string sql = fmt::format("status IN ('{}')", fmt::join(kLiveOrderStatuses, "', '"));
  return sql;
}

namespace {

// Keeps three outcomes apart: an error when the query or the state text fails, an empty optional
// when no row matches, and otherwise the order.
Result<std::optional<StoredOrder>> load_stored_order(pos::Connection& db, std::string_view local_id, bool to_change) {
  TRY_ASSIGN(auto row, store_guarded([&]() -> std::optional<OrderRow> {
               static const std::string sql =
                   fmt::format("SELECT {} FROM rest_order WHERE local_id = ?1", kOrderColumns);
               // The statement lives inside the lambda and OrderRow owns its strings, so the row
               // outlives it and no statement is open while the state is parsed.
               auto statement = db.prepare(sql);
               statement.bind(local_id);
               if (!statement.step()) return std::nullopt;
               return OrderRow::from_row(statement.row());
             }));
  if (!row) return std::nullopt;
  TRY_ASSIGN(auto stored, StoredOrder::from_row(std::move(*row), to_change));
  return std::optional<StoredOrder>(std::move(stored));
}

Result<StoredOrder> found_or_not_found(std::optional<StoredOrder> stored, std::string_view local_id) {
  if (!stored)
    return std::unexpected(RestaurantError(ErrorCode::not_found, fmt::format("Order {} not found", local_id)));
  return std::move(*stored);
}

}  // namespace

Result<std::optional<StoredOrder>> load_order_row(pos::Connection& db, std::string_view local_id) {
  return load_stored_order(db, local_id, false);
}

Result<StoredOrder> load_order_or_not_found(pos::Connection& db, std::string_view local_id) {
  TRY_ASSIGN(auto stored, load_stored_order(db, local_id, false));
  return found_or_not_found(std::move(stored), local_id);
}

// A caller that ends up not saving costs the next read a parse at most: the row itself is
// untouched.
Result<StoredOrder> load_order_to_change(pos::Connection& db, std::string_view local_id) {
  TRY_ASSIGN(auto stored, load_stored_order(db, local_id, true));
  return found_or_not_found(std::move(stored), local_id);
}

Result<OrderRecord> load_order_record(pos::Connection& db, std::uint32_t precision, std::string_view local_id) {
  TRY_ASSIGN(auto stored, load_order_or_not_found(db, local_id));
  return order_record_from_state(stored.state, stored.erp_name, std::move(stored.modified), precision);
}

Result<std::vector<OrderRecord>> load_order_records(pos::Connection& db, std::uint32_t precision,
                                                    std::span<const OrderState> states) {
  std::vector<OrderRecord> records;
  records.reserve(states.size());
  for (const auto& state : states) {
    // The ERP name and modification time are columns, not part of OrderState, so each state costs
    // one query. The same id given twice yields two records.
    TRY_ASSIGN(auto row, store_guarded([&] {
                 return db.query_row<std::optional<std::string>, std::string>(
                     "SELECT erp_name, modified FROM rest_order WHERE local_id = ?1", state.local_id);
               }));
    if (!row) {
      return std::unexpected(RestaurantError(ErrorCode::not_found, fmt::format("Order {} not found", state.local_id)));
    }
    auto& [erp_name, modified] = *row;
    TRY_ASSIGN(OrderRecord record, order_record_from_state(state, erp_name, std::move(modified), precision));
    records.push_back(std::move(record));
  }
  return records;
}

namespace {

// The order row statements of `write_order_state`, for rows whose sync
// columns stay and for rows the write marks queued.
struct OrderWriteSql {
  std::string rewrite;
  std::string move;
  std::string insert;
};

// The three statements number their placeholders alike, so one argument list serves whichever
// runs: ?2 and ?3 are compared in the rewrite, assigned in the move and inserted in the insert.
// The queued mark adds literals, not placeholders, which keeps that list the same for both marks.
OrderWriteSql order_write_sql(SyncMark mark) {
  const bool queued = mark == SyncMark::queued;
  const std::string_view set_sync = queued ? ", sync_state = 'queued', sync_error = NULL" : "";
  constexpr std::string_view kSetState =
      "state_json = ?4, modified = ?5, updated_at = ?5, source = ?6, order_type = ?7, table_order_label = ?8, "
      "source_platform = ?9, external_order_id = ?10";
  // The rewrite compares the table with IS because = is never true for NULL: an order without a
  // table would miss the rewrite each time and fall through to the move. An insert that does not
  // mark the row queued leaves out the sync columns, so the schema's defaults apply.
  return {
      .rewrite = fmt::format("UPDATE rest_order SET {}{} WHERE local_id = ?1 AND status = ?2 AND table_name IS ?3",
                             kSetState, set_sync),
      .move = fmt::format("UPDATE rest_order SET status = ?2, table_name = ?3, {}{} WHERE local_id = ?1", kSetState,
                          set_sync),
      .insert = fmt::format(
          "INSERT INTO rest_order (local_id, status, table_name, state_json, modified, updated_at, source, order_type, "
          "table_order_label, source_platform, external_order_id{}) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?8, ?9, ?10{})",
          queued ? ", sync_state, sync_error" : "", queued ? ", 'queued', NULL" : ""),
  };
}

}  // namespace

Result<WrittenOrder> write_order_state(pos::Connection& db, const OrderState& state, pos::Instant now, SyncMark mark,
                                       RowBefore before) {
  static const OrderWriteSql kept = order_write_sql(SyncMark::kept);
  static const OrderWriteSql queued = order_write_sql(SyncMark::queued);
  const OrderWriteSql& sql = mark == SyncMark::queued ? queued : kept;
  WrittenOrder written{pos::format_utc_millis(now), state.to_json()};
  // The sync columns belong to the sync steps: an update touches them only to
  // mark the row queued. A row whose status and table stay as they are is
  // rewritten without assigning those two, since SQLite rewrites the index
  // entries of every column a statement assigns, changed or not; a row whose
  // status or table changed is updated with them, and only a row that is not
  // there is inserted. The fields the reports show are written beside the
  // state, so that no report parses the state.
  TRY(store_guarded([&] {
    // SQLite counts a matched row as changed even when its values stay the same, so the result
    // tells whether the row was found, not whether it differs.
    const auto run = [&](const std::string& statement) {
      db.execute(statement, state.local_id, state.status, state.table, written.text, written.saved_at, state.source,
                 state.order_type, state.table_order_label, state.source_platform, state.external_order_id);
      return db.changes() > 0;
    };
    // The order matters. An open order saved still open at its table stops at the rewrite; one
    // going from open to billed matches no row there and is caught by the move; a new order misses
    // both and is inserted.
    if (before == RowBefore::unknown && (run(sql.rewrite) || run(sql.move))) return;
    run(sql.insert);
  }));
  return written;
}

Result<std::string> save_order_state(pos::Connection& db, OrderState state, pos::Instant now, RowBefore before) {
  // A failed write returns here, before the memo is touched. If the caller's transaction rolls
  // back later, the row's older text no longer equals the kept one, so the next load parses it
  // instead.
  TRY_ASSIGN(WrittenOrder written, write_order_state(db, state, now, SyncMark::kept, before));
  // The next write of this order most likely reads what this one saved.
  keep_order_state(std::move(written.text), std::move(state));
  return std::move(written.saved_at);
}

Result<void> set_order_sync_state(pos::Connection& db, std::string_view local_id, std::string_view sync_state,
                                  const std::optional<std::string>& sync_error,
                                  const std::optional<std::string>& erp_name, pos::Instant now) {
  // A row that already reads so is left alone: the sync steps and a save that
  // queues its event often find it so, and rewriting the row would write its
  // whole state again for nothing.
  return store_guarded([&] {
    // IS NOT treats two NULLs as equal, where <> would give NULL and skip a needed change. The
    // update time is compared too, so the row is left alone just when it already carries this same
    // time, as after a save given the same instant. An unknown id changes nothing and still
    // succeeds. The modified column stays as it is, so a sync step alone does not bring an order
    // into a listing by `since`.
    db.execute(
        "UPDATE rest_order SET sync_state = ?2, sync_error = ?3, erp_name = COALESCE(?4, erp_name), "
        "updated_at = ?5 WHERE local_id = ?1 AND (sync_state IS NOT ?2 OR sync_error IS NOT ?3 "
        "OR erp_name IS NOT COALESCE(?4, erp_name) OR updated_at IS NOT ?5)",
        local_id, sync_state, sync_error, erp_name, pos::format_utc_millis(now));
  });
}

std::string order_number_for_event(pos::Connection& db, std::string_view local_id, const pos::JsonValue& payload) {
  if (const auto* number = payload.find("order_number"); number && number->is_string()) return number->as_string();
  // A failed load is dropped on purpose of the fallback: the tests check in turn that the load
  // succeeded, that a row exists and that it has a number, and any miss leads to the local id.
  if (auto stored = load_order_row(db, local_id); stored && *stored && (*stored)->state.order_number) {
    return *(*stored)->state.order_number;
  }
  return std::string(local_id);
}

Result<std::optional<StoredBill>> load_order_bill(pos::Connection& db, std::string_view order_local_id) {
  TRY_ASSIGN(
      auto row, store_guarded([&] {
        return db.query_row<std::string, std::string, std::string, std::string>(
            "SELECT request_json, paid_json, paid_amount, payments_json FROM rest_bill WHERE order_local_id = ?1",
            order_local_id);
      }));
  if (!row) return std::nullopt;
  auto& [request_json, paid_json, paid_amount, payments_json] = *row;
  StoredBill bill;
  // The request may be any JSON value, while the two columns after it must have a given shape. The
  // first bad column ends the load, so no half-filled bill is returned.
  TRY_ASSIGN(bill.request, parse_bill_text("request_json", request_json));
  TRY_ASSIGN(auto paid, parse_bill_text("paid_json", paid_json));
  if (!paid.is_object()) {
    return std::unexpected(
        serialization_error(fmt::format("paid_json: expected an object, found {}", kind_name(paid))));
  }
  // Each member must map a part to an invoice id as text: a part "2" holding 7 fails with
  // "paid_json: part 2 expected a string, found number".
  for (const auto& [part, invoice] : paid.members()) {
    if (!invoice.is_string()) {
      return std::unexpected(
          serialization_error(fmt::format("paid_json: part {} expected a string, found {}", part, kind_name(invoice))));
    }
    bill.paid.insert_or_assign(part, invoice.as_string());
  }
  bill.paid_amount = std::move(paid_amount);
  TRY_ASSIGN(auto payments, parse_bill_text("payments_json", payments_json));
  // Just the outer array is checked; the shape of each payment is left to whoever reads it.
  if (!payments.is_array()) {
    return std::unexpected(
        serialization_error(fmt::format("payments_json: expected an array, found {}", kind_name(payments))));
  }
  bill.payments = std::move(payments.items());
  return std::optional<StoredBill>(std::move(bill));
}

// With `since`, closed, void and merged orders changed from then on are listed too, so a caller
// can learn that an order has left play. The bound is compared in SQL with the times
// write_order_state stores, so it should be written in the form of format_utc_millis.
Result<std::vector<StoredOrder>> list_order_rows(pos::Connection& db, const std::optional<std::string>& since) {
  static const std::string live_sql =
      fmt::format("SELECT {} FROM rest_order WHERE {} ORDER BY local_id", kOrderColumns, live_order_filter_sql());
  static const std::string live_or_since_sql = fmt::format(
      "SELECT {} FROM rest_order WHERE {} OR modified >= ?1 ORDER BY local_id", kOrderColumns, live_order_filter_sql());
  const std::string& sql = since ? live_or_since_sql : live_sql;
  TRY_ASSIGN(auto rows, store_guarded([&] {
               auto statement = db.prepare(sql);
               // The statement without `since` has no placeholder, so there is nothing to bind in
               // it.
               if (since) statement.bind(*since);
               std::vector<OrderRow> read;
               while (statement.step()) read.push_back(OrderRow::from_row(statement.row()));
               return read;
             }));
  std::vector<StoredOrder> orders;
  orders.reserve(rows.size());
  for (auto& row : rows) {
    // One unreadable state fails the whole list instead of being skipped. The default flag
    // applies, as these orders are read and not about to be saved.
    TRY_ASSIGN(auto stored, StoredOrder::from_row(std::move(row)));
    orders.push_back(std::move(stored));
  }
  return orders;
}

Result<bool> sales_invoice_pending_for_order(pos::Connection& db, std::string_view order_local_id) {
  // One waiting invoice is enough: with one done and named and another not done, the answer is
  // true. With every matching invoice done and named, or none at all, it is false.
  static const std::string kPending =
      "SELECT EXISTS (SELECT 1 FROM sync_outbox WHERE aggregate_type = 'Sales Invoice' "
      "AND json_extract(payload_json, " +
      outbox::order_key_path() + ") = ?1 AND (state <> 'done' OR aggregate_erp_name IS NULL))";
  return store_guarded([&] {
    const auto row = db.query_row<bool>(kPending, order_local_id);
    // EXISTS yields one row of 0 or 1 in either case; testing the row first keeps the optional
    // from being read while empty.
    return row && std::get<0>(*row);
  });
}

}  // namespace restaurant
