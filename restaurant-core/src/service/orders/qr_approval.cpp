// A guest's QR order approved into a table order: on a terminal by the
// outlet hub, elsewhere here under the QR decision lock, in three writes that
// each stand alone (the order, the decision, the fire).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/qr/qr_decisions.hpp"
#include "restaurant-core/src/qr/qr_lines.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

// The statuses in which an order can still receive a guest's dishes; an approval aimed at an order
// in another status is refused.
bool takes_more_dishes(std::string_view status) { return status == "draft" || status == "open" || status == "billed"; }

// Builds the payload of the "create" event for a new table order. It carries the request's name in
// "qr_request", which ties the order back to the guest's request.
pos::JsonValue create_event(const QrRecord& request, const std::string& order_id, const std::string& table,
                            std::optional<std::int64_t> covers, std::span<const QrOrderLine> lines) {
  pos::JsonValue event = pos::JsonValue::object();
  event.set("local_id", order_id);
  event.set("source", "qr");
  event.set("order_type", "dine_in");
  event.set("table", table);
  // Covers is at least 1: a given 4 stays 4, while 0, a negative number or no number becomes 1.
  event.set("covers", covers && *covers >= 2 ? *covers : std::int64_t{1});
  event.set("qr_request", request.name);
  event.set("items", qr_line_items(lines));
  if (request.guest_name && !request.guest_name->empty()) event.set("customer_name", *request.guest_name);
  if (request.guest_phone && !request.guest_phone->empty()) event.set("customer_phone", *request.guest_phone);
  return event;
}

}  // namespace

// On a terminal the decision is made by the hub, and this till only passes on the input with the
// acting user and keeps a copy of the resulting order. On other devices approve_qr_request does
// the whole work here.
Result<QrApproveResult> RestaurantService::qr_approve(const QrApproveInput& input) const {
  TRY_ASSIGN(const std::optional<std::string> user, acting_user());
  if (device_role() != pos::DeviceRole::terminal) return approve_qr_request(input, user);
  // Refused here too, so a list past the bound never goes to the hub.
  TRY(check_qr_line_edit_count(input));

  pos::JsonValue arguments = pos::JsonValue::object();
  arguments.set("input", qr_approve_input_json(input));
  arguments.set("user", pos::json_or_null(user));
  TRY_ASSIGN(const pos::JsonValue answer, ask_hub_for_qr("qr_approve", arguments));
  auto result = read_qr_approve_result(answer);
  if (!result) return std::unexpected(RestaurantError(ErrorCode::validation, result.error().message));
  // The approval stands at the hub whatever this till keeps of it.
  if (auto kept = keep_hub_orders(std::span(&result->order, 1)); !kept) {
    pos::log_warn(fmt::format("approved order not kept: {}", kept.error().message));
  }
  return std::move(*result);
}

// Checks everything that can refuse the approval before the first write. The writes then run in a
// fixed order: dishes onto the order, decision, fire. If a later write fails, the earlier ones
// stay, so each step on the order is built to be run again without adding the dishes twice.
Result<QrApproveResult> RestaurantService::approve_qr_request(const QrApproveInput& input,
                                                              const std::optional<std::string>& user) const {
  TRY(check_qr_line_edit_count(input));
  // Held until the method returns, from loading the request to firing the order. Another decision
  // that takes this lock therefore waits, and then sees the request with this decision already on
  // it.
  const std::lock_guard decision_lock(qr_decision_lock_);
  TRY_ASSIGN(const QrSettings settings, require_qr_ordering());
  if (!settings.enabled) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "QR ordering is not available on this outlet"));
  }
  // One reading of the clock serves the expiry check, the decision time and the keeping of the
  // decision, so the request cannot count as open in one step and expired in the next.
  const pos::Instant now = clock_->now();
  TRY_ASSIGN(const QrStoredRequest stored, load_stored_qr_request(input.request));
  const QrRecord& request = stored.record;
  if (auto refusal = check_qr_decidable(stored, "approve", now, qr_expire_minutes(settings.expire_minutes))) {
    return std::unexpected(RestaurantError::conflict(*refusal));
  }
  TRY_ASSIGN(const std::vector<QrOrderLine> lines, qr_order_lines(stored, input.lines, settings.max_qty));
  // The table comes from the guest's request and not from the input, so staff cannot move the
  // dishes to another table by approving them.
  const std::optional<std::string> table = pos::trimmed_or_none(request.table);
  if (!table) return std::unexpected(RestaurantError(ErrorCode::validation, "This QR order has no table"));
  const std::vector<std::string> line_ids = qr_line_ids(lines);
  const std::optional<std::string> by = pos::trimmed_or_none(user);

  const auto load_row = [&](const std::string& local_id) {
    return job_result(app_->db_task([&](pos::Connection& db) { return load_order_row(db, local_id); }));
  };
  // Priced in the write's own job, as a till's order road prices: the rates
  // are those of the state the order is written in.
  const auto submit = [&](std::string_view operation, pos::JsonValue event) -> Result<void> {
    TRY(submit_order_event(OrderEventCall{std::string(operation), std::move(event), {}, true}, by));
    return {};
  };

  std::string order_id;
  // A blank target counts as none and leads to a new order.
  if (const std::optional<std::string> target = pos::trimmed_or_none(input.target_order)) {
    order_id = *target;
    TRY_ASSIGN(const std::optional<StoredOrder> row, load_row(order_id));
    if (!row)
      return std::unexpected(RestaurantError(ErrorCode::not_found, fmt::format("Order {} not found", order_id)));
    // The target must be at the table the guest ordered from and still take dishes. Without the
    // table check the dishes could end up on another party's bill.
    if (row->state.table != *table || !takes_more_dishes(row->state.status)) {
      const std::string label = pos::trimmed_or_none(request.table_label).value_or(*table);
      return std::unexpected(
          RestaurantError(ErrorCode::validation, fmt::format("Choose an open order of table {}", label)));
    }
    // An approval run again finds its dishes there already.
    pos::JsonValue ops = qr_add_line_ops(lines, row->state);
    // No operations are left when the order already holds every dish, as after a run that stopped
    // before the decision was kept. The update is then skipped and the approval goes on to the
    // decision.
    if (!ops.items().empty()) {
      pos::JsonValue event = pos::JsonValue::object();
      event.set("local_id", order_id);
      event.set("ops", std::move(ops));
      TRY(submit("update", std::move(event)));
    }
  } else {
    // The id is derived from the request, not generated: request "R7" always gives "qr-R7". That
    // is what lets a repeated approval find its own order instead of creating a second one.
    order_id = "qr-" + request.name;
    // An approval run again finds the order it made.
    TRY_ASSIGN(const std::optional<StoredOrder> row, load_row(order_id));
    if (!row) {
      TRY(submit("create", create_event(request, order_id, *table, input.covers, lines)));
    }
  }

  const std::string at = pos::format_utc_millis(now);
  pos::JsonValue payload = pos::JsonValue::object();
  payload.set("local_id", request.name);
  payload.set("order_local_id", order_id);
  payload.set("line_ids", pos::texts_json(line_ids));
  payload.set("lines", qr_decision_lines(lines));
  payload.set("decided_by", pos::json_or_null(user));
  payload.set("decided_at", at);
  // The payload and the decision describe the same approval in two forms. Order id, line ids and
  // time must agree in both, which is why they are taken from the same variables.
  const QrDecisionWrite write{
      .stored = stored,
      .action = "approve",
      .payload = std::move(payload),
      .decision = {.status = "approved",
                   .by = by,
                   .at = at,
                   .order_local_id = order_id,
                   .line_ids = line_ids,
                   .reason = std::nullopt},
  };
  QrApproveResult result;
  // Comes after the dishes are written, so a kept approval always points to an order that has
  // them. If this fails, the order stays and the request can be approved again.
  TRY_ASSIGN(result.request, keep_qr_decision(write, now, qr_expire_minutes(settings.expire_minutes)));

  pos::JsonValue fire = pos::JsonValue::object();
  fire.set("local_id", order_id);
  // Only the approved lines are named, so other unfired dishes on a shared table order are not
  // sent to the kitchen along with them.
  fire.set("line_ids", pos::texts_json(line_ids));
  if (auto fired = fire_order(by, fire)) {
    result.order = std::move(fired->order);
    result.printed = std::move(fired->printed);
  } else {
    // The approval stands: the dishes wait on the order for staff to fire.
    pos::log_warn(fmt::format("approved QR order not fired: {}", fired.error().message), {{"order", order_id}});
    // The failed fire gives no order back, so the order is read again for the answer. The caller
    // learns of the failure through fire_error, in a result that otherwise counts as a success.
    TRY_ASSIGN(result.order,
               job_result(app_->db_task([&](pos::Connection& db) { return load_order_state_record(db, order_id); })));
    result.fire_error = fired.error().message;
  }
  return result;
}

}  // namespace restaurant
