#pragma once

// The SQL store of orders (`rest_order`), their stored bills (`rest_bill`) and
// the kitchen print rows. Each function is one statement or a read: no
// transaction of its own, so the caller's job decides what belongs together.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// An order's stored bill as the settlement left it.
struct StoredBill {
  pos::JsonValue request;
  // Bill part id to the local id of the invoice that paid it.
  std::map<std::string, std::string> paid;
  std::string paid_amount;
  std::vector<pos::JsonValue> payments;

  bool has_paid_part() const { return !paid.empty(); }
  bool has_taken_payments() const { return !payments.empty(); }
};

// One waiting kitchen slip as the screens see it.
struct KotPrintJob {
  std::string kot_local_id;
  std::string kind;
  std::string order_local_id;
  std::optional<std::string> order_number;
  std::optional<std::string> table;
  std::optional<std::string> station;
  std::optional<std::string> printer;
  std::optional<std::string> printed_no;
  std::int64_t attempts = 0;
  std::optional<std::string> last_error;
  std::string created_at;
  std::string printer_key;
  std::optional<std::string> printer_name;
  std::optional<std::string> reason;
  std::vector<std::string> lines;
  std::optional<std::int64_t> next_try_seconds;
  bool on_hub = false;

  // A `rest_kot_print` row of kot_local_id, kind, printer_key, order_local_id,
  // printer, station, ticket_json, attempts, last_error, created_at,
  // lines_json, reason, updated_at: the job, ticket_json and updated_at. A
  // column of the wrong type throws SqliteError.
  static std::tuple<KotPrintJob, std::optional<std::string>, std::string> from_row(const pos::Row& row);

  // The screens' form, defined with the kitchen print queue: camelCase keys
  // "kotLocalId" ... "onHub" in that fixed order, "printerKey" and "lines"
  // left out when empty, "printerName", "reason" and "nextTrySeconds" when
  // absent, "onHub" when false; the other absent texts are null.
  static std::string serialize_list(std::span<const KotPrintJob> jobs);
  static pos::JsonValue list_to_json(std::span<const KotPrintJob> jobs);
  // A sequence of objects in that form or of positional arrays in its order;
  // "kotLocalId", "kind", "orderLocalId", "attempts" and "createdAt" are
  // required, other keys are skipped.
  static pos::JsonResult<std::vector<KotPrintJob>> deserialize(const pos::JsonValue& value);

  bool operator==(const KotPrintJob&) const = default;
};

// "status IN ('draft', 'open', 'billed', 'paid')": the live orders of
// `rest_order` in SQL, from kLiveOrderStatuses.
const std::string& live_order_filter_sql();

// None when no row has that local id.
Result<std::optional<StoredOrder>> load_order_row(pos::Connection& db, std::string_view local_id);
// not_found "Order {} not found" when there is no row.
Result<StoredOrder> load_order_or_not_found(pos::Connection& db, std::string_view local_id);
// The same for a caller that saves the order changed, which keeps the saved
// state for the next read itself (`StoredOrder::from_row`'s `to_change`).
Result<StoredOrder> load_order_to_change(pos::Connection& db, std::string_view local_id);
// The stored order as a record, amounts at `precision` places.
Result<OrderRecord> load_order_record(pos::Connection& db, std::uint32_t precision, std::string_view local_id);
// The records of states just saved, in the given order: each state with its
// row's ERP name and modification time (the stored text is not read back).
// The first failure ends it.
Result<std::vector<OrderRecord>> load_order_records(pos::Connection& db, std::uint32_t precision,
                                                    std::span<const OrderState> states);

// A state as written: the save time text and the stored text.
struct WrittenOrder {
  std::string saved_at;
  std::string text;
};

// What an order write does to its row's sync columns: leaves them as they
// are, or marks the row queued (no sync error) because the write's outbox
// event goes out in the same transaction.
enum class SyncMark : bool { kept, queued };

// Whether the writer knows the order has no row yet (it read none in the
// same transaction), or does not know.
enum class RowBefore : bool { unknown, absent };

// Writes the whole state: updates the order's row, or inserts one when there
// is none. A writer that says the row is `absent` inserts at once, and fails
// on the key if a row is there after all. A row that exists keeps its sync
// columns unless `mark` queues it. The state is not kept for the next read
// (`keep_order_state`).
Result<WrittenOrder> write_order_state(pos::Connection& db, const OrderState& state, pos::Instant now,
                                       SyncMark mark = SyncMark::kept, RowBefore before = RowBefore::unknown);

// `write_order_state`, keeping the state for the next read: a caller done
// with the state hands it over, any other has it copied. Returns the save
// time text.
Result<std::string> save_order_state(pos::Connection& db, OrderState state, pos::Instant now,
                                     RowBefore before = RowBefore::unknown);

// An absent `erp_name` keeps the stored one; an absent `sync_error` clears it.
Result<void> set_order_sync_state(pos::Connection& db, std::string_view local_id, std::string_view sync_state,
                                  const std::optional<std::string>& sync_error,
                                  const std::optional<std::string>& erp_name, pos::Instant now);

// The payload's "order_number" text, else the stored order's, else the local
// id; never fails.
std::string order_number_for_event(pos::Connection& db, std::string_view local_id, const pos::JsonValue& payload);

// None when the order has no stored bill.
Result<std::optional<StoredBill>> load_order_bill(pos::Connection& db, std::string_view order_local_id);

// The live orders by local id, plus every order modified at or after `since`.
Result<std::vector<StoredOrder>> list_order_rows(pos::Connection& db, const std::optional<std::string>& since);

// A sales invoice of the order waits in the outbox: not done, or done without
// the back office's name.
Result<bool> sales_invoice_pending_for_order(pos::Connection& db, std::string_view order_local_id);

}  // namespace restaurant
