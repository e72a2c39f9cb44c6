#include "restaurant-core/src/records/text_helpers.hpp"

#include "pos-core/src/base/text.hpp"

namespace restaurant {

std::optional<std::string> json_trimmed_text(const pos::JsonValue& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  const pos::JsonValue* member = value.find(key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  const std::string_view trimmed = pos::trim(member->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string mapped_text_or_key(const std::map<std::string, std::string>& map, std::string_view key) {
  const auto found = map.find(std::string(key));
  return found != map.end() ? found->second : std::string(key);
}

}  // namespace restaurant
