#pragma once

// Small text helpers for changing an order's prices and for printed slips:
// trimmed optional texts, trimmed texts out of JSON records, a key's mapped
// name, and the code of the second language slips are printed in.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"

namespace restaurant {

// The text with white space removed at both ends; a blank text gives an
// empty one (the caller decides what that means), none gives none.
std::optional<std::string> trim_optional_text(std::optional<std::string> text);

// The member `key` of an object, trimmed, when it is a text that is not
// blank; none otherwise.
std::optional<std::string> json_trimmed_text(const pos::JsonValue& value, std::string_view key);

// The map's text for the key when it has one, else the key.
std::string mapped_text_or_key(const std::map<std::string, std::string>& map, std::string_view key);

// "ar" when the second language is printed, else none.
std::optional<std::string> second_language_code(bool bilingual);

}  // namespace restaurant
