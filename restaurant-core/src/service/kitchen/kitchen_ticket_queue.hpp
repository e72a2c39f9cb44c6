#pragma once

// New kitchen tickets printed at once: what did not print kept in the kitchen
// print queue for the retry task, what printed marked on the order; and an
// order's unprinted tickets printed on demand, by the outlet hub for a
// terminal that reaches it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"
#include "restaurant-core/src/service/kitchen/order_kitchen_tickets.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The order as it stands after its tickets printed, and how each printed.
struct PrintedOrderKots {
  OrderRecord order;
  std::vector<PrintedKot> printed;

  bool operator==(const PrintedOrderKots&) const = default;
};

// What printing an order's kitchen tickets needs, read in one database job.
struct KitchenPrintRun {
  OrderState order;  // the order as given, as the ticket printer takes it
  OutletEnv env;
  KitchenPrintSetup plan;
};

// Whether the ticket never printed, here or elsewhere; its status is the
// caller's to check.
bool never_printed(const KotRecord& kot);

// Marks the tickets that printed (wholly or by one slip) on the order on
// behalf of `acting_user`: the order as it stands then, or as given when
// none printed.
Result<OrderRecord> mark_kots_printed(const RestaurantService& service, const OrderRecord& order,
                                      const std::optional<std::string>& acting_user,
                                      std::span<const PrintedKot> printed);

// Asks the outlet hub to print the order's tickets `kot_ids` ("print_kots").
Result<HubReply> ask_hub_to_print_kots(const RestaurantService& service, std::string_view local_id,
                                       std::span<const std::string> kot_ids);

// The outlet environment and the kitchen print plan for the order as given.
Result<KitchenPrintRun> plan_order_printing(const RestaurantService& service, const OrderRecord& order,
                                            const std::optional<std::string>& acting_user);

// The same, read on `db` by a job that holds it (after its own transaction):
// whatever goes wrong is this plan's failure alone, never the job's.
Result<KitchenPrintRun> plan_order_printing_on(pos::Connection& db, const RestaurantService& service,
                                               const OrderRecord& order, const std::optional<std::string>& acting_user);

// Prints the order's tickets `kots` with the plan built for it, keeps each
// slip and whole ticket that did not print (a ticket failed without a printer
// is only reported), and marks those that printed (wholly or by one slip) on
// the order on behalf of `acting_user`. Nothing printed leaves the order as
// given and records no change. A marking that fails is logged ("kitchen
// tickets not marked printed: {}") and what printed answered with the order
// as given: an error would have the kitchen get the tickets twice. Fails only
// when the order does not read as the engine's (nothing printed then).
Result<PrintedOrderKots> queue_kitchen_tickets(const RestaurantService& service, const OrderRecord& order,
                                               const std::optional<std::string>& acting_user,
                                               std::span<const KotRecord> kots, const OutletEnv& env,
                                               const KitchenPrintSetup& plan);

// The tickets `kots` of the order printed as queue_kitchen_tickets does, with
// a plan built for them; with `automatic_only`, only while this till prints
// kitchen tickets automatically (else the order as given, nothing printed).
Result<PrintedOrderKots> print_order_kitchen_tickets(const RestaurantService& service, const OrderRecord& order,
                                                     bool automatic_only, std::span<const KotRecord> kots,
                                                     const std::optional<std::string>& acting_user);

// The order's tickets never printed nor cancelled, without printer slips
// waiting for the retry task and not being printed by another caller right
// now, printed: on a terminal by its outlet hub ("print_kots"), here when the
// hub is away and the hub-down rules let this till bill the order. The
// acting user is required first (a locked till refuses).
Result<PrintedOrderKots> print_order_kots(const RestaurantService& service, std::string_view local_id);

// The outlet hub prints a paired device's tickets `kot_ids` of the order
// ("print_kots"): one result per ticket asked for, in the order's ticket
// order. A ticket that printed before, is cancelled, waits in the kitchen
// print queue or is being printed by another caller is answered from the
// order and the queue; the others print now, what fails kept in the queue.
Result<std::vector<PrintedKot>> print_kots_at_hub(const RestaurantService& service, std::string_view local_id,
                                                  std::span<const std::string> kot_ids);

}  // namespace restaurant
