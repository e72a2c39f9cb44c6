/*
 * Reads an optional text out of a JSON record and swaps a key for its mapped text, answering none
 * or the key itself when nothing is found.
 */
#include "restaurant-core/src/records/text_helpers.hpp"

#include "restaurant-core/src/masters.hpp"

namespace restaurant {

std::optional<std::string> json_trimmed_text(const pos::JsonValue& value, std::string_view key) {
  return value.is_object() ? json_text(value.find(key)) : std::nullopt;
}

std::string mapped_text_or_key(const std::map<std::string, std::string>& map, std::string_view key) {
  const auto found = map.find(std::string(key));
  return found != map.end() ? found->second : std::string(key);
}

}  // namespace restaurant
