#pragma once

// Canonical JSON: one text per value, so that a payload hashes the same
// wherever it was built or parsed.

#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"

namespace pos {

// Appends the one text of a value that payload hashes are taken over: no
// white space, object keys in byte order at every level (of repeated keys the
// last wins), integers as plain digits, other numbers as the shortest double.
void canonical_json(const JsonValue& value, std::string& out);
std::string canonical_json(const JsonValue& value);

}  // namespace pos
