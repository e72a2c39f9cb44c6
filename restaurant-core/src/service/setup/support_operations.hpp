#pragma once

// Small operations of the restaurant service that several roads share: the
// Day Open reconcile started in the background, and the server's answer to
// an outlet-settings change read as a value or a user-facing error.

#include <cstdint>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

class RestaurantService;

// Starts the business day's Day Open reconcile in the background, through
// the service's status listener; nothing without one.
void spawn_day_open_reconcile(const RestaurantService& service);

// A 2xx answer gives the body's "message" (null when it has none). Any other
// gives the server's own text (the "_server_messages" joined with "; ", else
// the "exception" after its class, else "message"; tags removed), with a code
// by status: permission (401, 403), offline (502 to 504, always with a fixed
// text), server (other 5xx), validation (anything else).
Result<pos::JsonValue> server_change_error(std::uint16_t status, const pos::JsonValue& body);

}  // namespace restaurant
