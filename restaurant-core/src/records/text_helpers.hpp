#pragma once

// Small text helpers: trimmed texts out of JSON records and a key's mapped
// name.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"

namespace restaurant {

// The member `key` of an object, trimmed, when it is a text that is not
// blank; none otherwise.
std::optional<std::string> json_trimmed_text(const pos::JsonValue& value, std::string_view key);

// The map's text for the key when it has one, else the key.
std::string mapped_text_or_key(const std::map<std::string, std::string>& map, std::string_view key);

}  // namespace restaurant
