#pragma once

// Readers for loosely typed JSON from the back office, the hub and stored
// payloads: they take harmless differences of type in their stride, and all
// but the decimal readers and null_as_empty_list never fail. Each is a value
// reader; read_json_text(text, reader) is its text form.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// Strings as sent (none when blank), numbers as their canonical text,
// booleans as "true"/"false"; null, lists and objects are none.
std::optional<std::string> lenient_text(const JsonValue& value);
std::string lenient_text_or_empty(const JsonValue& value);

// Integer numbers (held to int64), other numbers cut toward zero and held to
// int64, and strings of an optional sign and digits within int64.
std::optional<std::int64_t> lenient_integer(const JsonValue& value);
// As lenient_integer, with booleans as 1 or 0 and everything else 0.
std::int64_t lenient_integer_or_zero(const JsonValue& value);

// Booleans, non-zero numbers, and the texts "true", "True", "yes" and "1".
bool lenient_flag(const JsonValue& value);
// As lenient_flag, but null, lists and objects are none.
std::optional<bool> lenient_flag_or_none(const JsonValue& value);

// A number read exactly from its literal ("12.50" keeps its two places), a
// string trimmed (blank is 0), plain form first, then scientific; true is 1,
// false 0. Anything else fails with "invalid decimal: {the value as JSON}".
JsonResult<Decimal> json_to_decimal(const JsonValue& value);
// null is none; anything else as json_to_decimal.
JsonResult<std::optional<Decimal>> decimal_or_none(const JsonValue& value);
// null is 0; anything else as json_to_decimal.
JsonResult<Decimal> decimal_or_zero(const JsonValue& value);

// The string elements of a list, as sent; anything else reads as empty.
std::vector<std::string> lenient_text_list(const JsonValue& value);

// The elements of a list that the reader reads; anything else reads as empty.
template <class Reader>
std::vector<detail::read_value_t<Reader>> lenient_list(const JsonValue& value, Reader&& reader) {
  std::vector<detail::read_value_t<Reader>> out;
  if (!value.is_array()) return out;
  for (const JsonValue& item : value.items()) {
    if (auto element = reader(item)) out.push_back(std::move(*element));
  }
  return out;
}

// An object the reader reads; none for anything else or a failed read.
template <class Reader>
std::optional<detail::read_value_t<Reader>> lenient_record(const JsonValue& value, Reader&& reader) {
  if (!value.is_object()) return std::nullopt;
  auto read = reader(value);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// null reads as an empty list; a list is read strictly, element by element.
template <class Reader>
JsonResult<std::vector<detail::read_value_t<Reader>>> null_as_empty_list(const JsonValue& value, Reader&& reader) {
  if (value.is_null()) return {};
  return read_list(value, reader);
}

}  // namespace pos
