// A manager lets a held order be billed on this device, by device role: a
// till on its own holds nothing; the hub checks the hold and grants the
// override itself; a terminal has the hub check the manager's PIN and grant
// it, then remembers what the hub granted.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "restaurant-core/src/bills/bill_hold_steps.hpp"
#include "restaurant-core/src/bills/bill_now_reason.hpp"
#include "restaurant-core/src/engine/hold_override.hpp"
#include "restaurant-core/src/engine/order_hold.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kHoldOverrideRequest = "hold_override";

// The manager's approval is obtained before the hold is looked up, so a failed approval is an
// error even for an order nobody holds. An empty result means approval succeeded but there was no
// hold to override, and then nothing is audited or remembered.
Result<std::optional<HoldOverride>> override_on_hub(const RestaurantService& service, std::string_view order_local_id,
                                                    std::string_view approver, std::string_view pin,
                                                    std::string reason) {
  TRY_ASSIGN(const ManagerEntry manager, service.manager_approval(approver, pin, kApproveVoids));
  TRY_ASSIGN(const TillIdentity till, service.require_outlet_profile());
  // One instant serves the hold lookup, the audit row and the remembered override, so the three
  // agree on the time.
  const pos::Instant now = service.clock().now();
  TRY_ASSIGN(const std::optional<OwnerConflict> hold, job_result(service.app().db_task([&](pos::Connection& db) {
               return find_order_hold(db, order_local_id, till.device_id, now, service.shared().device_reports);
             })));
  if (!hold) return std::nullopt;

  // Names only the device found holding the order. The reason is moved in here, which is why the
  // audit row below copies it from this value.
  HoldOverride granted{.devices = {hold->device_id}, .approved_by = manager.user, .reason = std::move(reason)};
  // The audit row comes first: an override the audit log does not hold is
  // never remembered.
  const OrderHoldOverrideAudit audit{.order_local_id = std::string(order_local_id),
                                     .device = till.device_id,
                                     .held_by = hold->name,
                                     .approved_by = manager.user,
                                     .reason = granted.reason,
                                     .at = now};
  TRY(job_result(service.app().db_task([&](pos::Connection& db) { return record_order_hold_override(db, audit); })));
  remember_hold_override(service.shared().hold_overrides, order_local_id, till.device_id, granted, now);
  pos::log_warn(
      "manager overrode a held bill",
      {{"order", order_local_id}, {"device", till.device_id}, {"held_by", hold->name}, {"approver", manager.user}});
  return granted;
}

// The PIN passes a check on this till first, then serves to obtain a hub approval, whose token
// rather than the PIN goes into the override request. An empty result means the hub answered
// without granting an override, and nothing is remembered here.
Result<std::optional<HoldOverride>> override_via_hub(const RestaurantService& service, std::string_view order_local_id,
                                                     std::string_view approver, std::string_view pin,
                                                     std::string reason) {
  // The user is not used; the call only has to succeed before any PIN is checked.
  TRY(service.acting_user());
  TRY_ASSIGN(const CheckedManager manager, service.check_manager_pin(approver, pin, kApproveVoids));
  TRY_ASSIGN(const HubApproval approval, service.manager_approval_via_hub(manager.user, pin));
  // The hub spends the token on this override; it is not offered again.
  service.hub_approvals().take(approval.user, approval.token);

  pos::JsonValue arguments = pos::JsonValue::object();
  arguments.set("local_id", order_local_id);
  arguments.set("approver", approval.user);
  arguments.set("approval", approval.token);
  arguments.set("reason", std::move(reason));
  TRY_ASSIGN(const HubReply reply, service.outlet_hub().call_outlet_hub(kHoldOverrideRequest, arguments));
  // An absent hub arrives as a successful reply with this flag set, not as a failed call, so it
  // has to be ruled out before the answer is read.
  if (reply.hub_away) return std::unexpected(RestaurantError(ErrorCode::offline, kHubChecksPinAway));
  // Two layers: the outer one fails when the answer cannot be read, the inner one is empty when
  // the hub granted nothing. Only past both checks is the double dereference below valid.
  auto granted = pos::read_optional(reply.answer, read_hold_override);
  if (!granted) return std::unexpected(serialization_error(granted.error().text()));
  if (!*granted) return std::nullopt;

  TRY_ASSIGN(const TillIdentity till, service.require_outlet_profile());
  // Stored under this till's device id with this till's own clock, read after the hub's reply.
  remember_hold_override(service.shared().hold_overrides, order_local_id, till.device_id, **granted,
                         service.clock().now());
  const std::vector<std::string> changed{std::string(order_local_id)};
  // Raised after the override is remembered, so a listener that looks at the order again can
  // already find it.
  service.events().orders_changed(changed);
  return std::move(*granted);
}

}  // namespace

// Success with an empty value covers both a standalone till, where neither approver nor PIN is
// looked at, and an order without a hold. Callers must therefore tell an error, an empty value and
// a granted override apart.
Result<std::optional<HoldOverride>> RestaurantService::override_order_hold(std::string_view order_local_id,
                                                                           std::string_view approver,
                                                                           std::string_view pin,
                                                                           std::string_view reason) const {
  // A missing reason is refused before any PIN is asked for.
  TRY_ASSIGN(std::string cleaned, require_bill_now_reason(reason));
  switch (device_role()) {
    case pos::DeviceRole::standalone: return std::nullopt;
    case pos::DeviceRole::hub: return override_on_hub(*this, order_local_id, approver, pin, std::move(cleaned));
    case pos::DeviceRole::terminal: break;
  }
  return override_via_hub(*this, order_local_id, approver, pin, std::move(cleaned));
}

}  // namespace restaurant
