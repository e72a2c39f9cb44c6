#pragma once

// Lists read with a cap on their length, for the answers of the back office
// and the hub.

#include <cstddef>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/json/record.hpp"

namespace pos {

// A sequence read strictly, refused past `max` elements before any is read.
template <class Reader>
JsonResult<std::vector<detail::read_value_t<Reader>>> read_bounded_list(const JsonValue& value, std::size_t max,
                                                                        Reader&& reader) {
  if (value.is_array() && value.items().size() > max) {
    return std::unexpected(json_error_at(
        value, fmt::format("invalid length {}, expected at most {} elements", value.items().size(), max)));
  }
  return read_list(value, std::forward<Reader>(reader));
}

}  // namespace pos
