#pragma once

// Small readers of loosely typed JSON that restaurant services share: a
// record's disabled mark, a lenient integer and text, values picked from a text map by key, and the outlet's
// floors with their sections from the cached master records.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"

namespace restaurant {

// A master record switched off: its "disabled" is a whole number other than
// 0 (a fraction, true or a text does not count).
bool is_disabled_record(const pos::JsonValue& record);

// A JSON integer within int64 as it is; a string trimmed, of an optional
// sign and digits within int64, as that number; anything else 0 (fractions
// and integers beyond int64 included).
std::int64_t deserialize_lenient_i64(const pos::JsonValue& value);

// Any JSON value as text: a string unchanged (not trimmed), null as the empty
// text, a number as its JSON text (an integer's digits, any other through its
// shortest double: 12.50 is "12.5", 5.0 stays "5.0"), and true, false, lists
// and objects as their compact JSON text.
std::string deserialize_lenient_text(const pos::JsonValue& value);

// Of the first n keys, the values of those present in the map, in key order.
std::vector<std::string> first_mapped_values(std::span<const std::string> keys,
                                             const std::map<std::string, std::string>& map, std::size_t n);

struct SectionEntry {
  std::string name;
  std::string section_name;

  bool operator==(const SectionEntry&) const = default;
};

struct FloorEntry {
  std::string name;
  std::string floor_name;
  std::vector<SectionEntry> sections;

  bool operator==(const FloorEntry&) const = default;
};

// The floors in record order, each with the sections whose "floor" equals
// its "name" as a JSON value; records whose "disabled" is a whole number
// other than 0 are left out. A floor without a "name" (or not an object)
// takes the sections without a "floor".
std::vector<FloorEntry> floors_with_sections(std::span<const pos::JsonValue> floors,
                                             std::span<const pos::JsonValue> sections);

}  // namespace restaurant
