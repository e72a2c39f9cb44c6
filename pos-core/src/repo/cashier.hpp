#pragma once

// The staff who unlock the till with a PIN (`cashier`). Every function runs on
// the caller's connection and opens no transaction.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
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

// True when one of the held roles is one of `allowed`, compared exactly.
bool holds_any_role(std::span<const std::string> held, std::span<const std::string> allowed);

// Matched exactly, byte for byte; disabled cashiers included.
Result<std::optional<Cashier>> cashier_by_user(Connection& connection, std::string_view user);

// The full names of those of `users` who are cashiers, by user, matched
// exactly; disabled cashiers included. One statement for any number of users.
Result<std::map<std::string, std::string, std::less<>>> cashier_full_names(Connection& connection,
                                                                           std::span<const std::string> users);

// By full name without regard to ASCII case, then by user.
Result<std::vector<Cashier>> enabled_cashiers(Connection& connection);

// The user's row when enabled_cashiers lists it; matched exactly.
Result<std::optional<Cashier>> enabled_cashier_by_user(Connection& connection, std::string_view user);

Result<void> clear_cashiers(Connection& connection);

// Puts `new_hash` in place of the user's PIN hash only while the row still
// holds `read_hash`, so that a hash stored meanwhile stays; `pin_source`
// changes only when one is given. True when the row was changed.
Result<bool> replace_cashier_pin_hash(Connection& connection, std::string_view user, std::string_view read_hash,
                                      std::string_view new_hash, std::optional<std::string_view> pin_source);

struct CashierPinState {
  bool pins_in_force = false;  // some enabled cashier has a usable PIN
  bool user_has_pin = false;   // the user is an enabled cashier with a usable PIN

  bool operator==(const CashierPinState&) const = default;
};

// Both flags from one state of the table.
Result<CashierPinState> cashier_pin_state(Connection& connection, std::optional<std::string_view> user);

}  // namespace pos
