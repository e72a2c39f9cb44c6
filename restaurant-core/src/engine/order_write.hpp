#pragma once

// Saving an order change together with its outbox event, and the table
// sequence numbers of several orders at one table. Everything runs inside the
// caller's transaction and commits nothing: order row, outbox event and sync
// state stay or go together.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "restaurant-core/src/engine/apply_event.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/engine/state/rule_context.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

inline constexpr std::string_view kOrderDocType = "Tovira Order";

// Validation "Restaurant mode is off for POS Profile {}" unless the settings'
// "enabled" is on.
Result<void> ensure_restaurant_mode(const pos::JsonValue& settings, const pos::Bootstrap& profile);

// Stamps the actor, numbers the table, applies the event made on this till and
// queues its outbox event after the order's newest pending one (with the chain
// rules in force, after the chain's newest event). `loaded` is
// the order as the caller's transaction has just read it, when it has.
Result<OrderEventResult> save_order_and_queue(pos::EventQueue& queue, const OutletEnv& env, std::string_view operation,
                                              pos::JsonValue payload, std::optional<StoredOrder> loaded = std::nullopt);

// Applies an event that came with its outbox event already made (by `origin`)
// and stores that event under its own id; the same event again is accepted.
Result<OrderEventResult> save_order_with_event(pos::EventQueue& queue, const OutletEnv& env, const EventOrigin& origin,
                                               const pos::JsonValue& payload, const pos::OutboxEventRecord& event);

// The block of table numbers a till that is not a terminal hands out.
inline constexpr std::int64_t kOwnTableBlock = 0;

// Gives a create or transfer to a table its "table_seq" when several orders
// per table are allowed and the payload brings no positive one. A transfer's
// order is read into `stored` unless it holds it already. The number comes
// from `block`, by default this device's (its own on a terminal, else 0).
Result<void> assign_table_seq(pos::Connection& db, const OutletEnv& env, std::string_view operation,
                              pos::JsonValue& payload, std::optional<StoredOrder>& stored,
                              std::optional<std::int64_t> block = std::nullopt);

// The block 1..26 of table numbers a terminal hands out, from its short code.
std::int64_t device_table_block(std::string_view code);

// The number for a new order at `table` from block 0..26, beside the live
// orders other than `local_id`.
Result<std::int64_t> next_table_seq(pos::Connection& db, std::string_view table, std::string_view local_id,
                                    std::int64_t block);

// The order's newest outbox event, none when there is none or it is done.
Result<std::optional<std::string>> latest_pending_order_event(pos::Connection& db, std::string_view local_id);

}  // namespace restaurant
