#pragma once

// The first state of a new order from its validated create input: status,
// header, table letter, items and, for a QR order that needs no
// confirmation, its first kitchen tickets.

#include <string_view>

#include "restaurant-core/src/engine/rules/event_validation.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/rule_context.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// `device` is recorded as the order's device; `outlet` stands in when the
// input names none. Fails, with nothing built, on the first failing rule.
Result<OrderState> create_order_state(const CreateInput& input, const RuleContext& ctx, std::string_view device,
                                      std::string_view outlet, Notices& notices);

}  // namespace restaurant
