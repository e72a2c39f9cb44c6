#pragma once

// The outlet hub's decisions on bill-part reservations: who may bill an
// order, reserving a part against the holds of every till, releasing one, and
// the audit rows of managers' overrides. Each step runs in the caller's
// database job, so a read, its decision and its write are one unit.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/holds.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// A reservation as a till asks the hub for it ("bill_reserve").
struct HoldRequest {
  std::string order_local_id;
  std::string part_id;  // the reserved part id
  std::string device_id;
  std::string device_name;
  std::optional<std::string> cashier;
  std::optional<std::string> cashier_name;
  bool started = false;  // the bill is partly paid: held without expiry

  bool operator==(const HoldRequest&) const = default;
};

// The snake_case object; a missing "cashier" or "cashier_name" is null.
pos::JsonResult<HoldRequest> read_hold_request(const pos::JsonValue& value);
// All seven snake_case keys.
pos::JsonValue hold_request_to_value(const HoldRequest& request);

// What a reservation gave the till.
struct BillPartReservation {
  std::string order_local_id;
  std::string part_id;
  std::optional<std::string> until;  // the hold's expiry
  bool hub_unreachable = false;      // a terminal reserved on its own

  // {"orderLocalId", "partId", "until", "hubUnreachable"}.
  pos::JsonValue to_value() const;

  bool operator==(const BillPartReservation&) const = default;
};

// now + 300 s as UTC text with milliseconds when expiring, else none.
std::optional<std::string> reservation_expiry(bool expires, pos::Instant now);

// The refusal of a change to an order whose opening till is not connected
// to the hub and may be billing it on its own.
std::string opened_elsewhere_refusal(std::string_view opener);

// On the hub: the refusal text when another till may be billing the order on
// its own (opened it and is not connected) or holds changes to it the hub
// lacks; none when the asking device may bill it.
Result<std::optional<std::string>> check_order_billing_owner(pos::Connection& db, std::string_view order_local_id,
                                                             std::string_view device_id, pos::Instant now,
                                                             RestaurantSharedState& shared);

// On the hub: checks the order and its paid parts and the holds of every
// device, then saves the asking device's hold (renewing its 300 seconds).
Result<Hold> reserve_bill_hold(pos::Connection& db, const HoldRequest& request, pos::Instant now);

struct BillHoldRelease {
  std::string order_local_id;
  std::string part_id;
  std::optional<std::string> device_id;  // only this device's hold
  std::optional<std::string> approver;   // the manager who frees it
  pos::Instant now;
};

// On the hub: removes the hold of the part (a manager's release audited as
// "bill_hold_released" in the same job); the removed hold, or none.
Result<std::optional<Hold>> release_bill_hold(pos::Connection& db, const BillHoldRelease& release);

// On a terminal: removes its own copy of a hold that has an expiry.
Result<void> release_own_bill_hold(pos::Connection& db, std::string_view order_local_id, std::string_view part_id,
                                   std::string_view device_id, pos::Instant now);

// What a manager's override of an order hold records.
struct OrderHoldOverrideAudit {
  std::string order_local_id;
  std::string device;  // the device that bills
  std::string held_by;
  std::string approved_by;
  std::string reason;
  pos::Instant at;
};

// The audit row "bill_hold_overridden".
Result<void> record_order_hold_override(pos::Connection& db, const OrderHoldOverrideAudit& audit);

}  // namespace restaurant
