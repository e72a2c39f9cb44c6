#pragma once

// The staff who unlock the till with a PIN (`cashier`). The functions taking a
// connection run on the caller's and open no transaction; each `_job` runs as
// a job of its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// A user who unlocks the till with a PIN, as pulled from the back office.
struct Cashier {
  std::string user;
  std::string full_name;
  bool enabled = false;
  std::optional<std::string> pin_hash;
  std::vector<std::string> roles;  // empty when the stored list does not read

  bool operator==(const Cashier&) const = default;
};

// Matched exactly, byte for byte; disabled cashiers included.
Result<std::optional<Cashier>> cashier_by_user(Connection& connection, std::string_view user);

// By full name without regard to ASCII case, then by user.
Result<std::vector<Cashier>> enabled_cashiers(Connection& connection);

Result<void> clear_cashiers(Connection& connection);

// The PIN hash of an enabled cashier; none for a disabled or unknown one.
Result<std::optional<std::string>> enabled_cashier_pin_job(Database& database, std::string_view user);

struct CashierPinState {
  bool pins_in_force = false;  // some enabled cashier has a usable PIN
  bool user_has_pin = false;   // the user is an enabled cashier with a usable PIN

  bool operator==(const CashierPinState&) const = default;
};

// Both flags from one state of the table.
Result<CashierPinState> cashier_pin_state_job(Database& database, std::optional<std::string_view> user);

}  // namespace pos
