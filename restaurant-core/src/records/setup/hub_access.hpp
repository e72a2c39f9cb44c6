#pragma once

// What the outlet hub last said about this device's confirmation, kept in
// `rest_meta` under "hub_access".

#include <optional>
#include <string>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

struct HubAccess {
  bool confirmed = false;
  std::optional<std::string> confirmed_type;  // "restaurant_pos", "waiter", "kds" or another text
  std::optional<std::string> checked_at;

  bool operator==(const HubAccess&) const = default;
};

// "confirmed" is required; the other two may be missing or null; a key given
// twice fails; other keys are skipped.
pos::JsonResult<HubAccess> read_hub_access(const pos::JsonValue& value);
// {"confirmed", "confirmedType", "checkedAt"} in that order.
std::string hub_access_to_json(const HubAccess& access);

}  // namespace restaurant
