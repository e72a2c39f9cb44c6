#pragma once

// Whom the session stands for and whether PINs lock the till, decided from the
// stored cashiers and device. Reads only, on the caller's connection.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/cashier.hpp"

namespace pos {

// One member of the staff list: whom the session stands for.
struct StaffEntry {
  std::string user;
  std::string full_name;
  bool has_pin = false;

  bool operator==(const StaffEntry&) const = default;
};

StaffEntry staff_entry_from_cashier(const Cashier& cashier);

// Whom the session stands for, decided from the stored staff data.
struct SessionCashier {
  std::optional<StaffEntry> staff;  // the signed-in cashier, or the device's ERP user
  bool pins_in_force = false;
  bool locked = false;  // PINs are in force and no valid cashier is signed in

  bool operator==(const SessionCashier&) const = default;
};

// True when some enabled cashier has a usable PIN hash: PIN sign-in is in force.
Result<bool> any_cashier_has_pin(Connection& connection);

// With PINs in force, the signed-in user while still an enabled cashier with a
// usable PIN, else locked. Without, the device's ERP user and the user is not
// consulted.
Result<SessionCashier> resolve_session_cashier(Connection& connection, bool pins_in_force,
                                               std::optional<std::string_view> user);

}  // namespace pos
