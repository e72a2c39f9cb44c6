#pragma once

// The order as a whole: its status machine, the header, confirm, bill and
// reopen ops of an update, and the small order-level rules other rules reuse.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/engine/rules/op_validation.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/engine/state/rule_context.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Nothing while the order is draft, open or billed; else a conflict naming
// `action` ("add items", "change the details", "move it", ...).
EngineResult<void> check_order_changeable(const OrderState& state, std::string_view action);

// A billed order whose charges changed goes back to open, with a notice.
void reopen_billed_order(OrderState& state, Notices& notices);

// Whether `user` may be named as waiter or voider: an unknown user, or a failed
// lookup, counts as enabled.
bool is_enabled_user(pos::Connection& db, std::string_view user);
// The same within a rule: an enabled cashier of the outlet, as the rule's
// environment read them in this job, needs no read of its own.
bool is_enabled_user(const RuleContext& ctx, std::string_view user);

// "a delivery order needs the customer's name and phone" when a delivery
// order lacks its contact; none otherwise.
std::optional<std::string> delivery_contact_missing(std::string_view order_type,
                                                    const std::optional<std::string>& customer,
                                                    const std::optional<std::string>& customer_name,
                                                    const std::optional<std::string>& customer_phone,
                                                    const std::optional<std::string>& source_platform);

// Whether `provider` is accepted as an order's source platform.
bool service_provider_state(const OutletEnv& env, std::string_view provider);

// The update ops on the order as a whole.
EngineResult<void> apply_header_op(OrderState& state, const HeaderOp& op, const RuleContext& ctx, Notices& notices);
EngineResult<void> apply_confirm_op(OrderState& state, const RuleContext& ctx, Notices& notices);
EngineResult<void> apply_bill_op(OrderState& state, const BillOp& op, const RuleContext& ctx, Notices& notices);
EngineResult<void> apply_reopen_op(OrderState& state, const RuleContext& ctx, Notices& notices);

}  // namespace restaurant
