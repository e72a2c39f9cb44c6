#pragma once

// Completing an order event with what its sender may leave out: the ticket
// ids and printed numbers of a fire, and who voided or opened an order.

#include <optional>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// The fire events to apply, in order. Tickets the fire names get a new id and
// a printed number where they lack one; a fire naming no tickets gets one per
// kitchen station from the order's new lines (those it names, when it names
// line ids), followed by a fire of the lines without station. Takes printed
// numbers from the day's counter on `db`.
Result<std::vector<pos::JsonValue>> prepare_fire_event(pos::Connection& db, const OutletEnv& env,
                                                       const OrderState& state, const pos::JsonValue& payload);

// A void without "voided_by" gets the actor; a create without "waiter" gets
// the actor and one without "opened_at" gets `now`. Other kinds stay as sent.
void stamp_op_actor(std::string_view kind, pos::JsonValue& payload, const std::optional<std::string>& actor,
                    std::string_view now);

}  // namespace restaurant
