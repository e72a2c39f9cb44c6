#pragma once

// Lists read with a cap on their length, for the answers of the back office
// and the hub: a list past its cap is refused before any element is read.

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {

// Far beyond any real outlet's list of the kind.
inline constexpr std::size_t kMaxProfileListEntries = 1000;

// "invalid length {n}, expected at most {max} {what}" for a sequence past
// `max` elements; anything else passes.
inline JsonResult<void> check_list_length(const JsonValue& value, std::size_t max, std::string_view what) {
  if (!value.is_array() || value.items().size() <= max) return {};
  return std::unexpected(
      json_error_at(value, fmt::format("invalid length {}, expected at most {} {}", value.items().size(), max, what)));
}

// A sequence read strictly.
template <class Reader>
JsonResult<std::vector<detail::read_value_t<Reader>>> read_bounded_list(const JsonValue& value, std::size_t max,
                                                                        Reader&& reader) {
  TRY(check_list_length(value, max, "elements"));
  return read_list(value, std::forward<Reader>(reader));
}

// A field reader: null is no elements, anything else a sequence read strictly.
template <class Reader>
auto bounded_or_empty_list(std::size_t max, std::string_view what, Reader reader) {
  return [max, what, reader](const JsonValue& value) -> JsonResult<std::vector<detail::read_value_t<Reader>>> {
    TRY(check_list_length(value, max, what));
    return null_as_empty_list(value, reader);
  };
}

// A field reader: the elements that read, of a sequence within its cap.
template <class Reader>
auto bounded_lenient_list(std::size_t max, std::string_view what, Reader reader) {
  return [max, what, reader](const JsonValue& value) -> JsonResult<std::vector<detail::read_value_t<Reader>>> {
    TRY(check_list_length(value, max, what));
    return lenient_list(value, reader);
  };
}

}  // namespace pos
