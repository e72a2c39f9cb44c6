/*
 * Forwards the restaurant service's session calls to the core's cashier session, adding the core
 * facade that each of them needs. It keeps no sign-in state of its own, so the restaurant layer
 * and the core see the same lock and the same cashier. Results and errors pass through as the
 * session gives them, except that an approver's entry is cut down to the fields the service uses.
 */
#include "restaurant-core/src/service/staff/core_staff_session.hpp"

#include <stdexcept>
#include <utility>

#include "pos-core/src/base/try.hpp"

namespace restaurant {

CoreStaffSession::CoreStaffSession(std::shared_ptr<pos::PosApp> app, std::shared_ptr<pos::Session> session)
    : app_(std::move(app)), session_(std::move(session)) {
  // Tested before the comparison below, which dereferences app_; afterwards no method has to check
  // either pointer again.
  if (!app_ || !session_) throw std::invalid_argument("staff session: core and session are required");
  // Another session would keep its own signed-in state and counters beside
  // the ones the core acts on.
  if (app_->config().session.get() != session_.get()) {
    throw std::invalid_argument("staff session: not the session the core was opened with");
  }
}

pos::Result<std::optional<std::string>> CoreStaffSession::require_unlocked(bool record_activity) {
  return session_->require_unlocked(*app_, record_activity);
}

void CoreStaffSession::apply_idle_lock() { session_->lock_if_idle(*app_); }

pos::Result<std::vector<std::string>> CoreStaffSession::cashier_roles(std::string_view user) {
  return session_->cashier_roles(*app_, user);
}

pos::Result<std::optional<std::string>> CoreStaffSession::acting_user_name(std::optional<std::string> signed_in) {
  return session_->acting_user_name(*app_, std::move(signed_in));
}

// Goes to the session's confirm_typed_pin, a different call from the ones behind unlock and
// pin_check, so the three are not interchangeable.
pos::Result<void> CoreStaffSession::check_pin(std::string_view user, std::string_view pin) {
  return session_->confirm_typed_pin(*app_, user, pin);
}

pos::Result<ManagerEntry> CoreStaffSession::verify_approver_pin(std::string_view user, std::string_view pin,
                                                                std::span<const std::string> roles,
                                                                std::optional<std::string_view> caller) {
  // Only the user and full name leave this method; the rest of the staff entry is dropped here. A
  // refused PIN or role returns the session's own error before any entry is built.
  TRY_ASSIGN(pos::StaffEntry approver, session_->verify_approver_pin(*app_, user, pin, roles, caller));
  return ManagerEntry{.user = std::move(approver.user), .full_name = std::move(approver.full_name)};
}

pos::Result<void> CoreStaffSession::unlock(std::string_view user, std::string_view pin) {
  return session_->unlock(*app_, user, pin);
}

void CoreStaffSession::lock() { session_->lock(*app_); }

pos::Result<bool> CoreStaffSession::pin_check(std::string_view user, std::string_view pin) {
  return session_->pin_check(*app_, user, pin);
}

pos::Result<void> CoreStaffSession::recheck_cashier() { return session_->recheck_cashier(*app_); }

}  // namespace restaurant
