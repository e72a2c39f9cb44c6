#include "restaurant-core/src/service/order_jobs.hpp"

#include <optional>
#include <type_traits>
#include <utility>

#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/canonical.hpp"
#include "pos-core/src/db/guard.hpp"
#include "restaurant-core/src/engine/fire_prep.hpp"
#include "restaurant-core/src/engine/hub_approvals.hpp"
#include "restaurant-core/src/engine/order_write.hpp"
#include "restaurant-core/src/engine/orders.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"

namespace restaurant {

void ErrorSlot::put(const RestaurantError& error) {
  const std::lock_guard lock(mutex_);
  error_ = error;
}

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
  std::optional<pos::Transaction> transaction;
  TRY(pos::sqlite_guarded([&] { transaction.emplace(db, pos::TransactionKind::immediate); }));
  auto result = write();
  if (!result) {
    slot.put(result.error());
    transaction.reset();
    return std::unexpected(core_error_from_restaurant(result.error()));
  }
  TRY(pos::sqlite_guarded([&] { transaction->commit(); }));
  return std::move(*result);
}

// Keeps each `approved_by` of a void or a price change only when the proof
// names that manager: a PIN this till checked, or the sending device's hub
// approval, spent here once. True when a name was dropped.
Result<bool> prove_approvers(pos::Connection& db, std::string_view device_id, std::string_view operation,
                             pos::JsonValue& payload, const ApproverProof& proof, pos::Instant now) {
  if (!payload.is_object()) return false;
  std::vector<std::pair<pos::JsonValue*, std::string_view>> holders;
  if (operation == "void") holders.emplace_back(&payload, "void");
  if (operation == "update") {
    for (auto& [key, ops] : payload.members()) {
      if (key != "ops" || !ops.is_array()) continue;
      for (pos::JsonValue& op : ops.items()) {
        const pos::JsonValue* name = op.is_object() ? op.find("op") : nullptr;
        if (name != nullptr && name->is_string() && name->as_string() == "price") holders.emplace_back(&op, "price");
      }
    }
  }
  bool dropped = false;
  std::optional<std::string> token_spent_for;
  for (auto& [holder, used_for] : holders) {
    const pos::JsonValue* approver = holder->find("approved_by");
    if (approver == nullptr || !approver->is_string()) continue;
    const std::string& name = approver->as_string();
    bool proven = proof.pin_checked_for == name || token_spent_for == name;
    if (!proven && proof.hub_token && !token_spent_for) {
      TRY_ASSIGN(proven, consume_hub_approval(db, *proof.hub_token, device_id, name, used_for, now));
      if (proven) token_spent_for = name;
    }
    if (!proven) {
      holder->remove("approved_by");
      dropped = true;
    }
  }
  return dropped;
}

Result<OutletEnv> order_outlet(pos::Connection& db, const std::optional<std::string>& acting_user,
                               const pos::Clock& clock) {
  TRY_ASSIGN(OutletEnv env, load_outlet_env(db, acting_user, clock));
  TRY(ensure_restaurant_mode(env.settings, env.profile));
  return env;
}

// The events to apply, and the order read to make them, if it was.
struct EngineEvents {
  std::vector<pos::JsonValue> events;
  std::optional<OrderState> loaded;
};

// A fire the till leaves to choose becomes one event per kitchen station and
// one for the lines without; the first of them applies to the order read here.
Result<EngineEvents> engine_events(pos::Connection& db, const OutletEnv& env, std::string_view operation,
                                   pos::JsonValue payload) {
  const pos::JsonValue* local_id = payload.find("local_id");
  if (operation != "fire" || local_id == nullptr || !local_id->is_string()) {
    return EngineEvents{std::vector{std::move(payload)}, std::nullopt};
  }
  TRY_ASSIGN(StoredOrder stored, load_order_or_not_found(db, local_id->as_string()));
  TRY_ASSIGN(auto events, prepare_fire_event(db, env, stored.state, payload));
  return EngineEvents{std::move(events), std::move(stored.state)};
}

}  // namespace

pos::Result<std::vector<OrderEventResult>> apply_order_events_job(pos::Connection& db,
                                                                  const ApplyOrderEventsInput& input,
                                                                  const pos::Clock& clock,
                                                                  const pos::DocumentKindRegistry& registry,
                                                                  ErrorSlot& slot) {
  return in_transaction(db, slot, [&]() -> Result<std::vector<OrderEventResult>> {
    TRY_ASSIGN(const OutletEnv env, order_outlet(db, input.acting_user, clock));
    pos::EventQueue queue{.connection = db, .registry = registry, .queued = 0, .now = env.now};
    std::vector<OrderEventResult> results;
    for (const OrderEventCall& call : input.events) {
      pos::JsonValue payload = call.payload;
      TRY(prove_approvers(db, env.device_id, call.operation, payload, call.proof, env.now));
      TRY_ASSIGN(EngineEvents made, engine_events(db, env, call.operation, std::move(payload)));
      for (pos::JsonValue& event : made.events) {
        TRY_ASSIGN(OrderEventResult result, save_order_and_queue(queue, env, call.operation, std::move(event),
                                                                 std::exchange(made.loaded, std::nullopt)));
        results.push_back(std::move(result));
      }
    }
    return results;
  });
}

pos::Result<OrderEventResult> save_order_with_event_job(pos::Connection& db, const SaveOrderWithEventInput& input,
                                                        const pos::Clock& clock,
                                                        const pos::DocumentKindRegistry& registry, ErrorSlot& slot) {
  return in_transaction(db, slot, [&]() -> Result<OrderEventResult> {
    TRY_ASSIGN(const OutletEnv env, order_outlet(db, input.acting_user, clock));
    pos::JsonValue payload = input.payload;
    TRY_ASSIGN(const bool dropped,
               prove_approvers(db, input.origin.device, input.event.operation, payload, input.proof, env.now));
    pos::OutboxEventRecord event = input.event;
    if (dropped) {
      // The stored event carries what the order took, never the unproven name.
      event.payload_json = pos::canonical_json(payload);
      event.payload_hash = pos::sha256_hex(event.payload_json);
    }
    pos::EventQueue queue{.connection = db, .registry = registry, .queued = 0, .now = env.now};
    return save_order_with_event(queue, env, input.origin, payload, event);
  });
}

}  // namespace restaurant
