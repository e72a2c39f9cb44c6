/*
 * Writes the restaurant's side of a sale through the connection the core passes in, so that
 * invoice, order and holds change together. On the selling till, put_pending leaves a settlement
 * under a mutex, the core's call to invoice_extension consumes it and returns the extension, and
 * take_settled_order then hands over the order as settled. The relay hook takes the same
 * settlement out of a relayed invoice's extension and applies it again to its own orders. Both
 * need core_opened first, since it supplies the clock that stamps the rows.
 */
#include "restaurant-core/src/service/settle/settle_hooks.hpp"

#include <algorithm>
#include <span>
#include <type_traits>
#include <utility>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/member_writer.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/bills/charge_check.hpp"
#include "restaurant-core/src/bills/charges.hpp"
#include "restaurant-core/src/engine/holds.hpp"
#include "restaurant-core/src/engine/state/line_stations.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

SettledBill settled_bill(const PendingSettlement& pending) {
  return {.order_local_id = pending.order_local_id,
          .part_id = pending.part_id,
          .equal_split = is_equal_split(pending.request),
          .settles_order = pending.settles_order};
}

// One note per invoice row, members in their stored order; only top-level
// rows of the service item carry the service percentage.
std::string invoice_line_notes(const pos::SalesInvoiceDraft& invoice, const std::optional<ServiceRow>& service) {
  std::string notes;
  pos::append_list(notes, std::span<const pos::DraftInvoiceRow>(invoice.rows),
                   [&](std::string& out, const pos::DraftInvoiceRow& row) {
                     out += '{';
                     pos::put(out, "line_no", row.line_no);
                     pos::put(out, "notes", row.notes);
                     pos::put(out, "parent_line_no", row.parent_line_no);
                     if (service && !row.parent_line_no && row.item_code == service->item_code) {
                       pos::put(out, "service_percent", service->percent);
                     }
                     out += '}';
                   });
  return notes;
}

// An order that isn't stored gives an empty optional; an error means the load itself failed.
Result<std::optional<OrderState>> order_state(pos::Connection& connection, std::string_view local_id) {
  TRY_ASSIGN(std::optional<StoredOrder> row, load_order_row(connection, local_id));
  if (!row) return std::nullopt;
  return std::move(row->state);
}

}  // namespace

// The mutex lets the clock be replaced while another thread is inside now().
void ClockSlot::fill(std::shared_ptr<const pos::Clock> clock) {
  const std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

// The shared pointer is copied under the lock and the clock is asked after it, so a slow clock
// holds nobody up and a replaced one lives until this call ends. Before fill, the answer is an
// internal error.
Result<pos::Instant> ClockSlot::now() const {
  std::shared_ptr<const pos::Clock> clock;
  {
    const std::lock_guard lock(mutex_);
    clock = clock_;
  }
  if (!clock) return std::unexpected(RestaurantError(ErrorCode::internal, "settlement clock missing"));
  return clock->now();
}

pos::Result<void> SettleHook::core_opened(pos::Connection&, std::shared_ptr<const pos::Clock> clock) const {
  clock_.fill(std::move(clock));
  return {};
}

// A second call replaces a settlement that is still waiting. The settled order is dropped as well,
// or take_settled_order could hand the previous bill's order to this one.
void SettleHook::put_pending(PendingSettlement settlement) const {
  const std::lock_guard lock(pending_mutex_);
  pending_ = std::move(settlement);
  settled_order_.reset();
}

// The exchange empties the slot in the same locked step, so one settlement joins at most one
// invoice. Moving out of the optional alone would leave it looking filled.
std::optional<PendingSettlement> SettleHook::take_pending() const {
  const std::lock_guard lock(pending_mutex_);
  return std::exchange(pending_, std::nullopt);
}

// Empty when the settlement produced no record, and on a second call; the caller must then read
// the order itself.
std::optional<OrderRecord> SettleHook::take_settled_order() const {
  const std::lock_guard lock(pending_mutex_);
  return std::exchange(settled_order_, std::nullopt);
}

pos::Result<std::optional<pos::JsonValue>> SettleHook::invoice_extension(pos::Connection& connection,
                                                                         const pos::SalesInvoiceDraft& invoice) const {
  return to_core(extend(connection, invoice));
}

Result<std::optional<pos::JsonValue>> SettleHook::extend(pos::Connection& connection,
                                                         const pos::SalesInvoiceDraft& invoice) const {
  // A return recorded meanwhile is never the bill's invoice: the waiting
  // settlement stays for it, or the bill's sale would go without its side.
  if (invoice.is_return) return std::nullopt;
  // From here the settlement is used up: an error further down doesn't put it back, so another
  // attempt needs put_pending again.
  std::optional<PendingSettlement> pending = take_pending();
  if (!pending) return std::nullopt;
  TRY_ASSIGN(const pos::Instant now, clock_.now());
  // Checked before the first write, because the bill is set as a member of this object at the end.
  if (!pending->extension.is_object()) {
    return std::unexpected(serialization_error("the settlement's extension is not an object"));
  }
  Settlement settlement{invoice.local_id, std::move(*pending), invoice.rounded_total};
  const PendingSettlement& bill = settlement.pending;

  // Without the outlet's precision the flow reads the order back instead.
  const Result<std::uint32_t> precision = outlet_precision(connection);
  // The 0 is only a filler: when the precision could not be read, apply_settlement gets a null
  // pointer and this struct stays without a record.
  SettledOrder shown{.precision = precision.value_or(0), .record = std::nullopt};
  TRY(apply_settlement(connection, settlement, now, precision ? &shown : nullptr));
  TRY(clear_bill_holds(connection, settled_bill(bill)));
  const std::string lines_json = invoice_line_notes(invoice, bill.service_row);
  const std::optional<std::string> credit_json =
      bill.credit ? std::optional(pos::write_json(*bill.credit)) : std::nullopt;
  const std::string created_at = pos::format_utc_millis(now);
  // On a repeated invoice id the notes and the credit are replaced, while order_local_id and
  // created_at keep their first values.
  TRY(store_guarded([&] {
    connection.execute(
        "INSERT INTO rest_invoice_lines (invoice_local_id, order_local_id, lines_json, created_at, credit_json) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (invoice_local_id) DO UPDATE SET "
        "lines_json = excluded.lines_json, credit_json = excluded.credit_json",
        invoice.local_id, bill.order_local_id, lines_json, created_at, credit_json);
  }));
  // Only the settlement that closes the order writes the copy. With a bill paid in three parts,
  // the first two arrive with settles_order false and skip this.
  if (bill.settles_order && bill.copy_lines) {
    TRY(record_charge_copy(connection, invoice.local_id, bill.order_local_id, invoice.offline_number, *bill.copy_lines,
                           now));
  }

  // Nothing reads the settlement's extension after this.
  pos::JsonValue extension = std::move(settlement.pending.extension);
  extension.set("bill", settlement_bill_value(settlement, invoice.offline_number));
  // Handed over after the last step that can return an error, so a failed call leaves no order
  // behind for take_settled_order.
  if (shown.record) {
    const std::lock_guard lock(pending_mutex_);
    settled_order_ = std::move(shown.record);
  }
  return pos::with_sorted_keys(std::move(extension));
}

pos::Result<void> SettleRelayHook::core_opened(pos::Connection& connection,
                                               std::shared_ptr<const pos::Clock> clock) const {
  clock_.fill(std::move(clock));
  // The count held in memory starts from what the database holds; if it can't be read, the opening
  // fails.
  const auto gaps = count_charge_gaps(connection);
  if (!gaps) return std::unexpected(core_error_from_restaurant(gaps.error()));
  shared_->charge_problems.store(*gaps);
  return {};
}

pos::Result<void> SettleRelayHook::apply_relayed_invoice(pos::Connection& connection,
                                                         const pos::RelayedInvoice& invoice,
                                                         const pos::JsonValue& extension) const {
  return to_core(apply(connection, invoice, extension));
}

Result<void> SettleRelayHook::apply(pos::Connection& connection, const pos::RelayedInvoice& invoice,
                                    const pos::JsonValue& extension) const {
  if (invoice.is_return) return {};
  TRY_ASSIGN(const std::optional<Settlement> read, read_relayed_settlement(invoice.local_id, extension));
  if (!read) {
    pos::log_info("a till's invoice without its bill: the hub's order follows ERPNext",
                  {{"invoice", invoice.local_id}});
    return {};
  }
  const Settlement& settlement = *read;
  const PendingSettlement& bill = settlement.pending;
  TRY_ASSIGN(const pos::Instant now, clock_.now());
  // Read before apply_settlement changes the order, because the merged-void test below asks how
  // the order stood when the invoice arrived.
  TRY_ASSIGN(const std::optional<OrderState> before, order_state(connection, bill.order_local_id));
  TRY_ASSIGN(const bool applied, apply_settlement(connection, settlement, now));
  // Nothing was applied, so the holds, the charge copy and the change notice are left alone, and
  // the relay still succeeds.
  if (!applied) return {};
  TRY(clear_bill_holds(connection, settled_bill(bill)));
  TRY_ASSIGN(const std::optional<OrderState> after, order_state(connection, bill.order_local_id));

  // Kept until everything below is written: a failure rolls the relay back,
  // and the count must not name a gap that was never kept.
  std::optional<std::int64_t> charge_problems;
  // A merged void order is recorded even without copy lines, with an empty list. An order that is
  // void but has no merged_into, and no copy lines, is skipped.
  if (bill.settles_order && (bill.copy_lines || order_is_merged_void(before))) {
    TRY(record_charge_copy(connection, invoice.local_id, bill.order_local_id, bill_receipt_no(extension),
                           bill.copy_lines.value_or(std::vector<CopyLine>{}), now));
    if (after) TRY(check_order_charges(connection, *after, now));
    TRY_ASSIGN(charge_problems, count_charge_gaps(connection));
  }

  const std::vector<std::string> ids = {bill.order_local_id};
  TRY(store_orders_changed(connection, ids, order_line_stations(after), now));
  // Memory has no rollback, so both shared_ updates follow the last step that can fail. The test
  // is on the optional, not its value: a count of 0 is stored too and clears an earlier one.
  if (charge_problems) shared_->charge_problems.store(*charge_problems);
  shared_->changed_orders.add_once(bill.order_local_id);
  return {};
}

bool order_is_merged_void(const std::optional<OrderState>& order) {
  return order && order->status == "void" && order->merged_into.has_value();
}

// The span views the one order as a list of length 1, without copying it; no order gives no
// stations.
std::vector<std::string> order_line_stations(const std::optional<OrderState>& order) {
  if (!order) return {};
  return distinct_line_stations(std::span(&*order, 1));
}

}  // namespace restaurant
