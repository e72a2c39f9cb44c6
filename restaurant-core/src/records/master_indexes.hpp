#pragma once

// Lookups the outlet environment builds from cached master records. A record
// that is not an object with a text "name" contributes nothing; names are
// kept untrimmed.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "pos-core/src/json/value.hpp"

namespace restaurant {

std::set<std::string> table_names(std::span<const pos::JsonValue> tables);

// "seats" as an integer, or a text holding one; a later record of a name
// replaces an earlier one.
std::map<std::string, std::int64_t> table_seats(std::span<const pos::JsonValue> tables);

// "table_label" trimmed, when it is a text that is not blank.
std::map<std::string, std::string> table_labels(std::span<const pos::JsonValue> tables);

// "table_label" of the first record of each name, as stored; none when that
// record's label is no text (a later record of the name does not count).
std::map<std::string, std::optional<std::string>> first_table_labels(std::span<const pos::JsonValue> tables);

// Each driver record whole; a later record of a name replaces an earlier one.
std::map<std::string, pos::JsonValue> drivers_by_name(std::span<const pos::JsonValue> drivers);

}  // namespace restaurant
