#pragma once

// The local audit log (`audit_event`). Its writer runs on the caller's
// connection and opens no transaction.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// Writes one row of the local audit log, inside the caller's job and
// transaction, so that an action and its audit row are kept or lost together.
Result<void> insert_audit_event(Connection& connection, std::string_view event_type, std::string_view entity_type,
                                std::string_view entity_id, const JsonValue& detail,
                                std::optional<std::string_view> actor, Instant at);

// A manager approval event ("approval_granted", "approval_refused",
// "approval_used"): entity "Store Control" named by the event, with the open
// shift's local id added to the detail as "shift" (null when none is open),
// so that a shift's report finds the approvals given during it.
Result<void> audit_store_control(Connection& connection, std::string_view event, JsonValue detail,
                                 std::string_view actor, Instant at);

// A store-control event of a shift (a line void, a bill clear, a no-sale or an
// approval used) with its detail's "amount", when that is a text.
struct StoreControlEvent {
  std::string event_type;
  std::optional<std::string> amount;
};

// The "line_voided", "bill_cleared", "no_sale" and "approval_used" events of
// entity "Store Control" whose detail names the shift as "shift", oldest
// first; a detail that is not JSON names no shift.
Result<std::vector<StoreControlEvent>> shift_store_control_events(Connection& connection,
                                                                  std::string_view shift_local_id);

}  // namespace pos
