#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/repo/cashier.hpp"

namespace pos {

// True when a stored PIN hash is present and well formed in one of its two
// text forms: "pbkdf2_sha256$iterations$salt$digest" as the back office sends
// it, or "tovira_pin1$key id$iterations$salt$seal" as this system seals it.
// Surrounding white space is ignored; iterations are 1 to 2,000,000 and the
// Base64 fields are held to their byte bounds, so no stored text can make a
// check arbitrarily expensive.
bool pin_hash_is_usable(std::optional<std::string_view> stored);

// One member of the staff list: whom the session stands for.
struct StaffEntry {
  std::string user;
  std::string full_name;
  bool has_pin = false;

  bool operator==(const StaffEntry&) const = default;
};

StaffEntry staff_entry_from_cashier(const Cashier& cashier);

}  // namespace pos
