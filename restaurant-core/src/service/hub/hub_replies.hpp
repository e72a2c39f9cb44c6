#pragma once

// The outlet hub's replies to its restaurant commands as JSON values: one
// writer per record, the record consumed; a record that does not turn into
// JSON gives the hub's internal error with the writer's text. The channel
// writes every object with its keys in byte order.

#include <vector>

#include "pos-core/src/hub/server/error.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/holds.hpp"
#include "restaurant-core/src/engine/state/fire_result.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/records/printing/print_outcome.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"
#include "restaurant-core/src/service/orders/order_road.hpp"
#include "restaurant-core/src/service/outlet_snapshot.hpp"
#include "restaurant-core/src/service/service_seams.hpp"

namespace restaurant {

// Each order in its order form, stopping at the first that fails.
pos::HubResult<pos::JsonValue> write_orders_json(std::vector<OrderRecord> orders);
// Each ticket's print result: "problem" only when there is one, "unconfirmed"
// only when true, "slips" only when there are any.
pos::JsonValue write_printed_kots_json(std::vector<PrintedKot> printed);

// {"orders", "newKots"}.
pos::HubResult<pos::JsonValue> reply_value(HubApplied applied);
// {"order", "kots", "printed", "alreadyPrinted"}.
pos::HubResult<pos::JsonValue> reply_value(FireResult fired);
// {"ok", "printer", "problem"} with null for an absent text, "unconfirmed"
// only when true.
pos::HubResult<pos::JsonValue> reply_value(PrintOutcome outcome);
// {"token", "user", "fullName"}.
pos::HubResult<pos::JsonValue> reply_value(HubApproval approval);
pos::HubResult<pos::JsonValue> reply_value(HubStatusView status);
pos::HubResult<pos::JsonValue> reply_value(Hold hold);
// {"request", "paid", "paid_amount", "payments"}.
pos::HubResult<pos::JsonValue> reply_value(StoredBill progress);
// The snapshot in the form its own writer gives.
pos::HubResult<pos::JsonValue> reply_value(OutletSnapshot snapshot);

}  // namespace restaurant
