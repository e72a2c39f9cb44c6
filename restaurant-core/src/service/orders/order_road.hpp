#pragma once

// The pieces of the order road that stand on their own: the outlet hub's
// answer to an order change, its refusal that asks for a table letter, the
// hold override a void carries, and the void tickets a void makes.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/apply_event.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/bills/hold_override.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"

namespace restaurant {

// Far beyond what one order change gives back.
inline constexpr std::size_t kMaxHubAppliedOrders = 100;
inline constexpr std::size_t kMaxHubAppliedKots = 1000;

// The hub's answer to "order_event": the changed orders as the hub holds them
// and the ids of the kitchen tickets the change made there.
struct HubApplied {
  std::vector<OrderRecord> orders;
  std::vector<std::string> new_kots;

  bool operator==(const HubApplied&) const = default;
};

// An object with "orders" and "newKots" (other keys skipped) or an array of
// the two in that order. A ticket is its id, or the whole ticket record a hub
// of the previous build sends.
pos::JsonResult<HubApplied> read_hub_applied(const pos::JsonValue& value);

// The order a submission changed first; internal "no order" when it changed none.
Result<OrderRecord> first_order_of_result(std::vector<OrderRecord> orders);

// The hub refused the order's table letter: only it hands out the next one.
bool is_hub_letter_conflict(const RestaurantError& error);

// {"devices", "approved_by", "reason"}, each only when given.
pos::JsonValue hold_override_detail(const HoldOverride& override);

// The text entries of a void's "line_ids"; none for a whole-order void.
std::vector<std::string> void_line_ids(const pos::JsonValue& payload);

// One printed kitchen ticket and its lines a void cancelled.
struct VoidTicket {
  KotRecord kot;
  std::vector<std::string> line_ids;

  bool operator==(const VoidTicket&) const = default;
};

// The lines the void cancelled (`named_lines`, or any line when it names
// none) that sit on a ticket the kitchen printed, one group per ticket in the
// order the lines come. `before` is the order as it was before the void.
std::vector<VoidTicket> void_tickets(const OrderRecord& before, const OrderRecord& after,
                                     std::span<const std::string> named_lines);

class RestaurantService;

// RestaurantService::apply_order_events's write within a database job the
// caller runs on `db`, the outbox counted there too; the caller announces the
// changed orders once its job is done.
Result<std::vector<OrderEventResult>> apply_order_events_on(pos::Connection& db, const RestaurantService& service,
                                                            const std::optional<std::string>& actor,
                                                            OrderEventCall call);

// The void slips of `lines` (none: the whole order) for what the kitchen had
// of them, on the printers that printed them. A slip that does not print is
// kept for the retry; failures are logged ("void slips not printed: {}",
// "void slip not kept: {}") and never passed on.
void print_void_slips(const RestaurantService& service, const OrderRecord& before, const OrderRecord& after,
                      std::span<const std::string> lines, const std::optional<std::string>& actor);

}  // namespace restaurant
