/*
 * Rules for the delivery side of an order: its address, its driver and its dispatch status. Each
 * operation first passes check_delivery_order, then changes the state in place or answers with an
 * error. Driver and status are tied together: naming a driver can start the dispatch, and a status
 * change may bring its driver along. The allowed status moves stand in one table.
 */
#include "restaurant-core/src/engine/rules/delivery.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"

namespace restaurant {
namespace {

struct DeliveryStep {
  std::string_view from;  // empty: not dispatched
  std::array<std::string_view, 2> next;
};

// "delivered" has no row of its own, so nothing can follow it. A returned order can be assigned or
// sent out again.
constexpr std::array<DeliveryStep, 4> kDeliverySteps = {{
    {"", {"assigned", "out_for_delivery"}},
    {"assigned", {"out_for_delivery", "delivered"}},
    {"out_for_delivery", {"delivered", "returned"}},
    {"returned", {"assigned", "out_for_delivery"}},
}};

bool delivery_step_allowed(const std::optional<std::string>& from, std::string_view to) {
  // No status becomes the empty text, which matches the first row of the table.
  const std::string_view present = from ? std::string_view(*from) : std::string_view();
  for (const DeliveryStep& step : kDeliverySteps) {
    if (step.from == present) return step.next[0] == to || step.next[1] == to;
  }
  return false;
}

// Gives a reference for the caller to write to. Any status not named here lands on the returned
// time, so call it only with a status the step table has accepted.
std::optional<std::string>& delivery_time_key(OrderState& state, std::string_view status) {
  if (status == "assigned") return state.delivery_assigned_at;
  if (status == "out_for_delivery") return state.out_for_delivery_at;
  if (status == "delivered") return state.delivered_at;
  return state.returned_at;
}

}  // namespace

EngineResult<void> check_delivery_order(const OrderState& state, std::string_view label) {
  if (state.order_type != "delivery") {
    return std::unexpected(
        EngineError::validation(fmt::format("order {} is not a delivery order; it has no {}", state.local_id, label)));
  }
  if (state.status == "void") {
    return std::unexpected(EngineError::conflict(fmt::format("order {} is void", state.local_id)));
  }
  return {};
}

EngineResult<void> set_delivery_driver(OrderState& state, const std::optional<std::string>& driver,
                                       const RuleContext& ctx, const std::string& at) {
  // Comes before the status check, so naming the same driver again is accepted even while the
  // order is out.
  if (driver == state.delivery_driver) return {};
  if (state.delivery_status == "out_for_delivery" || state.delivery_status == "delivered") {
    return std::unexpected(EngineError::conflict(
        fmt::format("order {} is {} with driver {}; mark it returned before changing the driver", state.local_id,
                    *state.delivery_status, state.delivery_driver.value_or("None"))));
  }
  if (driver) {
    // Only a new driver is checked; taking the driver off needs no lookup.
    if (auto reason = check_delivery_driver(ctx.env, *driver)) {
      return std::unexpected(EngineError::validation(fmt::format("driver {}: {}", *driver, *reason)));
    }
  }
  state.delivery_driver = driver;
  if (driver) {
    // A first driver moves an undispatched order to "assigned", and a swap while assigned renews
    // the time. A returned order keeps its status and times and only gets the new driver.
    if (!state.delivery_status) state.delivery_status = "assigned";
    if (state.delivery_status == "assigned") state.delivery_assigned_at = at;
  } else if (state.delivery_status == "assigned") {
    // Without a driver "assigned" no longer holds, so the order goes back to not dispatched. A
    // returned order stays returned.
    state.delivery_status.reset();
    state.delivery_assigned_at.reset();
  }
  return {};
}

std::optional<std::string> check_delivery_driver(const OutletEnv& env, std::string_view driver) {
  const auto found = env.drivers.find(std::string(driver));
  if (found == env.drivers.end()) return "is not a delivery driver of this outlet";
  // A driver record without an "active" flag counts as inactive.
  if (!json_flag(found->second, "active", false)) return "is no longer an active delivery driver";
  return std::nullopt;
}

EngineResult<void> apply_delivery_address_op(OrderState& state, const DeliveryAddressOp& op, const RuleContext&) {
  TRY(check_delivery_order(state, "delivery address"));
  // Each part is written only when the operation carries it, so one can change without the other.
  if (op.address) state.delivery_address = *op.address;
  if (op.address_text) state.delivery_address_text = *op.address_text;
  return {};
}

EngineResult<void> apply_delivery_driver_op(OrderState& state, const DeliveryDriverOp& op, const RuleContext& ctx) {
  TRY(check_delivery_order(state, "driver"));
  return set_delivery_driver(state, op.driver, ctx, event_time_text(ctx, op.at));
}

EngineResult<void> apply_delivery_status_op(OrderState& state, const DeliveryStatusOp& op, const RuleContext& ctx) {
  TRY(check_delivery_order(state, "delivery status"));
  if (state.status == "draft") {
    return std::unexpected(EngineError::conflict(
        fmt::format("order {} waits for confirmation; confirm it before dispatch", state.local_id)));
  }
  const std::string at = event_time_text(ctx, op.at);
  // The driver goes first so that one operation can bring both. An undispatched order given a
  // driver and "out_for_delivery" becomes "assigned" here and then moves on from there. With
  // "assigned" as the target, the next line finds it already done.
  if (op.driver) TRY(set_delivery_driver(state, op.driver, ctx, at));
  // Repeating the present status succeeds and keeps the time first recorded.
  if (state.delivery_status == op.status) return {};
  if (!delivery_step_allowed(state.delivery_status, op.status)) {
    return std::unexpected(
        EngineError::conflict(fmt::format("order {} is {}; it cannot become {}", state.local_id,
                                          state.delivery_status.value_or("not dispatched"), op.status)));
  }
  // Only a return may be recorded without a driver.
  if (op.status != "returned" && !state.delivery_driver) {
    return std::unexpected(
        EngineError::conflict(fmt::format("order {} has no driver; assign one first", state.local_id)));
  }
  state.delivery_status = op.status;
  // Each status has its own time, so earlier ones remain. A second trip after a return overwrites
  // the time of the first.
  delivery_time_key(state, op.status) = at;
  return {};
}

}  // namespace restaurant
