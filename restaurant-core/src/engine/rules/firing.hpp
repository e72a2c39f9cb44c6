#pragma once

// Sending an order's items to the kitchen on tickets, one per station, and
// working those tickets afterwards (print, rush, bump, recall). Pure state
// rules: nothing here touches the database.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant-core/src/engine/rules/event_validation.hpp"
#include "restaurant-core/src/engine/rules/op_validation.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/engine/state/rule_context.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Puts the chosen lines on new tickets and marks them sent; gives the local
// ids of the tickets made, in the order made. A failure leaves `state` partly
// changed: the caller drops it.
EngineResult<std::vector<std::string>> fire_order(OrderState& state, const FireInput& input, const RuleContext& ctx,
                                                  Notices& notices);

// One of kot_printed, kot_bump, kot_recall, kot_rush; works on an order of any
// status.
EngineResult<void> apply_kot_op(OrderState& state, const KotOp& op, const RuleContext& ctx);

// A ticket as made by a fire, open; `local_id` none takes a new one. Rush,
// refire and the printed number come from `input` when there is one.
Kot new_kot(std::optional<std::string> local_id, std::optional<std::string> station, std::vector<std::string> line_ids,
            const KotInput* input, const std::string& fired_at);

// The line goes to sent on ticket `kot` (or none) at `at`; `refire` marks it
// refired for good.
void mark_line_sent(Line& line, const std::optional<std::string>& kot, const std::string& at, bool refire);

// validation "station {} is not an enabled kitchen station of this outlet"
// unless the outlet has an enabled station of exactly that name.
EngineResult<void> check_kitchen_station(const OutletEnv& env, std::string_view station);

// Brings a ticket's status in step with its live lines: bumped when all are
// ready or served, open again when one is not, cancelled when none is left.
void refresh_kot_status(OrderState& state, std::string_view kot_local_id, const std::string& at);

// The order's ticket with that local id, or null.
Kot* find_kot_by_id(OrderState& state, std::string_view kot_local_id);
const Kot* find_kot_by_id(const OrderState& state, std::string_view kot_local_id);

// The local ids of the tickets, in order.
std::vector<std::string> kot_ids_of(std::span<const Kot> kots);

}  // namespace restaurant
