#pragma once

// The order writes as database jobs: each is one IMMEDIATE transaction that
// commits all of its events or none. A failure leaves its RestaurantError in
// the caller's slot, since the job itself answers with the core's error.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/app/clock.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/document_kinds.hpp"
#include "pos-core/src/repo/outbox.hpp"
#include "restaurant-core/src/engine/apply_event.hpp"
#include "restaurant-core/src/engine/rule_context.hpp"
#include "restaurant-core/src/error.hpp"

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

// What proves the manager an event names as `approved_by` (a void's, a price
// change's). Without a matching proof the name is dropped before the engine.
struct ApproverProof {
  // The manager whose PIN this till checked for this event.
  std::optional<std::string> pin_checked_for;
  // A one-time hub approval issued to the sending device, spent by the write.
  std::optional<std::string> hub_token;
};

struct OrderEventCall {
  std::string operation;
  pos::JsonValue payload;
  ApproverProof proof;
};

struct ApplyOrderEventsInput {
  std::vector<OrderEventCall> events;
  std::optional<std::string> acting_user;
};

// Applies the events made on this till in order, with their outbox events: one
// result per event applied (a fire left to the till becomes one per station).
pos::Result<std::vector<OrderEventResult>> apply_order_events_job(pos::Connection& db,
                                                                  const ApplyOrderEventsInput& input,
                                                                  const pos::Clock& clock,
                                                                  const pos::DocumentKindRegistry& registry,
                                                                  ErrorSlot& slot);

struct SaveOrderWithEventInput {
  pos::JsonValue payload;
  pos::OutboxEventRecord event;
  EventOrigin origin;
  ApproverProof proof;
  std::optional<std::string> acting_user;
};

// Applies an event that arrived with its outbox event and stores both.
pos::Result<OrderEventResult> save_order_with_event_job(pos::Connection& db, const SaveOrderWithEventInput& input,
                                                        const pos::Clock& clock,
                                                        const pos::DocumentKindRegistry& registry, ErrorSlot& slot);

}  // namespace restaurant
