/*
 * Guards the reservation of bill parts, so that two devices do not take payment for the same part
 * of an order. A request passes the order's status, then the stored bill's paid parts, then the
 * holds of other devices, and a row is written only once none of them refuses. Releases read the
 * hold first to see whether it may go, and the audited path removes it and records the approver as
 * one step. The functions keep nothing between calls: the database holds the state and the caller
 * passes the time.
 */
#include "restaurant-core/src/bills/bill_hold_steps.hpp"

#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "restaurant-core/src/engine/order_hold.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

constexpr std::string_view kOrderEntity = "Tovira Order";

// A list of what is allowed, so a status not named here is refused.
bool may_reserve(std::string_view status) { return status == "open" || status == "billed" || status == "draft"; }

// Refuses a part the stored bill shows paid; a request for the whole bill is
// not checked.
Result<void> check_not_paid(pos::Connection& db, std::string_view order_local_id, std::string_view part_id) {
  TRY_ASSIGN(const auto bill, load_order_bill(db, order_local_id));
  if (!bill) return {};
  // An entry counts as paid here even while its invoice id is still empty.
  if (!is_whole_bill_part(part_id) && bill->paid.contains(std::string(part_id))) {
    return std::unexpected(RestaurantError::conflict(fmt::format("{} is already paid", part_id)));
  }
  // Equal shares divide the whole bill, so one paid part with an invoice rules them out. Entries
  // with an empty invoice id are passed over: {A: ""} lets "equal" through, {A: "", B: "X1"}
  // refuses it.
  if (part_id == "equal") {
    for (const auto& [paid_part, invoice] : bill->paid) {
      if (!invoice.empty()) return std::unexpected(RestaurantError::conflict("part of this bill is already paid"));
    }
  }
  return {};
}

// Two different parts can be held side by side, while a hold on the whole bill collides with every
// part, in either direction.
bool overlaps(std::string_view held_part, std::string_view wanted_part) {
  return is_whole_bill_part(held_part) || is_whole_bill_part(wanted_part) || held_part == wanted_part;
}

// Takes the hold and writes its audit row; a failure leaves the hold in place.
Result<std::optional<Hold>> take_and_audit(pos::Connection& db, const BillHoldRelease& release) {
  // Optional because opening the savepoint can itself fail and has to happen inside the guard. A
  // later TRY that returns early leaves it unreleased, so the removal does not stand without its
  // audit row.
  std::optional<pos::Savepoint> savepoint;
  TRY(store_guarded([&] { savepoint.emplace(db); }));
  TRY_ASSIGN(auto taken, take_bill_hold(db, release.order_local_id, release.part_id, release.device_id));
  // Nothing is audited when no hold was removed or when a device gives up its hold without an
  // approver.
  if (taken && release.approver) {
    auto detail = pos::JsonValue::object();
    detail.set("approved_by", *release.approver);
    detail.set("cashier", pos::json_or_null(taken->cashier));
    detail.set("held_by", taken->device_name);
    detail.set("part_id", taken->part_id);
    TRY(from_core(pos::insert_audit_event(db, "bill_hold_released", kOrderEntity, release.order_local_id, detail,
                                          *release.approver, release.now)));
  }
  TRY(store_guarded([&] { savepoint->release(); }));
  return taken;
}

}  // namespace

pos::JsonResult<HoldRequest> read_hold_request(const pos::JsonValue& value) {
  using pos::field;
  constexpr std::string_view kExpecting = "struct HoldRequest";
  TRY(pos::require_object(value, kExpecting));
  HoldRequest out;
  TRY(pos::read_record(value, {.expecting = kExpecting}, field("order_local_id", out.order_local_id),
                       field("part_id", out.part_id), field("device_id", out.device_id),
                       field("device_name", out.device_name), field("cashier", out.cashier),
                       field("cashier_name", out.cashier_name), field("started", out.started)));
  return out;
}

pos::JsonValue hold_request_to_value(const HoldRequest& request) {
  auto out = pos::JsonValue::object();
  out.set("cashier", pos::json_or_null(request.cashier));
  out.set("cashier_name", pos::json_or_null(request.cashier_name));
  out.set("device_id", request.device_id);
  out.set("device_name", request.device_name);
  out.set("order_local_id", request.order_local_id);
  out.set("part_id", request.part_id);
  out.set("started", request.started);
  return out;
}

pos::JsonValue BillPartReservation::to_value() const {
  auto out = pos::JsonValue::object();
  out.set("orderLocalId", order_local_id);
  out.set("partId", part_id);
  out.set("until", pos::json_or_null(until));
  out.set("hubUnreachable", hub_unreachable);
  return out;
}

// Uses the same calculation as reserve_bill_hold, so both give the same expiry for the same time.
std::optional<std::string> reservation_expiry(bool expires, pos::Instant now) { return bill_hold_expiry(expires, now); }

std::string opened_elsewhere_refusal(std::string_view opener) {
  return fmt::format(
      "{0} opened this order and is not connected to the outlet hub: it may be billing the order on its own. Add, "
      "void, move or take payment for it on {0}, or open a new order here (a manager removes {0} under Settings > "
      "Outlet hub if it is gone)",
      opener);
}

Result<std::optional<std::string>> check_order_billing_owner(pos::Connection& db, std::string_view order_local_id,
                                                             std::string_view device_id, pos::Instant now,
                                                             RestaurantSharedState& shared) {
  TRY_ASSIGN(const auto opener, unconnected_order_opener(db, order_local_id, device_id, now));
  // The unconnected opener is checked first, and its refusal hides any that the order hold would
  // give.
  if (opener) return opened_elsewhere_refusal(*opener);
  return check_order_hold_for_billing(db, order_local_id, device_id, now, shared);
}

Result<Hold> reserve_bill_hold(pos::Connection& db, const HoldRequest& request, pos::Instant now) {
  TRY_ASSIGN(const auto order, load_order_row(db, request.order_local_id));
  if (!order) {
    return std::unexpected(
        RestaurantError(ErrorCode::not_found, fmt::format("Order {} not found", request.order_local_id)));
  }
  if (!may_reserve(order->state.status)) {
    return std::unexpected(
        RestaurantError::conflict(fmt::format("order {} is {}", request.order_local_id, order->state.status)));
  }
  TRY(check_not_paid(db, request.order_local_id, request.part_id));

  TRY_ASSIGN(const auto holds, list_bill_holds(db, request.order_local_id, now));
  const Hold* existing = nullptr;
  for (const Hold& held : holds) {
    // A device's own holds never refuse it: with the whole bill held by device A, B is refused
    // every part, while A may still reserve one.
    if (held.device_id != request.device_id) {
      if (overlaps(held.part_id, request.part_id)) {
        return std::unexpected(RestaurantError::conflict(bill_hold_message(held)));
      }
    } else if (held.part_id == request.part_id) {
      // Points into `holds`, which must outlive the building of the new hold below.
      existing = &held;
    }
  }

  // A hold without expiry belongs to a partly paid bill and keeps it.
  const bool expires = !request.started && (existing == nullptr || existing->expires_at.has_value());
  // A renewal moves the expiry but keeps the creation time: reserved at 12:00:00 and renewed at
  // 12:04:00, the hold still shows 12:00:00 as created and runs to 12:09:00.
  Hold hold{
      .order_local_id = request.order_local_id,
      .part_id = request.part_id,
      .device_id = request.device_id,
      .device_name = request.device_name,
      .cashier = request.cashier,
      .cashier_name = request.cashier_name,
      .created_at = existing != nullptr ? existing->created_at : pos::format_utc_millis(now),
      .expires_at = bill_hold_expiry(expires, now),
  };
  TRY(insert_bill_hold(db, hold));
  return hold;
}

Result<std::optional<Hold>> release_bill_hold(pos::Connection& db, const BillHoldRelease& release) {
  TRY_ASSIGN(const auto hold, get_bill_hold(db, release.order_local_id, release.part_id, release.now));
  // Only a release that names the holding device is stopped here. One without a device id can
  // still remove a hold that has no expiry.
  if (hold && release.device_id && !hold->expires_at && hold->device_id == *release.device_id) {
    return std::unexpected(
        RestaurantError::conflict("equal parts of this bill are paid on this till: finish the bill here"));
  }
  return take_and_audit(db, release);
}

Result<void> release_own_bill_hold(pos::Connection& db, std::string_view order_local_id, std::string_view part_id,
                                   std::string_view device_id, pos::Instant now) {
  TRY_ASSIGN(const auto hold, get_bill_hold(db, order_local_id, part_id, now));
  // A missing hold, another device's hold or one without expiry is left alone and reported as
  // success, so calling this twice does no harm.
  if (!hold || hold->device_id != device_id || !hold->expires_at) return {};
  TRY(take_bill_hold(db, order_local_id, part_id, device_id));
  return {};
}

// The approver goes into the detail and is also passed as the event's own user, as for a released
// hold.
Result<void> record_order_hold_override(pos::Connection& db, const OrderHoldOverrideAudit& audit) {
  auto detail = pos::JsonValue::object();
  detail.set("approved_by", audit.approved_by);
  detail.set("device", audit.device);
  detail.set("held_by", audit.held_by);
  detail.set("reason", audit.reason);
  return from_core(pos::insert_audit_event(db, "bill_hold_overridden", kOrderEntity, audit.order_local_id, detail,
                                           audit.approved_by, audit.at));
}

}  // namespace restaurant
