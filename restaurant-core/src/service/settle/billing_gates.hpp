#pragma once

// The gates a bill passes before it is printed or settled: the hub-down
// rules of a paired till, and the business day's gate, under which, where the
// outlet requires an opened day, a bill is settled only while this till's day
// is open and belongs to today's business date, or a manager let billing
// continue into the earlier one.

#include <string_view>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/day/business_day.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// On the caller's connection: whether a manager let the shift bill on into
// `business_date` (a "day_continued_unclosed" audit row for that date).
// Internal "database error: {}".
Result<bool> day_continued(pos::Connection& db, std::string_view shift_local_id, std::string_view business_date);

// On a paired till whose outlet hub is down, the rules for billing the order
// there; elsewhere, and while the hub is up, it passes.
Result<void> check_bill_allowed_if_hub_down(const RestaurantService& service, std::string_view order_local_id);

// The business day's gate on the caller's connection, for a bill at `now`:
// from `profile` when the caller holds the cached profile, else as read.
Result<void> billing_day_gate(pos::Connection& db, pos::Instant now, const pos::Bootstrap* profile = nullptr);

// The gate in one job of its own. Reads only. Validation kOpenTheDayFirst without an open shift, and "Close
// the earlier day in Day Close first, or a manager lets billing continue into
// it: {shift's business date}" for a shift of an earlier day not continued.
Result<void> require_billing_day(const RestaurantService& service);

}  // namespace restaurant
