#pragma once

#include <string>

#include "pos-core/src/json/value.hpp"

namespace pos {

// Compact JSON text: members in their order, repeated keys included, and
// numbers exactly as their literal. Reading it back gives an equal value.
std::string write_json(const JsonValue& value);
void write_json(const JsonValue& value, std::string& out);

}  // namespace pos
