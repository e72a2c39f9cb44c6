#pragma once

// Writing JSON values as compact text.

#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"

namespace pos {

// Compact JSON text: members in their order, repeated keys included, and
// numbers exactly as their literal. Reading it back gives an equal value.
std::string write_json(const JsonValue& value);
void write_json(const JsonValue& value, std::string& out);

// Appends the string in double quotes with only the escapes JSON requires:
// quote, backslash and control characters; everything else stays as it is.
void escape_json_string(std::string_view text, std::string& out);

}  // namespace pos
