#pragma once

// What the outlet hub reports of one kitchen ticket it fired for a paired
// till: the ticket's slips still waiting in the kitchen print queue. Pure.

#include <span>

#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"

namespace restaurant {

// One queued job as a slip: the job's printer name (empty without one), key,
// lines, last error as the problem and reason; not printed, not unconfirmed.
PrintedSlip printed_slip_for_job(const KotPrintJob& job);

// The ticket's "ticket" jobs with a printer key, in queue order, as its slips;
// printer and problem those of the first slip. `ok` exactly when no slip of
// the ticket still waits.
PrintedKot printed_kot_report(const KotRecord& ticket, std::span<const KotPrintJob> jobs);

}  // namespace restaurant
