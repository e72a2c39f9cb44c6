#pragma once

// The branch hub's side of its terminals' held bills ("hub.held.hold",
// "hub.held.resume", "hub.held.delete") and the filter of "hub.list_invoices".
// Each step is a database job: it takes the connection and keeps its writes
// in one immediate transaction of its own. The caller's device is the one the
// hub authenticated; who holds a bill is never taken from the request.

#include <cstddef>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sales/held_bill.hpp"
#include "pos-core/src/records/sales/invoice_filter.hpp"

namespace pos {

inline constexpr std::int64_t kMaxHeldBills = 50;
inline constexpr std::size_t kMaxHeldCartBytes = 262144;

// Holds the request's `bill`, named "Hold {n}" when its label is blank or the
// request's `auto_label` is true. The stored bill counts its own lines, is
// stamped `now`, and is held by the calling device under the name the hub's
// terminal registry has for it; that bill is the answer.
Result<HeldBill> hold_branch_bill(Connection& connection, const JsonValue& params, std::string_view caller_device_id,
                                  Instant now);

// Takes the bill named by the request's `local_id` off the hub and answers
// with it: resuming to sell it on the calling device, or deleting it.
Result<HeldBill> resume_branch_bill(Connection& connection, const JsonValue& params, std::string_view caller_device_id,
                                    Instant now);
Result<HeldBill> delete_branch_bill(Connection& connection, const JsonValue& params, std::string_view caller_device_id,
                                    Instant now);

// The request's `filter`, or "Invalid invoice filter: {}" with the reader's
// message (a missing filter included).
Result<InvoiceFilter> invoice_filter_param(const JsonValue& params);

}  // namespace pos
