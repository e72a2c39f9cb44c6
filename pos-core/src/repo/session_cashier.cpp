/*
 * Works out whom the till session stands for by one of two paths that the caller picks with a
 * flag. With PINs in force the given user is looked up among the cashiers and the session locks
 * unless that lookup holds; otherwise the device profile's ERP user is taken and nothing locks.
 */
#include "pos-core/src/repo/session_cashier.hpp"

#include <algorithm>
#include <string>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

StaffEntry staff_entry_from_cashier(const Cashier& cashier) {
  return {cashier.user, cashier.full_name, pin_hash_is_usable(cashier.pin_hash)};
}

namespace {

bool has_usable_pin(const Cashier& cashier) { return cashier.enabled && pin_hash_is_usable(cashier.pin_hash); }

// No user, an unknown user, a disabled cashier and an unusable PIN hash all give the same locked
// result without staff.
Result<SessionCashier> signed_in_cashier(Connection& connection, std::optional<std::string_view> user) {
  if (user) {
    TRY_ASSIGN(const auto cashier, cashier_by_user(connection, *user));
    if (cashier && has_usable_pin(*cashier)) {
      return SessionCashier{staff_entry_from_cashier(*cashier), true, false};
    }
  }
  return SessionCashier{std::nullopt, true, true};
}

Result<SessionCashier> device_user(Connection& connection) {
  TRY_ASSIGN(const auto profile, load_device_profile(connection));
  // Trimming serves only the blank test; the lookup below uses the stored text as it is.
  if (!profile || !profile->erp_user || trim(*profile->erp_user).empty()) return SessionCashier{};
  const std::string& erp_user = *profile->erp_user;
  TRY_ASSIGN(const auto cashier, cashier_by_user(connection, erp_user));
  // The user id stands in as the name until a cashier row with a non-blank full name replaces it.
  StaffEntry staff{erp_user, erp_user, false};
  if (cashier) {
    if (!trim(cashier->full_name).empty()) staff.full_name = cashier->full_name;
    staff.has_pin = has_usable_pin(*cashier);
  }
  return SessionCashier{std::move(staff), false, false};
}

}  // namespace

Result<bool> any_cashier_has_pin(Connection& connection) {
  TRY_ASSIGN(const auto cashiers, enabled_cashiers(connection));
  return std::ranges::any_of(cashiers, has_usable_pin);
}

Result<SessionCashier> resolve_session_cashier(Connection& connection, bool pins_in_force,
                                               std::optional<std::string_view> user) {
  return pins_in_force ? signed_in_cashier(connection, user) : device_user(connection);
}

}  // namespace pos
