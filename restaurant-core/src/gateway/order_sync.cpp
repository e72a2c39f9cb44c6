/*
 * Turns what the sync learned about an order's outbox events into changes of the stored order and
 * of the events waiting behind them. An answer may bring ticket numbers and statuses into the
 * order, a refusal blocks the later events under one shared error code, and a retry looks for that
 * code to find which of them to make due again. Each path ends by writing the order's sync state,
 * apart from the dismissal, which goes on to pick the waiting events that survive. The steps write
 * one after another and stop at the first error, so they rely on the caller's transaction to keep
 * order and outbox in agreement.
 */
#include "restaurant-core/src/gateway/order_sync.hpp"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"
#include "restaurant-core/src/engine/order_write.hpp"
#include "restaurant-core/src/engine/pulled_orders.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/kot_queue/kot_queue.hpp"
#include "restaurant-core/src/records/text_helpers.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

// Marks an event that waits only because an earlier change of its order was refused. The code is
// stored with the outbox rows and compared again on a retry, so with another spelling the rows
// already held would no longer be recognised.
constexpr std::string_view kDependencyBlocked = "dependency_blocked";

// Gives a pointer into the object's own list, so the object must outlive it. A missing member and
// one that is no array both give null, which callers take as nothing to do.
const std::vector<pos::JsonValue>* object_list(const pos::JsonValue& object, std::string_view key) {
  const pos::JsonValue* list = object.find(key);
  return list != nullptr && list->is_array() ? &list->items() : nullptr;
}

// Takes what the server's copy says the order's tickets and lines are;
// true when anything changed.
bool take_server_copy(OrderState& order, const pos::JsonValue& copy, bool statuses) {
  // Tickets and lines are matched by their ids, and only those the order already has are touched:
  // one known to the server alone is not added, and one the server leaves out is not removed.
  bool changed = false;
  if (const auto* kots = object_list(copy, "kots")) {
    for (const pos::JsonValue& theirs : *kots) {
      if (!theirs.is_object()) continue;
      const auto id = json_trimmed_text(theirs, "local_id");
      const auto ours = id ? std::ranges::find(order.kots, *id, &Kot::local_id) : order.kots.end();
      if (ours == order.kots.end()) continue;
      const pos::JsonValue* number = theirs.find("kot_no");
      const auto kot_no = number != nullptr && number->is_integer() ? number->as_int64() : std::nullopt;
      // Only a whole number from 1 up is taken; a missing, zero or negative one leaves the
      // ticket's present number alone.
      if (kot_no && *kot_no >= 1 && ours->kot_no != kot_no) {
        ours->kot_no = kot_no;
        changed = true;
      }
      const auto status = json_trimmed_text(theirs, "status");
      if (statuses && status && *status != ours->status) {
        ours->status = *status;
        changed = true;
      }
    }
  }
  // Built after the tickets took their numbers, so that the lines follow the new ones. When ticket
  // A goes from no number to 12, a listed line whose kot is A gets 12 too, whatever number the
  // server's line entry carries. Tickets without a number are left out, so their lines keep what
  // they have.
  std::map<std::string, std::int64_t, std::less<>> numbers;
  for (const Kot& kot : order.kots) {
    if (kot.kot_no) numbers.emplace(kot.local_id, *kot.kot_no);
  }
  if (const auto* lines = object_list(copy, "lines")) {
    for (const pos::JsonValue& theirs : *lines) {
      if (!theirs.is_object()) continue;
      const auto id = json_trimmed_text(theirs, "line_id");
      const auto ours = id ? std::ranges::find(order.lines, *id, &Line::line_id) : order.lines.end();
      if (ours == order.lines.end()) continue;
      const auto number = ours->kot ? numbers.find(*ours->kot) : numbers.end();
      if (number != numbers.end() && ours->kot_no != number->second) {
        ours->kot_no = number->second;
        changed = true;
      }
      const auto status = json_trimmed_text(theirs, "status");
      if (statuses && status && *status != ours->status) {
        ours->status = *status;
        changed = true;
      }
    }
  }
  return changed;
}

// Passes no ERP name, which leaves the order with the one it has.
Result<void> mark_order_state(pos::Connection& db, std::string_view order_local_id, std::string_view state,
                              std::optional<std::string_view> message, pos::Instant now) {
  const auto error = message ? std::optional<std::string>(*message) : std::nullopt;
  return set_order_sync_state(db, order_local_id, state, error, std::nullopt, now);
}

// The state list goes into the SQL text itself, because a placeholder binds a single value, so
// callers pass fixed, quoted literals. The sort by sequence_no matters as much as the filter: the
// retry finds the events behind a refused one by their position.
Result<std::vector<HeldEventRow>> order_events_in(pos::Connection& db, std::string_view order_local_id,
                                                  std::string_view states_sql) {
  return store_guarded([&] {
    auto statement =
        db.prepare(fmt::format("SELECT event_id, state, last_error_code FROM sync_outbox WHERE aggregate_type = ?1 "
                               "AND aggregate_local_id = ?2 AND state IN ({}) ORDER BY sequence_no",
                               states_sql));
    statement.bind(kOrderDocType, order_local_id);
    std::vector<HeldEventRow> rows;
    while (statement.step()) rows.push_back(HeldEventRow::read(statement.row()));
    return rows;
  });
}

// The refused change was retried: the changes held behind it go with it.
Result<void> queue_held_changes_again(pos::Connection& db, std::string_view order_local_id, pos::Instant now) {
  // A retry event with an error code of its own opens a run, held events directly after it are
  // made due, and anything else closes the run. For example, with retry (own error), held, held,
  // blocked (own error), held, the second and third become due, while the last stays behind the
  // refusal before it.
  TRY_ASSIGN(const auto events, order_events_in(db, order_local_id, "'retry', 'blocked'"));
  std::int64_t made_due = 0;
  bool run = false;
  for (const HeldEventRow& event : events) {
    // The state alone does not tell: an event refused for its own reason is blocked too, and the
    // retry of another change must not send it again.
    const bool held = event.state == "blocked" && event.last_error_code == kDependencyBlocked;
    if (event.state == "retry" && event.last_error_code && *event.last_error_code != kDependencyBlocked) {
      run = true;
    } else if (run && held) {
      TRY(from_core(pos::mark_outbox_retry_now(db, event.event_id, now)));
      ++made_due;
    } else {
      run = false;
    }
  }
  if (made_due > 0) {
    pos::log_info("held changes queued again with their refused change", {{"count", fmt::to_string(made_due)}});
  }
  return {};
}

// The kitchen must not cook what a terminal printed while the hub was down
// and the hub then refused: the tickets of the order's refused fires.
Result<void> queue_cancel_slips(pos::Connection& db, std::string_view order_local_id, pos::Instant now) {
  // Reads fires that are already blocked, so the order's waiting events must be marked before this
  // runs. Fires blocked only as dependants are found as well, since the error code is not looked
  // at.
  TRY_ASSIGN(const auto payloads, store_guarded([&] {
               return db.query<std::string>(
                   "SELECT payload_json FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
                   "AND operation = 'fire' AND state = 'blocked' ORDER BY sequence_no",
                   kOrderDocType, order_local_id);
             }));
  std::vector<std::string> tickets;
  for (const auto& [text] : payloads) {
    const auto payload = pos::parse_json(text);
    // A payload that cannot be read or lists no tickets is passed over, so that it does not keep
    // the other fires' tickets from getting their slips.
    if (!payload || !payload->is_object()) continue;
    const auto* kots = object_list(*payload, "kots");
    if (kots == nullptr) continue;
    for (const pos::JsonValue& kot : *kots) {
      auto id = kot.is_object() ? json_trimmed_text(kot, "local_id") : std::nullopt;
      // A ticket named by several fires is listed once, at its first place.
      if (id && std::ranges::find(tickets, *id) == tickets.end()) tickets.push_back(std::move(*id));
    }
  }
  if (tickets.empty()) return {};
  TRY_ASSIGN(const auto order, load_order_row(db, order_local_id));
  // Without a stored order there is nothing to build slips from; that counts as done, not as a
  // failure.
  if (!order) return {};
  TRY_ASSIGN(const auto cached, from_core(pos::cached_currency_precision(db)));
  const std::uint32_t precision = cached.value_or(2);
  TRY_ASSIGN(const OrderRecord record,
             order_record_from_state(order->state, order->erp_name, order->modified, precision));
  TRY(keep_cancel_slips(db, record, tickets, now));
  return {};
}

Result<void> hold_order_changes(pos::Connection& db, RestaurantSharedState& shared, std::string_view order_local_id,
                                std::optional<std::string_view> message, pos::Instant now) {
  const std::string text = fmt::format("An earlier change of this order was refused: {}", message.value_or("refused"));
  // Events already blocked are not fetched, so they keep the error they were blocked with. The
  // retry needs that error to tell a refused change from a held one.
  TRY_ASSIGN(const auto waiting, order_events_in(db, order_local_id, "'pending', 'retry'"));
  for (const HeldEventRow& event : waiting) {
    TRY(from_core(pos::outbox_mark_blocked(db, event.event_id, std::nullopt,
                                           {.code = kDependencyBlocked, .text = text, .http_status = std::nullopt},
                                           now)));
  }
  pos::log_warn(fmt::format("order change refused: {}", message.value_or("refused")), {{"order", order_local_id}});
  TRY_ASSIGN(const auto role, from_core(pos::load_device_role(db)));
  // This must follow the loop above, because the slips are found through the blocked state it
  // writes. On any other role the order is only blocked and reported as changed.
  if (role == pos::DeviceRole::terminal) {
    TRY(queue_cancel_slips(db, order_local_id, now));
    shared.refused_orders.add_once(order_local_id);
  }
  shared.changed_orders.add_once(order_local_id);
  return mark_order_state(db, order_local_id, "blocked", message, now);
}

}  // namespace

// Reads by position, so it fits only a SELECT that gives the columns in this order. A NULL error
// code becomes an empty optional.
HeldEventRow HeldEventRow::read(const pos::Row& row) {
  return {row.get<std::string>(0), row.get<std::string>(1), row.get<std::optional<std::string>>(2)};
}

Result<void> apply_order_answer(pos::Connection& db, RestaurantSharedState& shared, std::string_view order_local_id,
                                const pos::AnswerRecord& answer, pos::Instant now) {
  // This count decides two things. With 0 waiting, the copy's statuses are taken and the order
  // becomes synced; with 2 waiting, only ticket numbers are taken and it stays queued.
  TRY_ASSIGN(const std::int64_t waiting, count_pending_order_events(db, order_local_id));
  const pos::JsonValue* copy = answer.result && answer.result->is_object() ? answer.result->find("order") : nullptr;
  if (copy != nullptr && copy->is_object()) {
    TRY_ASSIGN(auto order, load_order_row(db, order_local_id));
    // Statuses from an older copy would undo this till's changes still on
    // their way; ticket numbers are the server's to give.
    if (order && take_server_copy(order->state, *copy, waiting == 0)) {
      // A copy that changes nothing causes no save and no change notice, but the sync state below
      // is written either way.
      TRY(save_order_state(db, order->state, now));
      shared.changed_orders.add_once(order_local_id);
    }
  }
  // A blank name keeps the one the order has.
  const auto erp_name = pos::is_blank(answer.erp_name) ? std::nullopt : std::optional<std::string>(answer.erp_name);
  return set_order_sync_state(db, order_local_id, waiting <= 0 ? "synced" : "queued", std::nullopt, erp_name, now);
}

Result<void> mark_order_sync_state(pos::Connection& db, RestaurantSharedState& shared, std::string_view order_local_id,
                                   pos::SyncState state, std::optional<std::string_view> message, pos::Instant now) {
  switch (state) {
    case pos::SyncState::queued:
      // The held events come first, so if making them due fails, the order is not marked queued.
      TRY(queue_held_changes_again(db, order_local_id, now));
      return mark_order_state(db, order_local_id, "queued", message, now);
    case pos::SyncState::blocked: return hold_order_changes(db, shared, order_local_id, message, now);
    default: return mark_order_state(db, order_local_id, pos::sync_state_text(state), message, now);
  }
}

Result<std::set<std::string>> dismiss_refused_order_change(pos::Connection& db, RestaurantSharedState& shared,
                                                           const pos::DismissedChange& change, pos::Instant now) {
  TRY_ASSIGN(const auto role, from_core(pos::load_device_role(db)));
  // A terminal giving up its own change, one without an origin device, only notes the order as
  // refused. A hub, or a change that came from another device, goes the way of the pull.
  if (role == pos::DeviceRole::terminal && !change.origin_device_id) {
    shared.refused_orders.add_once(change.aggregate_local_id);
  } else {
    // The next pull then brings the server's copy of the order from the start.
    TRY(store_guarded([&] { db.execute("DELETE FROM sync_cursor WHERE doctype = 'restaurant_order'"); }));
  }
  // Synced is written although the server never accepted the change: once it is given up, the
  // server's copy is the one that counts.
  TRY(set_order_sync_state(db, change.aggregate_local_id, "synced", std::nullopt, std::nullopt, now));
  // Later changes of the same order are left out, as they rest on the dismissed one. When order A
  // is dismissed, a waiting change of A is dropped from the answer, while one of order B, or of
  // another document type with the same local id, is kept in it.
  std::set<std::string> surviving;
  for (const pos::DependentChange& waiting : change.dependants) {
    if (waiting.aggregate_type != kOrderDocType || waiting.aggregate_local_id != change.aggregate_local_id) {
      surviving.insert(waiting.event_id);
    }
  }
  pos::log_info(fmt::format("refused order change dismissed: {}", change.aggregate_local_id),
                {{"order", change.aggregate_local_id}, {"waiting", fmt::to_string(change.dependants.size())}});
  shared.changed_orders.add_once(change.aggregate_local_id);
  return surviving;
}

}  // namespace restaurant
