#pragma once

// The guards every House Account command runs first: the cached outlet
// profile with the House Account on, and the narrower ones for new customers
// and for switching on an existing customer's account. Each is one job on the
// core's database task; none writes.

#include <memory>
#include <optional>
#include <string>

#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/session/session.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// The server offers "restaurant_credit" and the profile's credit "enabled"
// switch is on; the profile is not read while the feature is off.
bool restaurant_credit_on(const pos::Bootstrap& bootstrap);
// restaurant_credit_on and the feature "till_new_customer".
bool till_new_customer_on(const pos::Bootstrap& bootstrap);
// restaurant_credit_on and the feature "credit_terms".
bool credit_terms_on(const pos::Bootstrap& bootstrap);

// The cached profile: not_configured "Set up this till with an outlet first"
// without one, credit_off "House Account is not switched on for this outlet"
// unless restaurant_credit_on.
Result<pos::Bootstrap> credit_profile(const RestaurantService& service);
// credit_profile, then new_customer_off "New customer is not available at
// this outlet: update tovira_restaurant on ERPNext" unless till_new_customer_on.
Result<pos::Bootstrap> new_customer_profile(const RestaurantService& service);
// credit_profile, then validation "Enabling a House Account is not available
// at this outlet" unless credit_terms_on.
Result<pos::Bootstrap> facility_profile(const RestaurantService& service);

// The core's refusal for want of a manager's approval ("{action}@{subject}",
// or the bare action name) as approval_required with its text, so that the
// interface asks a manager for it; any other core error as from_core.
RestaurantError approval_or_core_error(const pos::CoreError& error);

// The core's cashier session, which grants approvals and records their use;
// internal "The till has no cashier session" without one.
Result<std::shared_ptr<pos::Session>> core_session(const RestaurantService& service);
// The till is unlocked, the idle timer started again (locked otherwise).
Result<std::shared_ptr<pos::Session>> unlocked_session(const RestaurantService& service);

// A change reaches the back office without waiting for the next interval:
// the outbox counted again and the sync loop woken.
void push_soon(const RestaurantService& service);

}  // namespace restaurant
