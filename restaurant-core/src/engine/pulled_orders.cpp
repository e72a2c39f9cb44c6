/*
 * Merges pages from the back office into this till's orders and QR requests without losing work
 * the till has not sent. Each order record is read, weighed against the local copy by unsent
 * events, invoiced total and time, given a table letter of its own if needed, and then saved with
 * its sync state. Tombstones follow the records and pass similar checks before they delete. All
 * writes use the caller's connection and any failure returns at once, so the page's transaction
 * decides whether they stay. A paired till takes another path: order ids are only noted and QR
 * requests are ignored.
 */
#include "restaurant-core/src/engine/pulled_orders.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/erp/erp_answer.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/page_record.hpp"
#include "restaurant-core/src/engine/holds.hpp"
#include "restaurant-core/src/engine/order_write.hpp"
#include "restaurant-core/src/engine/rules/tables.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

// The pointer leads into `record` and is valid only while that lives. A member of another kind
// counts as missing.
const std::string* text_member(const pos::JsonValue& record, std::string_view key) {
  const pos::JsonValue* member = record.find(key);
  return member && member->is_string() ? &member->as_string() : nullptr;
}

// A record named only by the back office is kept under that name: the copy
// that says so, or none when the record stands as it is.
std::optional<pos::JsonValue> named_by_the_back_office(const pos::JsonValue& record) {
  // A local_id that is not a string counts as missing too, and the name replaces it.
  if (!record.is_object() || text_member(record, "local_id")) return std::nullopt;
  const pos::JsonValue* name = record.find("name");
  if (!name) return std::nullopt;
  pos::JsonValue out = record;
  out.set("local_id", *name);
  return out;
}

// Text that does not read as a number counts as zero.
pos::Decimal decimal_or_zero(std::string_view text) {
  return pos::Decimal::parse_rounding_places(pos::trim(text)).value_or(pos::Decimal());
}

// "T5-B" with letter 3 is "T5-C"; a label without "-" is dropped.
std::optional<std::string> relabelled(const std::optional<std::string>& label, std::int64_t seq) {
  if (!label) return std::nullopt;
  const auto dash = label->find('-');
  if (dash == std::string::npos) return std::nullopt;
  return label->substr(0, dash) + "-" + order_letter(seq);
}

// Keeps the pulled order's table letter apart from the other live orders at
// its table, preferring the letter this till already gave it.
void keep_table_letter_apart(pos::Connection& db, OrderState& state, const std::optional<StoredOrder>& local) {
  // An order without a table or letter has nothing to keep apart, and one that is no longer live
  // does not compete for letters.
  if (!state.table || !state.table_seq) return;
  if (!is_live_order_status(state.status)) return;
  const std::vector<TableOrderRow> others = orders_at_table(db, *state.table, state.local_id);
  const auto taken = [&](std::int64_t seq) {
    // A row without a letter compares as an empty optional, so it never matches a number.
    return std::ranges::find(others, std::optional<std::int64_t>(seq), &TableOrderRow::table_seq) != others.end();
  };
  const std::int64_t pulled = *state.table_seq;
  if (!taken(pulled)) return;
  std::int64_t chosen = 0;
  // Reusing the local letter keeps it steady when the same order is pulled again. If the record
  // says 2 (B), another order holds 2 and this till had given 3 (C), the order stays C. This holds
  // only at the same table and while 3 is still free there.
  if (local && local->state.table == state.table && local->state.table_seq && !taken(*local->state.table_seq)) {
    chosen = *local->state.table_seq;
  } else {
    std::vector<std::int64_t> used;
    for (const TableOrderRow& row : others) {
      if (row.table_seq) used.push_back(*row.table_seq);
    }
    // The pulled letter is among the used ones, since it was found taken above.
    chosen = first_free_letter(used);
  }
  state.table_seq = chosen;
  // The label spells out the letter, so it has to change together with the number.
  state.table_order_label = relabelled(state.table_order_label, chosen);
  const std::string from = std::to_string(pulled);
  const std::string to = std::to_string(chosen);
  pos::log_info("another order at the table has this letter: kept apart here",
                {{"order", state.local_id}, {"table", *state.table}, {"from", from}, {"to", to}});
}

// Whether the back office's time `pulled` is older than the one stored with
// the row: a copy delivered again after a newer one. Times either side cannot
// read leave the decision to the other rules.
pos::Result<bool> older_than_stored(pos::Connection& db, std::string_view local_id,
                                    const std::optional<std::string>& pulled) {
  // With no readable time the record is not called old, and the stored row need not be read.
  const std::optional<pos::Instant> pulled_at = pos::parse_stored_time(pulled);
  if (!pulled_at) return false;
  TRY_ASSIGN(const auto stored, pos::sqlite_guarded([&] {
               return db.query_row<std::optional<std::string>>(
                   "SELECT server_modified FROM rest_order WHERE local_id = ?1", local_id);
             }));
  if (!stored) return false;
  const std::optional<pos::Instant> stored_at = pos::parse_stored_time(std::get<0>(*stored));
  // Equal times are not older, so the same copy delivered twice is applied twice. Stored 10:05
  // against pulled 10:04 is stale; 10:05 against 10:05 is not.
  return stored_at && *pulled_at < *stored_at;
}

// Applies one record; answers whether the order was written.
pos::Result<bool> apply_pulled_order(pos::Connection& db, const OrderRecord& record, const pos::JsonValue& raw,
                                     const pos::PullApplyContext& context) {
  // The local copy is read once, before anything is written. It then serves the ownership check,
  // the letter choice and the hint to the save on whether a row exists.
  TRY_ASSIGN(const std::optional<StoredOrder> local, to_core(load_order_row(db, record.local_id)));
  TRY_ASSIGN(const bool own_wins, to_core(own_copy_wins(db, record, local)));
  if (own_wins) return false;
  const std::string* modified = text_member(raw, "modified");
  if (local) {
    TRY_ASSIGN(const bool stale,
               older_than_stored(db, record.local_id, modified ? std::optional(*modified) : std::nullopt));
    if (stale) return false;
  }

  // Checked only after the skips above, so a record that is left alone does not fail the page for
  // want of a profile.
  if (!context.outlet_profile) {
    return std::unexpected(
        pos::page_error(fmt::format("{} needs the POS Profile, which is not cached", kPulledOrderEntity)));
  }
  TRY_ASSIGN(OrderState state, to_core(OrderState::from_record(record, context.outlet_profile->profile.name)));
  hold_in_record_forms(state, pos::held_currency_precision(context.outlet_profile->profile.currency_precision));
  keep_table_letter_apart(db, state, local);

  // An order this till never had is inserted at once.
  TRY(to_core(save_order_state(db, std::move(state), context.now, local ? RowBefore::unknown : RowBefore::absent)));
  // Must follow the save, because a new order has no row to update before it. A record without a
  // "modified" text clears the stored time, and a later pull then finds no time here to compare
  // with.
  TRY(pos::sqlite_guarded([&] {
    db.execute("UPDATE rest_order SET server_modified = ?2 WHERE local_id = ?1", record.local_id,
               modified ? std::optional<std::string_view>(*modified) : std::nullopt);
  }));
  TRY(to_core(set_order_sync_state(db, record.local_id, "synced", std::nullopt, record.name, context.now)));
  return true;
}

// The orders a tombstone names, by local id or by back-office name.
pos::Result<std::vector<std::string>> orders_named(pos::Connection& db, std::string_view name) {
  // One name can match several rows, as the local id of one order and the back-office name of
  // another, hence a list.
  return pos::sqlite_guarded([&] {
    std::vector<std::string> ids;
    for (auto& [id] : db.query<std::string>(
             "SELECT local_id FROM rest_order WHERE local_id = ?1 OR erp_name = ?1 ORDER BY local_id", name)) {
      ids.push_back(std::move(id));
    }
    return ids;
  });
}

pos::Result<void> apply_order_tombstones(pos::Connection& db, const pos::PullPage& page,
                                         std::vector<std::string>& applied) {
  // A tombstone carries no time of its own: it is as old as the page.
  for (const std::string& name : page.tombstones) {
    TRY_ASSIGN(const std::vector<std::string> ids, orders_named(db, name));
    for (const std::string& id : ids) {
      // Deleting an order with unsent events would leave those events without their order, so it
      // is kept.
      TRY_ASSIGN(const std::int64_t pending, to_core(count_pending_order_events(db, id)));
      if (pending > 0) continue;
      // With a page time of 10:00, a row stored with 10:02 is newer than the deletion and stays.
      TRY_ASSIGN(const bool stale, older_than_stored(db, id, page.server_time));
      if (stale) continue;
      // The order's bills go with it, and the empty list below clears the holds of those bills, so
      // nothing stays reserved for a deleted order.
      TRY(pos::sqlite_guarded([&] {
        db.execute("DELETE FROM rest_order WHERE local_id = ?1", id);
        db.execute("DELETE FROM rest_bill WHERE order_local_id = ?1", id);
      }));
      TRY(to_core(replace_bill_holds(db, id, {})));
      applied.push_back(id);
    }
  }
  return {};
}

}  // namespace

// Events in states other than these three do not count. Both the pulled records and the tombstones
// rely on this count to protect local changes.
Result<std::int64_t> count_pending_order_events(pos::Connection& db, std::string_view order_local_id) {
  return store_guarded([&] {
    const auto row = db.query_row<std::int64_t>(
        "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
        "AND state IN ('pending', 'leased', 'retry')",
        kOrderDocType, order_local_id);
    return row ? std::get<0>(*row) : 0;
  });
}

Result<bool> own_copy_wins(pos::Connection& db, const OrderRecord& other, const std::optional<StoredOrder>& stored) {
  TRY_ASSIGN(const std::int64_t pending, count_pending_order_events(db, other.local_id));
  if (pending > 0) return true;
  // A local total of 120 against 100 in the record goes on to the invoice check. With equal
  // totals, or no local copy, the record wins without it.
  if (!stored || stored->state.invoiced_total <= decimal_or_zero(other.invoiced_total)) return false;
  return sales_invoice_pending_for_order(db, other.local_id);
}

// Both states are taken by value because they are trimmed before the comparison; the caller's
// copies stay whole.
bool order_matches_hub_copy(OrderState other, OrderState stored, CancelledLines cancelled) {
  for (OrderState* state : {&other, &stored}) {
    if (cancelled == CancelledLines::set_aside) {
      // Removed from both sides, so a cancelled line that only one device knows of makes no
      // difference.
      std::erase_if(state->lines, [](const Line& line) { return line.status == "cancelled"; });
    }
    state->settled_invoices.clear();
  }
  return other == stored;
}

pos::Result<void> apply_pulled_orders(pos::Connection& db, const pos::PullPage& page,
                                      const pos::PullApplyContext& context, RestaurantSharedState& shared) {
  TRY_ASSIGN(const pos::DeviceRole role, pos::load_device_role(db));
  const bool paired = role == pos::DeviceRole::terminal;
  std::vector<std::string> applied;
  for (const pos::JsonValue& value : page.records) {
    // Lives for the whole pass of the loop, as `raw` may refer to the copy inside it.
    const std::optional<pos::JsonValue> named = named_by_the_back_office(value);
    const pos::JsonValue& raw = named ? *named : value;
    auto record = read_order_record(raw);
    if (!record) return std::unexpected(pos::invalid_page_record(kPulledOrderEntity, record.error().message));
    if (paired) {
      // The record has been read by now, so a malformed one fails the page on a paired till as
      // well.
      shared.sent_to_terminal.add_once(record->local_id);
      continue;
    }
    TRY_ASSIGN(const bool written, apply_pulled_order(db, *record, raw, context));
    if (written) applied.push_back(record->local_id);
  }
  // A paired till keeps no orders of its own from the back office, so there
  // is nothing here for a tombstone to remove.
  if (!paired) TRY(apply_order_tombstones(db, page, applied));
  // Reported only after every write of the page has succeeded; a page that fails adds no ids here.
  if (!applied.empty()) shared.changed_orders.append(applied);
  return {};
}

pos::Result<void> apply_pulled_qr_requests(pos::Connection& db, const pos::PullPage& page,
                                           const pos::PullApplyContext& context, const QrRequestUpsert& store,
                                           RestaurantSharedState& shared) {
  TRY_ASSIGN(const pos::DeviceRole role, pos::load_device_role(db));
  if (role == pos::DeviceRole::terminal) return {};
  bool changed = false;
  for (const pos::JsonValue& record : page.records) {
    TRY_ASSIGN(const bool stored, to_core(store.upsert_pulled_qr_request(db, record, context.now)));
    // The upsert has already run above, so a true `changed` never skips storing a later record.
    changed = changed || stored;
  }
  // Deletions come after the records, so a request that is both sent and named in one page ends up
  // deleted.
  TRY(pos::sqlite_guarded([&] {
    for (const std::string& name : page.tombstones) db.execute("DELETE FROM rest_qr WHERE name = ?1", name);
  }));
  // A tombstone raises the flag even if it matched no row. The flag is only set here, never
  // cleared.
  if (changed || !page.tombstones.empty()) shared.qr_changed.store(true);
  return {};
}

}  // namespace restaurant
