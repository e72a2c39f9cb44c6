#pragma once

// A delivery order's address, driver and progress: the three delivery ops of
// an update and the delivery status machine.

#include <optional>
#include <string>
#include <string_view>

#include "restaurant-core/src/engine/rules/op_validation.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/engine/state/rule_context.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Nothing for a delivery order that is not void; `label` ("delivery address",
// "driver", "delivery status") names what another order type lacks.
EngineResult<void> check_delivery_order(const OrderState& state, std::string_view label);

// Assigns `driver`, or takes the driver off when none, moving the delivery
// status between none and assigned; `at` is the time to record.
EngineResult<void> set_delivery_driver(OrderState& state, const std::optional<std::string>& driver,
                                       const RuleContext& ctx, const std::string& at);

// None when `driver` is an active driver of the outlet; else the reason.
std::optional<std::string> check_delivery_driver(const OutletEnv& env, std::string_view driver);

// The update ops on a delivery order.
EngineResult<void> apply_delivery_address_op(OrderState& state, const DeliveryAddressOp& op, const RuleContext& ctx);
EngineResult<void> apply_delivery_driver_op(OrderState& state, const DeliveryDriverOp& op, const RuleContext& ctx);
EngineResult<void> apply_delivery_status_op(OrderState& state, const DeliveryStatusOp& op, const RuleContext& ctx);

}  // namespace restaurant
