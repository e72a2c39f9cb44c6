#pragma once

// The enumerations of the tills' payloads to the hub: a value name as a
// string, or an object whose single key is the name and whose value is null.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "pos-core/src/json/record.hpp"

namespace pos {

// "invalid type: {}, expected string or map" for other kinds, "invalid value:
// map, expected map with a single key", "invalid type: {}, expected unit" for
// a name holding anything but null, else "unknown variant".
template <class E, std::size_t N>
JsonResult<E> read_payload_enum(const JsonValue& value, const std::array<std::string_view, N>& names) {
  if (value.is_object() && value.members().size() == 1 && !value.members().front().second.is_null()) {
    return std::unexpected(invalid_type(value.members().front().second, "unit"));
  }
  return read_enum<E>(value, std::span<const std::string_view>(names), "string or map");
}

}  // namespace pos
