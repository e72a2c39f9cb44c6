/*
 * Reads settings out of loosely typed JSON so that a missing or malformed value falls back to a
 * default instead of failing.
 */
#include "restaurant-core/src/engine/outlet_env.hpp"

#include "pos-core/src/base/text.hpp"

namespace restaurant {

// A null or a string gives the default just as a missing key does. A number never does, so 0 turns
// the flag off even when the default is true.
bool json_flag(const pos::JsonValue& settings, std::string_view key, bool default_value) {
  const pos::JsonValue* value = settings.find(key);
  if (value == nullptr) return default_value;
  switch (value->kind()) {
    case pos::JsonKind::boolean: return value->as_bool();
    // Only an integer within int64 can be on: fractions, exponents and
    // larger integers are off.
    case pos::JsonKind::number: return value->as_int64().value_or(0) != 0;
    default: return default_value;
  }
}

std::vector<std::string> void_approver_roles(const pos::JsonValue& settings) {
  std::vector<std::string> roles;
  const pos::JsonValue* listed = settings.find("void_approver_roles");
  if (listed != nullptr && listed->is_array()) {
    for (const pos::JsonValue& role : listed->items()) {
      if (!role.is_string()) continue;
      const std::string_view trimmed = pos::trim(role.as_string());
      if (!trimmed.empty()) roles.emplace_back(trimmed);
    }
  }
  // The list is never empty: blank and non-string entries are dropped first.
  if (roles.empty()) roles.emplace_back(kDefaultVoidApproverRole);
  return roles;
}

}  // namespace restaurant
