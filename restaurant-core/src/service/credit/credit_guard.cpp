/*
 * Decides from the cached outlet profile which House Account work is open, and gives the commands
 * their session, their error translation and the push after a change. The narrower profile checks
 * run credit_profile first, so an outlet without House Account always gets credit_off before any
 * more specific refusal. They return the profile they checked, which lets a caller take its
 * further decisions from that same copy.
 */
#include "restaurant-core/src/service/credit/credit_guard.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/staff/sale_helpers.hpp"
#include "restaurant-core/src/service/settle/house_account_tender.hpp"

namespace restaurant {

bool restaurant_credit_on(const pos::Bootstrap& bootstrap) {
  return pos::server_feature_enabled(bootstrap, "restaurant_credit") && pos::house_account_enabled(bootstrap);
}

bool till_new_customer_on(const pos::Bootstrap& bootstrap) {
  return restaurant_credit_on(bootstrap) && pos::server_feature_enabled(bootstrap, "till_new_customer");
}

bool credit_terms_on(const pos::Bootstrap& bootstrap) {
  return restaurant_credit_on(bootstrap) && pos::server_feature_enabled(bootstrap, "credit_terms");
}

Result<pos::Bootstrap> credit_profile(const RestaurantService& service) {
  TRY_ASSIGN(pos::Bootstrap profile, require_house_account_profile(service.app()));
  if (!restaurant_credit_on(profile)) {
    return std::unexpected(RestaurantError(ErrorCode::credit_off, "House Account is not switched on for this outlet"));
  }
  return profile;
}

Result<pos::Bootstrap> new_customer_profile(const RestaurantService& service) {
  TRY_ASSIGN(pos::Bootstrap profile, credit_profile(service));
  // credit_profile has already passed, so only the missing "till_new_customer" feature can fail
  // here, which is what the message relies on.
  if (!till_new_customer_on(profile)) {
    return std::unexpected(
        RestaurantError(ErrorCode::new_customer_off,
                        "New customer is not available at this outlet: update tovira_restaurant on ERPNext"));
  }
  return profile;
}

Result<pos::Bootstrap> facility_profile(const RestaurantService& service) {
  TRY_ASSIGN(pos::Bootstrap profile, credit_profile(service));
  // Likewise only the "credit_terms" feature can be missing at this point.
  if (!credit_terms_on(profile)) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, "Enabling a House Account is not available at this outlet"));
  }
  return profile;
}

RestaurantError approval_or_core_error(const pos::CoreError& error) {
  if (error.kind == pos::CoreErrorKind::permission) {
    const std::string_view text = error.message;
    // Without an '@' find gives npos and substr keeps the whole text, so a bare action name
    // matches too. "credit_facility@X" is looked up as "credit_facility" and keeps its full text,
    // subject included; a permission error whose start names no action falls through to from_core.
    if (pos::approval_action_from_name(text.substr(0, text.find('@')))) {
      return {ErrorCode::approval_required, error.message};
    }
  }
  return RestaurantError::from_core(error);
}

Result<std::shared_ptr<pos::Session>> core_session(const RestaurantService& service) {
  // The cast gives null both for a missing session and for one of another type, so the single test
  // below covers both.
  auto session = std::dynamic_pointer_cast<pos::Session>(service.app().config().session);
  if (!session) return std::unexpected(RestaurantError(ErrorCode::internal, "The till has no cashier session"));
  return session;
}

Result<std::shared_ptr<pos::Session>> unlocked_session(const RestaurantService& service) {
  TRY_ASSIGN(std::shared_ptr<pos::Session> session, core_session(service));
  TRY(from_core(session->require_unlocked(service.app(), true)));
  return session;
}

// Call it after the change is stored; it only recounts and wakes, and writes no change itself.
void push_soon(const RestaurantService& service) {
  service.app().refresh_outbox_counts();
  service.events().wake_sync();
}

}  // namespace restaurant
