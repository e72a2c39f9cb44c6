#pragma once

// The ops of an order update applied to the loaded state in place, the rules
// of the ops that change lines, and the small line rules other rules share.
// Nothing here writes storage; the caller keeps the state only on success.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/engine/rules/op_validation.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/engine/state/rule_context.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Every live line's amount, and the order's sum of them, is one a bill can
// carry at `places`; otherwise validation "The amount of line {} ({}) is too
// large to bill" naming the first line past it.
EngineResult<void> check_line_amounts(const OrderState& state, std::uint32_t places);

// Every op in order; the first failure ends the batch (earlier changes stay in
// `state`).
EngineResult<void> apply_order_ops(OrderState& state, std::span<const OrderOp> ops, const RuleContext& ctx,
                                   Notices& notices);

// The add op; also every item of a create.
EngineResult<void> add_line(OrderState& state, const ItemLineInput& input, const RuleContext& ctx, Notices& notices);

// The live line of that id; conflict when it was taken off, not_found when the
// order never had it.
EngineResult<Line*> find_live_line(OrderState& state, std::string_view line_id);

// Only a new line may be taken off or changed; `action` ends the message.
EngineResult<void> check_line_removable(const Line& line, std::string_view action);

// Whether a line of this status is with the kitchen: sent and not void.
bool is_kitchen_status(std::string_view status);

// The status with the ready and served times it implies.
void set_line_status(Line& line, std::string_view status, const std::string& at);

// The kitchen station of an item whose line names none.
std::optional<std::string> station_for_item(const RuleContext& ctx, std::string_view item_code);

// Whether the user may approve price changes and voids of sent items here.
bool is_outlet_approver(const OutletEnv& env, std::string_view user);

// The ids of these lines, in order.
std::vector<std::string> line_ids_of(std::span<const Line> lines);

// Each id with its sales invoice's back-office name; none when the invoice is
// missing, unnamed or unreadable.
std::vector<std::pair<std::string, std::optional<std::string>>> invoice_erp_names(
    pos::Connection& db, std::span<const std::string> invoice_ids);

// The share quantities of `qty` over `shares` bills in the line's unit;
// validation "item {line}: {why}" when it cannot be shared.
EngineResult<std::vector<pos::Decimal>> split_line_shares(const Line& line, std::uint32_t shares,
                                                          const RuleContext& ctx, const pos::Decimal& qty);

}  // namespace restaurant
