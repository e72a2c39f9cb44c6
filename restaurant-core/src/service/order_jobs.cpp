/*
 * Runs the database side of order changes: applying events, firing, deciding QR requests, building
 * outbox events and keeping the hub's copies of orders. The writing jobs that take an ErrorSlot
 * share in_transaction, which makes each of them all or nothing and carries the restaurant error
 * out through the slot beside the core error. Inside it most of them load the outlet first, prove
 * approvers where the event names any, then save and queue through one EventQueue. The hub side
 * works differently: each order has its own savepoint, so one that fails does not undo those kept
 * before it. The loaders at the end refuse, or answer empty, while no currency precision is
 * cached.
 */
#include "restaurant-core/src/service/order_jobs.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app/seams/outbox_push_handler.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "restaurant-core/src/bills/charge_check.hpp"
#include "restaurant-core/src/bills/order_pricing.hpp"
#include "restaurant-core/src/engine/fire_prep.hpp"
#include "restaurant-core/src/engine/hub_approvals.hpp"
#include "restaurant-core/src/engine/order_rows.hpp"
#include "restaurant-core/src/engine/order_write.hpp"
#include "restaurant-core/src/engine/pulled_orders.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/engine/state/rule_context.hpp"
#include "restaurant-core/src/gateway/order_document.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/qr/qr_store.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

// Jobs return the core's error type, so the restaurant error travels here. A later put replaces an
// earlier one.
void ErrorSlot::put(const RestaurantError& error) {
  const std::lock_guard lock(mutex_);
  error_ = error;
}

// Empties the slot as it reads, so an error is handed out once and cannot be mistaken for that of
// a later job.
std::optional<RestaurantError> ErrorSlot::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(error_, std::nullopt);
}

namespace {

// Runs `write` in one IMMEDIATE transaction. Its failure goes into the slot and
// rolls everything back; failures of the transaction itself leave the slot empty.
template <class Write>
auto in_transaction(pos::Connection& db, ErrorSlot& slot, Write&& write)
    -> pos::Result<typename std::invoke_result_t<Write&>::value_type> {
  // Within a caller's transaction the write is a savepoint of it: all of it
  // or nothing, committed with the rest of the caller's.
  std::optional<pos::Transaction> transaction;
  std::optional<pos::Savepoint> nested;
  // Exactly one of the two guards is set after this, and the commit step below relies on it: with
  // no transaction, `nested` is dereferenced unchecked.
  TRY(pos::sqlite_guarded([&] {
    if (db.in_transaction()) {
      nested.emplace(db);
    } else {
      transaction.emplace(db, pos::TransactionKind::immediate);
    }
  }));
  auto result = write();
  if (!result) {
    // The error is copied into the slot before the return converts it to a core error, since the
    // caller may need the restaurant one.
    slot.put(result.error());
    transaction.reset();
    nested.reset();
    return std::unexpected(core_error_from_restaurant(result.error()));
  }
  // Reached when `write` succeeded. A failing commit returns a core error with the slot untouched,
  // and the result is dropped.
  TRY(pos::sqlite_guarded([&] {
    if (transaction) {
      transaction->commit();
    } else {
      nested->release();
    }
  }));
  return std::move(*result);
}

// Proves each `approved_by` of a void or a price change: a PIN this till
// checked, the hub approval a terminal took, the sending device's hub
// approval, else this device's own approval for the manager, each spent here
// once for the event. A name left unproven refuses the whole event.
Result<void> prove_approvers(pos::Connection& db, std::string_view device_id, std::string_view operation,
                             const pos::JsonValue& payload, const ApproverProof& proof, pos::Instant now) {
  if (!payload.is_object()) return {};
  std::vector<const pos::JsonValue*> holders;
  if (operation == "void") holders.push_back(&payload);
  if (operation == "update") {
    const pos::JsonValue* ops = payload.find("ops");
    if (ops != nullptr && ops->is_array()) {
      for (const pos::JsonValue& op : ops->items()) {
        const pos::JsonValue* name = op.is_object() ? op.find("op") : nullptr;
        // In an update the approver stands on the price op itself and not on the payload, so each
        // such op is a holder of its own.
        if (name != nullptr && name->is_string() && name->as_string() == "price") holders.push_back(&op);
      }
    }
  }
  const pos::JsonValue* local_id = payload.find("local_id");
  // What the approval is recorded as spent on: a void of order a1 gives "void a1", a price change
  // of it "price a1". A missing local_id leaves nothing after the space.
  const std::string used_for = fmt::format("{} {}", operation == "void" ? "void" : "price",
                                           local_id != nullptr && local_id->is_string() ? local_id->as_string() : "");
  std::vector<std::string> spent_for;
  for (const pos::JsonValue* holder : holders) {
    const pos::JsonValue* approver = holder->find("approved_by");
    if (approver == nullptr || !approver->is_string()) continue;
    const std::string& name = approver->as_string();
    // Names already proven for this event count again, so three price ops approved by one manager
    // spend a single approval, not three.
    bool proven = proof.pin_checked_for == name || proof.hub_granted_for == name ||
                  std::ranges::find(spent_for, name) != spent_for.end();
    // Each source is tried just when the ones before it did not prove the name. A plain false
    // falls through to the next; an error ends the whole check.
    if (!proven && proof.hub_token) {
      TRY_ASSIGN(proven, consume_hub_approval(db, *proof.hub_token, device_id, name, used_for, now));
    }
    if (!proven) {
      TRY_ASSIGN(proven, spend_open_hub_approval(db, device_id, name, used_for, now));
    }
    if (!proven) {
      return std::unexpected(RestaurantError(ErrorCode::permission, fmt::format(kNotApprovedHere, name)));
    }
    // Recorded whichever way the name was proven, so later holders with the same name skip the
    // database.
    spent_for.push_back(name);
  }
  return {};
}

// The jobs that call this do so before any write, so an outlet that is not in restaurant mode is
// refused with nothing changed.
Result<OutletEnv> order_outlet(pos::Connection& db, const std::optional<std::string>& acting_user,
                               const pos::Clock& clock) {
  TRY_ASSIGN(OutletEnv env, load_outlet_env(db, acting_user, clock));
  TRY(ensure_restaurant_mode(env.settings, env.profile));
  return env;
}

// The events to apply, and the order read to make them, if it was.
struct EngineEvents {
  std::vector<pos::JsonValue> events;
  std::optional<StoredOrder> loaded;
};

// A fire the till leaves to choose becomes one event per kitchen station and
// one for the lines without; the first of them applies to the order read here.
Result<EngineEvents> engine_events(pos::Connection& db, const OutletEnv& env, std::string_view operation,
                                   pos::JsonValue payload) {
  const pos::JsonValue* local_id = payload.find("local_id");
  // Anything but a fire with a text local_id passes through as a single event with `loaded` empty,
  // as no order was read for it.
  if (operation != "fire" || local_id == nullptr || !local_id->is_string()) {
    // Moved in: a list in braces would copy the payload.
    EngineEvents one;
    one.events.push_back(std::move(payload));
    return one;
  }
  TRY_ASSIGN(StoredOrder stored, load_order_to_change(db, local_id->as_string()));
  TRY_ASSIGN(auto events, prepare_fire_event(db, env, stored.state, payload));
  return EngineEvents{std::move(events), std::move(stored)};
}

}  // namespace

// One transaction covers all the calls: if the third event fails, the first two are rolled back
// with it, along with the approvals spent for them.
pos::Result<std::vector<OrderEventResult>> apply_order_events_job(pos::Connection& db, ApplyOrderEventsInput input,
                                                                  const pos::Clock& clock,
                                                                  const pos::DocumentKindRegistry& registry,
                                                                  ErrorSlot& slot,
                                                                  std::optional<pos::OutboxCounts>* counted) {
  auto applied = in_transaction(db, slot, [&]() -> Result<std::vector<OrderEventResult>> {
    TRY_ASSIGN(const OutletEnv env, order_outlet(db, input.acting_user, clock));
    pos::EventQueue queue{.connection = db, .registry = registry, .queued = 0, .now = env.now};
    std::vector<OrderEventResult> results;
    for (OrderEventCall& call : input.events) {
      // Comes before the event is split or saved, so the lines of every event made from this call
      // carry the prices set here.
      if (call.price_items) {
        TRY_ASSIGN(call.payload, price_order_event_lines(db, env, call.operation, std::move(call.payload)));
      }
      // Must run before engine_events, which takes the payload by move; afterwards there would be
      // no approver left to read.
      TRY(prove_approvers(db, env.device_id, call.operation, call.payload, call.proof, env.now));
      TRY_ASSIGN(EngineEvents made, engine_events(db, env, call.operation, std::move(call.payload)));
      for (pos::JsonValue& event : made.events) {
        // The order read for a fire is handed to the first event and the optional emptied. With
        // three events the second and third get none, because the first save has made that copy
        // stale.
        TRY_ASSIGN(OrderEventResult result, save_order_and_queue(queue, env, call.operation, std::move(event),
                                                                 std::exchange(made.loaded, std::nullopt)));
        results.push_back(std::move(result));
      }
    }
    // Read inside the transaction, so the counts include the events just queued. A failing count
    // is ignored: it does not undo the orders.
    if (counted != nullptr && queue.queued > 0) {
      if (auto counts = pos::outbox_counts(db)) *counted = *counts;
    }
    return results;
  });
  // Counts taken before a commit that failed are those of events rolled back.
  if (!applied && counted != nullptr) counted->reset();
  return applied;
}

// A database with no device profile gives an empty origin and no error; a device without a short
// name gets an empty one.
pos::Result<EventOrigin> this_till_origin(pos::Connection& db) {
  TRY_ASSIGN(const auto device, pos::load_device_profile(db));
  if (!device) return EventOrigin{};
  return EventOrigin{.device = device->device_id, .device_short = device->device_short.value_or(""), .late = false};
}

// Unlike apply_order_events_job, approvers are proven against the device named in the event's
// origin and not the id in the loaded outlet, since the event may come from another device.
pos::Result<OrderEventResult> save_order_with_event_job(pos::Connection& db, const SaveOrderWithEventInput& input,
                                                        const pos::Clock& clock,
                                                        const pos::DocumentKindRegistry& registry, ErrorSlot& slot) {
  return in_transaction(db, slot, [&]() -> Result<OrderEventResult> {
    TRY_ASSIGN(const OutletEnv env, order_outlet(db, input.acting_user, clock));
    TRY(prove_approvers(db, input.origin.device, input.event.operation, input.payload, input.proof, env.now));
    pos::EventQueue queue{.connection = db, .registry = registry, .queued = 0, .now = env.now};
    return save_order_with_event(queue, env, input.origin, input.payload, input.event);
  });
}

// Works in two ways. With input.local_id set, the events are ready made and are stored as given,
// after the unsent change if there is one. Without it, the order named in the request is read here
// and the fire events are prepared from it. Both end in one answer with the order, the changed
// ids, the tickets and the queued count.
pos::Result<FireOrderJobOutput> fire_order_job(pos::Connection& db, const FireOrderJobInput& input,
                                               const pos::Clock& clock, const pos::DocumentKindRegistry& registry,
                                               ErrorSlot& slot) {
  return in_transaction(db, slot, [&]() -> Result<FireOrderJobOutput> {
    TRY_ASSIGN(const OutletEnv env, order_outlet(db, input.acting_user, clock));
    pos::EventQueue queue{.connection = db, .registry = registry, .queued = 0, .now = env.now};
    FireOrderJobOutput out;
    std::string local_id;
    // The fired order as the job's last write of it left it: the answer, with
    // no second read of the row just written.
    std::optional<OrderRecord> written;
    // Captures local_id by reference, so local_id has to be set before the first result is kept;
    // otherwise the fired order is not recognised and `written` stays empty.
    const auto keep = [&](OrderEventResult result) {
      for (OrderRecord& record : result.records) {
        // The id is copied before the record may be moved into `written` two lines down; this
        // order of steps must stay.
        if (std::ranges::find(out.changed, record.local_id) == out.changed.end())
          out.changed.push_back(record.local_id);
        if (record.local_id == local_id) written = std::move(record);
      }
      out.tickets.insert(out.tickets.end(), result.tickets.begin(), result.tickets.end());
    };
    const auto store = [&](pos::JsonValue event, std::optional<StoredOrder> loaded) -> Result<void> {
      if (input.offline) mark_event_offline(event);
      TRY_ASSIGN(OrderEventResult result,
                 save_order_and_queue(queue, env, "fire", std::move(event), std::move(loaded)));
      keep(std::move(result));
      return {};
    };

    if (input.local_id) {
      local_id = *input.local_id;
      // Saved ahead of the events so that they apply to an order which already holds this change.
      // It keeps the origin it came with.
      if (input.unsent) {
        const FiredChange& change = *input.unsent;
        TRY_ASSIGN(OrderEventResult saved,
                   save_order_with_event(queue, env, change.origin, change.payload, change.event));
        keep(std::move(saved));
      }
      // The input is const, so each event is copied, and no order was read here to pass along.
      for (const pos::JsonValue& event : input.events) TRY(store(event, std::nullopt));
    } else {
      const pos::JsonValue* named = input.request.is_object() ? input.request.find("local_id") : nullptr;
      if (named == nullptr || !named->is_string()) {
        return std::unexpected(RestaurantError(ErrorCode::validation, "local_id is required"));
      }
      local_id = named->as_string();
      TRY_ASSIGN(StoredOrder stored, load_order_to_change(db, local_id));
      TRY_ASSIGN(std::vector<pos::JsonValue> events, prepare_fire_event(db, env, stored.state, input.request));
      std::optional<StoredOrder> loaded = std::move(stored);
      // As in apply_order_events_job, the order read above serves the first event and no other.
      for (pos::JsonValue& event : events) TRY(store(std::move(event), std::exchange(loaded, std::nullopt)));
    }

    // Empty when no save returned a record of this order, for example when there were no events;
    // the read then still runs within the transaction and sees its writes.
    if (written) {
      out.order = std::move(*written);
    } else {
      TRY_ASSIGN(out.order, load_order_state_record(db, local_id));
    }
    // Puts the fired order first and lists it once, even if nothing was written: with a1 fired,
    // {b2, a1} becomes {a1, b2}.
    std::erase(out.changed, local_id);
    out.changed.insert(out.changed.begin(), local_id);
    out.queued = queue.queued;
    return out;
  });
}

// The request is read back after the decision is recorded and before the commit, so the view shows
// what is stored, and a failing read rolls the decision back.
pos::Result<QrDecisionCommit> commit_qr_decision(pos::Connection& db, const pos::DocumentKindRegistry& registry,
                                                 const QrDecisionWrite& write, pos::Instant now,
                                                 std::int64_t expire_minutes, ErrorSlot& slot) {
  return in_transaction(db, slot, [&]() -> Result<QrDecisionCommit> {
    pos::EventQueue queue{.connection = db, .registry = registry, .queued = 0, .now = now};
    TRY(record_qr_decision(queue, write));
    TRY_ASSIGN(const QrStoredRequest kept, read_stored_qr_request(db, write.stored.record.name));
    return QrDecisionCommit{.queued = queue.queued, .view = build_qr_request_view(kept, now, expire_minutes)};
  });
}

// Readies a change without saving the order: the acting user and time are stamped, the table
// sequence is assigned, and the payload comes back with its label. It opens no transaction itself,
// so a caller that needs one has to supply it.
Result<PreparedChange> prepare_order_change(pos::Connection& db, const std::optional<std::string>& actor,
                                            std::string_view operation, pos::JsonValue payload,
                                            const pos::Clock& clock) {
  TRY_ASSIGN(const OutletEnv env, order_outlet(db, actor, clock));
  stamp_op_actor(operation, payload, env.acting_user, engine_time_text(env.now));
  std::optional<StoredOrder> stored;
  TRY(assign_table_seq(db, env, operation, payload, stored, kOwnTableBlock));
  std::optional<std::string> local_id = json_local_id(payload);
  if (!local_id) return std::unexpected(RestaurantError(ErrorCode::validation, "local_id is required"));
  // Built while the id and payload are still whole, as the return below moves both. Closing an
  // order numbered 12 gives "Order 12 · close".
  std::string label = fmt::format("Order {} · {}", order_number_for_event(db, *local_id, payload), operation);
  return PreparedChange{.local_id = std::move(*local_id),
                        .label = std::move(label),
                        .payload = std::move(payload),
                        .operation = std::string(operation)};
}

// Builds the event but does not insert it. The operation is checked first, so a refused one draws
// no sequence number.
Result<pos::OutboxEventRecord> build_order_outbox_event(pos::Connection& db, const PreparedChange& change,
                                                        const pos::DocumentKindRegistry& registry, pos::Instant now) {
  TRY(from_core(pos::check_aggregate_operation(registry, kOrderDocType, change.operation, change.local_id)));
  pos::OutboxEventRecord event;
  event.event_id = pos::new_uuid_v7(now);
  // The counter every outbox event of this till draws its number from.
  TRY_ASSIGN(event.sequence_no, from_core(pos::next_local_counter(db, "outbox_seq")));
  // Links to the newest pending event of the same order, which ties this change to the one queued
  // before it.
  TRY_ASSIGN(event.depends_on_event_id, latest_pending_order_event(db, change.local_id));
  event.aggregate_type = std::string(kOrderDocType);
  event.aggregate_local_id = change.local_id;
  event.operation = change.operation;
  event.payload_json = pos::canonical_json(change.payload);
  // The hash covers exactly the canonical text stored above. Changing payload_json after this
  // point would leave the two out of step.
  event.payload_hash = pos::sha256_hex(event.payload_json);
  event.label = change.label;
  return event;
}

// The payload is kept as text in the record and parsed again here; text that does not parse gives
// a default JsonValue.
pos::JsonValue outbox_event_json(const pos::OutboxEventRecord& event) {
  auto payload = pos::parse_json(event.payload_json);
  return pos::outbox_event_json(pos::OutboxEvent{.event_id = event.event_id,
                                                 .aggregate_type = event.aggregate_type,
                                                 .operation = event.operation,
                                                 .aggregate_local_id = event.aggregate_local_id,
                                                 .sequence_no = event.sequence_no,
                                                 .payload_hash = event.payload_hash,
                                                 .payload = payload ? std::move(*payload) : pos::JsonValue()});
}

// Stores the event, its document's state and the hub's orders in one transaction. It opens its
// own, so it must not be called inside another: SQLite does not nest BEGIN.
pos::Result<KeptHubOrders> store_event_at_hub(pos::Connection& db, const pos::Registry& registry,
                                              const pos::OutboxEventRecord& event, pos::Instant now,
                                              std::span<const OrderRecord> orders) {
  std::optional<pos::Transaction> transaction;
  TRY(pos::sqlite_guarded([&] { transaction.emplace(db, pos::TransactionKind::immediate); }));
  TRY_ASSIGN(const bool added, pos::insert_outbox_event_with_id(db, event, true, now));
  // When the insert adds nothing, the document's sync state is left alone, but the orders below
  // are still kept.
  if (added) {
    const auto kind = std::ranges::find_if(
        registry.document_kinds, [&](const auto& handler) { return handler->document_type() == event.aggregate_type; });
    if (kind != registry.document_kinds.end()) {
      TRY((*kind)->set_sync_state(db, event.aggregate_local_id, pos::SyncState::at_hub, std::nullopt, now));
    }
  }
  // A failure here is carried in `kept` and does not stop the commit: the event and the orders
  // kept before the failure remain.
  KeptHubOrders kept = orders.empty() ? KeptHubOrders{} : keep_hub_orders_job(db, orders, now);
  TRY(pos::sqlite_guarded([&] { transaction->commit(); }));
  return kept;
}

// Collects the documents with waiting events for the given orders, each listed once. For keys A
// and B, A's come first in sequence order, then those of B not listed yet.
pos::Result<OrderChain> load_order_chain(pos::Connection& db, std::span<const std::string> order_keys) {
  using Row = std::tuple<std::string, std::string, std::int64_t>;
  const auto entry_of = [](const Row& row) {
    return ChainEntry{std::get<0>(row), std::get<1>(row), std::get<2>(row) == 1};
  };
  const auto listed = [](const std::vector<ChainEntry>& entries, const ChainEntry& entry) {
    return std::ranges::any_of(entries, [&](const ChainEntry& e) {
      return e.document_type == entry.document_type && e.local_id == entry.local_id;
    });
  };
  static const std::string of_order_sql = fmt::format(
      "SELECT o.aggregate_type, o.aggregate_local_id, c.is_change FROM rest_chain c "
      "JOIN sync_outbox o ON o.event_id = c.event_id WHERE {} ORDER BY c.sequence_no",
      outbox::chain_rows_of_order("c", "?1"));
  OrderChain chain;
  for (const std::string& key : order_keys) {
    TRY_ASSIGN(const auto rows, pos::sqlite_guarded([&] {
                 return db.query<std::string, std::string, std::int64_t>(of_order_sql, key);
               }));
    for (const Row& row : rows) {
      ChainEntry entry = entry_of(row);
      if (!listed(chain.entries, entry)) chain.entries.push_back(std::move(entry));
    }
  }
  // Leaves `next` unset as well, so a caller can take empty entries to mean there is nothing to
  // send.
  if (chain.entries.empty()) return chain;
  // Looks over the whole chain, not just these orders, for the lowest sequence number outside the
  // closure.
  static const std::string next_sql = fmt::format(
      "SELECT o.aggregate_type, o.aggregate_local_id, z.is_change FROM rest_chain z "
      "JOIN sync_outbox o ON o.event_id = z.event_id WHERE NOT (z.event_id IN {}) ORDER BY z.sequence_no LIMIT 1",
      outbox::stuck_closure("1"));
  TRY_ASSIGN(const auto next,
             pos::sqlite_guarded([&] { return db.query_row<std::string, std::string, std::int64_t>(next_sql); }));
  if (next) {
    ChainEntry entry = entry_of(*next);
    // If that document is already in the entries it will be pushed with them, and naming it again
    // would push it twice.
    const bool same_document = std::ranges::any_of(
        chain.entries, [&](const ChainEntry& listed_entry) { return listed_entry.local_id == entry.local_id; });
    if (!same_document) chain.next = std::move(entry);
  }
  return chain;
}

namespace {

// The outlet of the cached profile, read when a first order new to this till
// is kept: an order stored here keeps its own.
class ProfileOutlet {
 public:
  explicit ProfileOutlet(pos::Connection& db) : db_(db) {}

  Result<std::optional<std::string>> get() {
    // The outer optional says whether the profile was read, the inner one whether there was a
    // profile, so a missing profile is looked up once. A failed read sets nothing, and the next
    // call tries again.
    if (!outlet_) {
      TRY_ASSIGN(const auto profile, from_core(pos::Bootstrap::load_cached(db_)));
      outlet_.emplace(profile ? std::optional<std::string>(profile->profile.name) : std::nullopt);
    }
    return *outlet_;
  }

 private:
  pos::Connection& db_;
  std::optional<std::optional<std::string>> outlet_;
};

enum class KeptAs : std::uint8_t { written, unchanged, own_copy };

// One order of the hub's answer, its state and its mark as the hub's copy in
// one savepoint; whether it was written, held as at the hub already, or left
// as this till has it.
Result<KeptAs> keep_hub_order(pos::Connection& db, const OrderRecord& record, ProfileOutlet& profile_outlet,
                              pos::Instant now) {
  // Every return before the release drops the savepoint and rolls back to here, which keeps the
  // state and its hub mark together if the second write fails.
  std::optional<pos::Savepoint> savepoint;
  TRY(store_guarded([&] { savepoint.emplace(db); }));
  TRY_ASSIGN(const auto stored, load_order_row(db, record.local_id));
  // This till's work the hub has not got yet wins over its copy.
  TRY_ASSIGN(const bool own_wins, own_copy_wins(db, record, stored));
  if (own_wins) return KeptAs::own_copy;
  std::optional<std::string> outlet;
  if (stored) {
    outlet = stored->state.outlet;
  } else {
    TRY_ASSIGN(outlet, profile_outlet.get());
  }
  TRY_ASSIGN(OrderState state, OrderState::from_record(record, outlet));
  if (stored) {
    // Runs before the comparison, so a stored order whose charges fail the check ends with that
    // error and not as unchanged.
    TRY(check_order_charges(db, state, now));
    if (order_matches_hub_copy(state, stored->state, CancelledLines::compared)) return KeptAs::unchanged;
  }
  TRY(save_order_state(db, state, now));
  // A record whose name equals its local_id has no separate name to store: a1 named a1 gives none,
  // a1 named R-7 gives R-7.
  const std::optional<std::string> erp_name =
      record.name != record.local_id ? std::optional<std::string>(record.name) : std::nullopt;
  TRY(set_order_sync_state(db, record.local_id, "at_hub", std::nullopt, erp_name, now));
  TRY(store_guarded([&] { savepoint->release(); }));
  return KeptAs::written;
}

}  // namespace

// Stops at the first failure. With A, B and C where B fails, A stays written, the failure is B's
// and C is not tried. An order left as this till has it appears in neither list.
KeptHubOrders keep_hub_orders_job(pos::Connection& db, std::span<const OrderRecord> orders, pos::Instant now) {
  KeptHubOrders out;
  ProfileOutlet profile_outlet(db);
  for (const OrderRecord& record : orders) {
    const auto kept = keep_hub_order(db, record, profile_outlet, now);
    if (!kept) {
      out.failure = kept.error();
      return out;
    }
    if (*kept == KeptAs::written) out.written.push_back(record.local_id);
    if (*kept == KeptAs::unchanged) out.unchanged.push_back(record.local_id);
  }
  return out;
}

Result<std::uint32_t> outlet_precision(pos::Connection& db) {
  TRY_ASSIGN(const std::optional<std::uint32_t> precision, from_core(pos::cached_currency_precision(db)));
  if (!precision) return std::unexpected(RestaurantError(ErrorCode::not_configured, kNoOutletMessage));
  return *precision;
}

// The precision itself is not used; the call is there for its error, so an unconfigured till
// answers not_configured before the order is looked up.
Result<OrderState> load_order_state(pos::Connection& db, std::string_view local_id) {
  TRY(outlet_precision(db));
  TRY_ASSIGN(StoredOrder stored, load_order_or_not_found(db, local_id));
  return std::move(stored.state);
}

Result<OrderRecord> load_order_state_record(pos::Connection& db, std::string_view local_id) {
  TRY_ASSIGN(const std::uint32_t precision, outlet_precision(db));
  return load_order_record(db, precision, local_id);
}

// Reports no errors: without a precision the list is empty, and an order that cannot be loaded is
// left out. The result can be shorter than local_ids, so match by id and not by position.
std::vector<OrderState> load_order_states(pos::Connection& db, std::span<const std::string> local_ids) {
  std::vector<OrderState> orders;
  if (!outlet_precision(db)) return orders;
  for (const std::string& local_id : local_ids) {
    if (auto stored = load_order_or_not_found(db, local_id)) orders.push_back(std::move(stored->state));
  }
  return orders;
}

}  // namespace restaurant
