#pragma once

// The kitchen print queue as the kitchen screens see it: this till's waiting
// jobs and, on a terminal, the outlet hub's; the reprint of one job and of
// every waiting job on demand; and the JSON the screens receive.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// How the outlet hub's part of the queue was obtained.
enum class HubQueueState : std::uint8_t {
  none,         // not asked: this till is no terminal
  answered,     // its jobs follow this till's, marked onHub
  unreachable,  // it could not be reached, or refused
  older,        // it does not know the request, or its answer does not read
};

struct KitchenQueueView {
  std::vector<KotPrintJob> jobs;  // this till's, then the hub's
  HubQueueState hub = HubQueueState::none;

  bool operator==(const KitchenQueueView&) const = default;
};

// This till's waiting jobs in the store's order, each but a cancel slip with
// its order's current number, table and ticket number when the order loads,
// and a per-printer job with the seconds until the retry task takes it up.
Result<std::vector<KotPrintJob>> local_kitchen_queue(const RestaurantService& service);

// This till's jobs and, on a terminal, the hub's ("kot_queue"). Only the
// local queue's failure is an error.
Result<KitchenQueueView> kitchen_queue_view(const RestaurantService& service);
Result<std::vector<KotPrintJob>> kitchen_queue_jobs(const RestaurantService& service);

// Prints the job of that key again, on `target` (a printer name) instead of
// its own printer when given, unless another caller is printing it or it has
// left the queue; a job this till does not hold is, on a terminal, handed to
// the outlet hub ("reprint_slip"). Refuses a kind other than "ticket",
// "cancel" or "void", and a target for a whole ticket. The queue after.
Result<std::vector<KotPrintJob>> reprint_queued_job(const RestaurantService& service, std::string_view kot_local_id,
                                                    std::string_view kind, std::string_view printer_key,
                                                    const std::optional<std::string>& target);

// Retries every waiting job here and, on a terminal, has the outlet hub
// reprint each of its own; the queue view after.
Result<KitchenQueueView> reprint_all_kot_slips(const RestaurantService& service);

// {"jobs": [...], "hub": "none" | "answered" | "unreachable" | "older"}, in
// that order.
pos::JsonValue kitchen_queue_view_json(const KitchenQueueView& view);
// The jobs alone, as an array.
pos::JsonValue kot_jobs_json(std::span<const KotPrintJob> jobs);

}  // namespace restaurant
