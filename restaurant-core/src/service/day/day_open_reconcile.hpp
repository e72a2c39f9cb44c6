#pragma once

// The Day Open reconcile: where the outlet sends its day opens, an open shift
// whose "Tovira Day Open" event went missing (a failure between the shift's
// opening and its recording) has it queued again. Runs under the day lock;
// reports only to the log.

#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// One run; never fails: its failure is logged "day open reconcile: {}".
void day_open_reconcile(const RestaurantService& service);

}  // namespace restaurant
