#pragma once

// The order writes as database jobs: each is one IMMEDIATE transaction that
// commits all of its events or none. A failure leaves its RestaurantError in
// the caller's slot, since the job itself answers with the core's error.
// Beside them, the reads and the hand-over record of a terminal's changes.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/repo/sync/document_kinds.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "restaurant-core/src/engine/apply_event.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/rule_context.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/qr/qr_decisions.hpp"
#include "restaurant-core/src/qr/qr_views.hpp"

namespace restaurant {

// Where a job leaves the restaurant error it failed with; a later failure
// replaces an earlier one.
class ErrorSlot {
 public:
  void put(const RestaurantError& error);
  // The error, leaving the slot empty.
  std::optional<RestaurantError> take();

 private:
  std::mutex mutex_;
  std::optional<RestaurantError> error_;
};

// Runs a write job that leaves its restaurant error in a slot: that error
// unchanged, else the job runner's in the restaurant's terms.
template <class T>
Result<T> slotted_result(pos::Result<T> done, ErrorSlot& slot) {
  if (!done) {
    if (auto slotted = slot.take()) return std::unexpected(std::move(*slotted));
    return std::unexpected(RestaurantError::from_core(done.error()));
  }
  return std::move(*done);
}

template <class Job>
auto run_slotted(pos::PosApp& app, Job&& job)
    -> Result<typename std::invoke_result_t<Job&, pos::Connection&, ErrorSlot&>::value_type> {
  ErrorSlot slot;
  return slotted_result(app.db_task([&](pos::Connection& db) { return job(db, slot); }), slot);
}

// What proves the manager an event names as `approved_by` (a void's, a price
// change's). A name no proof covers spends this device's own approval for
// that manager in the write, or refuses the event.
struct ApproverProof {
  // The manager whose PIN this till checked for this event.
  std::optional<std::string> pin_checked_for;
  // A one-time hub approval issued to the sending device, spent by the write.
  std::optional<std::string> hub_token;
  // On a terminal: the manager whose hub approval this till took for this
  // event; the hub spends its own copy when the event reaches it.
  std::optional<std::string> hub_granted_for;
};

// The refusal of an event naming a manager nothing proves.
inline constexpr std::string_view kNotApprovedHere = "{} was not approved on this till: the manager enters the PIN";

struct OrderEventCall {
  std::string operation;
  pos::JsonValue payload;
  ApproverProof proof;
  // The items a create or update adds take their rates from the outlet's
  // price lists first: in the write job on this till, before the event goes
  // out on a terminal's road to the hub.
  bool price_items = false;
};

struct ApplyOrderEventsInput {
  std::vector<OrderEventCall> events;
  std::optional<std::string> acting_user;
};

// Applies the events made on this till in order, with their outbox events: one
// result per event applied (a fire left to the till becomes one per station).
// Given `counted`, the outbox counts are read in the same transaction once it
// queued events (a failed count leaves it empty), for the caller to show
// after the commit without opening another read. The payloads are the job's
// own, handed on into the events rather than copied.
pos::Result<std::vector<OrderEventResult>> apply_order_events_job(pos::Connection& db, ApplyOrderEventsInput input,
                                                                  const pos::Clock& clock,
                                                                  const pos::DocumentKindRegistry& registry,
                                                                  ErrorSlot& slot,
                                                                  std::optional<pos::OutboxCounts>* counted = nullptr);

struct SaveOrderWithEventInput {
  pos::JsonValue payload;
  pos::OutboxEventRecord event;
  EventOrigin origin;
  ApproverProof proof;
  std::optional<std::string> acting_user;
};

// This till as the origin of a change made here; blank before the till has
// a device profile.
pos::Result<EventOrigin> this_till_origin(pos::Connection& db);

// Applies an event that arrived with its outbox event and stores both.
pos::Result<OrderEventResult> save_order_with_event_job(pos::Connection& db, const SaveOrderWithEventInput& input,
                                                        const pos::Clock& clock,
                                                        const pos::DocumentKindRegistry& registry, ErrorSlot& slot);

// A change a fire stores with its own outbox event, as it came: the event
// keeps its id and stays 'pending' for the outlet hub.
struct FiredChange {
  pos::JsonValue payload;
  pos::OutboxEventRecord event;
  EventOrigin origin;
};

struct FireOrderJobInput {
  // Given-events mode: the order's id, the fire the outlet hub did not take
  // (when the hub went away mid-fire) and the events to store after it, in
  // order. None: fire-request mode, firing what `request` names (a fire's
  // payload with its text "local_id").
  std::optional<std::string> local_id;
  // Under the id it was sent with, so that the hub, should it have taken it
  // after all, records it once when the queue delivers it; never marked
  // offline, which would change its payload under that id.
  std::optional<FiredChange> unsent;
  std::vector<pos::JsonValue> events;
  pos::JsonValue request;
  // A terminal cut off from its hub marks every stored event "offline".
  bool offline = false;
  std::optional<std::string> acting_user;
};

struct FireOrderJobOutput {
  std::vector<std::string> changed;  // the local ids of the changed orders, the fired one first
  OrderRecord order;                 // the fired order read back after the writes
  std::vector<std::string> tickets;  // the local ids of the kitchen tickets to print
  std::int64_t queued = 0;           // outbox events queued
};

// A fire in one transaction: every event stored with its outbox event as
// operation "fire", then the order read back; the first failure keeps
// nothing. Validation "local_id is required" for a request without a text
// "local_id", not_found "Order {} not found".
pos::Result<FireOrderJobOutput> fire_order_job(pos::Connection& db, const FireOrderJobInput& input,
                                               const pos::Clock& clock, const pos::DocumentKindRegistry& registry,
                                               ErrorSlot& slot);

struct QrDecisionCommit {
  std::int64_t queued = 0;  // outbox events queued
  QrRequestView view;       // the request as the decision left it
};

// A QR request's decision in one transaction, the request's view read back
// inside it, so a kept decision is never answered as a failure.
pos::Result<QrDecisionCommit> commit_qr_decision(pos::Connection& db, const pos::DocumentKindRegistry& registry,
                                                 const QrDecisionWrite& write, pos::Instant now,
                                                 std::int64_t expire_minutes, ErrorSlot& slot);

// ---- A terminal's changes on their way to the outlet hub ----

// A change made ready to send: who and when stamped, the table numbered.
struct PreparedChange {
  std::string local_id;
  std::string label;  // "Order {number} · {operation}"
  pos::JsonValue payload;
  std::string operation;
};

// Reads only. not_configured without an outlet, validation when restaurant
// mode is off or the payload names no "local_id". The table is numbered as on
// a till of its own (block 0): the hub may give another letter.
Result<PreparedChange> prepare_order_change(pos::Connection& db, const std::optional<std::string>& actor,
                                            std::string_view operation, pos::JsonValue payload,
                                            const pos::Clock& clock);

// The "Tovira Order" event of a prepared change: checked against the
// registered kinds, a new v7 id and the next outbox sequence number, after
// the order's newest pending event. Draws the number; stores nothing.
Result<pos::OutboxEventRecord> build_order_outbox_event(pos::Connection& db, const PreparedChange& change,
                                                        const pos::DocumentKindRegistry& registry, pos::Instant now);

// The event as the hub receives it under "event": the seven members of an
// event that travels to another device, the payload once.
pos::JsonValue outbox_event_json(const pos::OutboxEventRecord& event);

struct KeptHubOrders;

// Records an event the hub accepted as done here, and, when the row is new,
// the document's state at the hub through its kind's handler, then keeps
// `orders` of the hub's reply as `keep_hub_orders_job` does, all in one
// transaction: an order that is not kept leaves the event recorded. The same
// event again changes nothing; another payload under its id is refused.
pos::Result<KeptHubOrders> store_event_at_hub(pos::Connection& db, const pos::Registry& registry,
                                              const pos::OutboxEventRecord& event, pos::Instant now,
                                              std::span<const OrderRecord> orders = {});

// One document with events waiting in this till's restaurant chain.
struct ChainEntry {
  std::string document_type;
  std::string local_id;
  bool is_change = false;  // an order change, not a bill

  bool operator==(const ChainEntry&) const = default;
};

struct OrderChain {
  // The documents waiting for the orders, each once, in chain order.
  std::vector<ChainEntry> entries;
  // The oldest chain event not held behind a stuck one, unless its document
  // is listed already; none is looked for while nothing waits for the orders.
  std::optional<ChainEntry> next;

  bool operator==(const OrderChain&) const = default;
};

pos::Result<OrderChain> load_order_chain(pos::Connection& db, std::span<const std::string> order_keys);

// What keeping the hub's orders wrote, the orders held here as at the hub
// already, and the error that stopped it.
struct KeptHubOrders {
  std::vector<std::string> written;
  std::optional<RestaurantError> failure;
  std::vector<std::string> unchanged;
};

// The orders the hub answered with, kept here as at the hub, each in a
// savepoint of its own: the first failure stops the keeping, the orders
// written before it stay written. An order with changes not yet sent from
// here, or billed here beyond the hub's copy with the invoice still on its
// way, stays as stored; so does one the hub holds no differently.
KeptHubOrders keep_hub_orders_job(pos::Connection& db, std::span<const OrderRecord> orders, pos::Instant now);

// The cached outlet profile's currency places held to 0..6; not_configured
// "Set up this till with an outlet first" without one.
Result<std::uint32_t> outlet_precision(pos::Connection& db);

// The order as the service works with it: not_configured without an outlet
// profile, not_found "Order {} not found", amounts at the currency's places.
Result<OrderState> load_order_state(pos::Connection& db, std::string_view local_id);
Result<OrderRecord> load_order_state_record(pos::Connection& db, std::string_view local_id);
// The orders of these ids, in their order, each that does not load left out;
// none without an outlet profile.
std::vector<OrderState> load_order_states(pos::Connection& db, std::span<const std::string> local_ids);

}  // namespace restaurant
