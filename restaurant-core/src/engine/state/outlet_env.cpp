#include "restaurant-core/src/engine/state/outlet_env.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"

namespace restaurant {

bool json_flag(const pos::JsonValue& settings, std::string_view key, bool default_value) {
  const pos::JsonValue* value = settings.find(key);
  // Only booleans and numbers are read as the core reads a switch (an integer
  // within int64 on when not 0); texts and the rest keep the default.
  if (value == nullptr || !(value->is_bool() || value->is_number())) return default_value;
  return pos::json_flag(*value);
}

std::string kot_number_prefix(const pos::JsonValue& settings, std::string_view device_short) {
  const pos::JsonValue* prefix = settings.find("kot_number_prefix");
  if (prefix != nullptr && prefix->is_string()) {
    const std::string_view trimmed = pos::trim(prefix->as_string());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return fmt::format("{}-", device_short);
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
  if (roles.empty()) roles.emplace_back(kDefaultVoidApproverRole);
  return roles;
}

}  // namespace restaurant
