#pragma once

// The field rules every order event payload is read with: each looks one
// field up, checks its type and limits, normalises it, and on failure gives a
// validation EngineError whose message starts with the field's label.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Longest id: letters, digits, '.', '_', ':' or '-', starting with a letter or digit.
inline constexpr std::size_t kMaxIdChars = 140;
// Most ids one id list may hold.
inline constexpr std::size_t kMaxIdListEntries = 500;

// "{parent}.{key}" and "{list}[{index}]".
std::string member_label(std::string_view parent, std::string_view key);
std::string element_label(std::string_view list, std::size_t index);

// A member value as found with JsonValue::find: nullptr when absent.
using FieldValue = const pos::JsonValue*;

// Absent, null, or a text empty after trimming.
bool is_blank(FieldValue value);

// "{} must be an object" for anything but an object, absence included.
EngineResult<void> require_object(FieldValue value, std::string_view label);

// The rules that take `object` look `key` up in it; callers have checked it
// with require_object.

// Trimmed text of at most `max_chars` characters; none when blank and not required.
EngineResult<std::optional<std::string>> field_text(const pos::JsonValue& object, std::string_view key,
                                                    std::string_view label, std::size_t max_chars, bool required);

// A trimmed id; none when blank and not required.
EngineResult<std::optional<std::string>> field_id_value(FieldValue value, std::string_view label, bool required);
EngineResult<std::string> required_id(const pos::JsonValue& object, std::string_view key, std::string_view label);

// The list itself, elements unread; none when absent or null and not required.
// A required list must not be empty.
EngineResult<std::optional<std::span<const pos::JsonValue>>> field_list(FieldValue value, std::string_view label,
                                                                        std::size_t max_entries, bool required);

// At most 500 ids, in list order, none twice.
EngineResult<std::optional<std::vector<std::string>>> field_id_list(FieldValue value, std::string_view label,
                                                                    bool required);

// A JSON integer, or a text of an optional '-' and digits; both bounds
// inclusive. None for absent or null when `optional`.
EngineResult<std::optional<std::int64_t>> field_integer(FieldValue value, std::string_view label, std::int64_t minimum,
                                                        std::int64_t maximum, bool optional);

// true/false, 0/1, or exactly the texts "0"/"1"; absent or null give the default.
EngineResult<bool> field_bool(FieldValue value, std::string_view label, bool default_value);

// A JSON integer or a decimal text, keeping the places written; never a
// JSON fraction. None when blank and `optional`.
EngineResult<std::optional<pos::Decimal>> field_decimal(FieldValue value, std::string_view label, bool optional);
EngineResult<pos::Decimal> required_decimal(FieldValue value, std::string_view label);

// An RFC 3339 time with its zone, normalised and keeping the sender's
// offset; none when absent, null or empty.
EngineResult<std::optional<std::string>> field_time(const pos::JsonValue& object, std::string_view key,
                                                    std::string_view label);

// One of `allowed`, matched exactly; absent, null or empty give the default
// (none without one).
EngineResult<std::optional<std::string>> field_choice(const pos::JsonValue& object, std::string_view key,
                                                      std::string_view label, std::span<const std::string_view> allowed,
                                                      std::optional<std::string_view> default_value);

// "table_seq": 1..702 (one- and two-letter labels A..ZZ); 0 reads as none.
EngineResult<std::optional<std::int64_t>> table_seq_field(const pos::JsonValue& object);

// A text between single quotes, unescaped; any other value as compact JSON.
std::string value_for_message(const pos::JsonValue& value);

// The texts joined by ", ", as "must be one of" lists them.
std::string join_choices(std::span<const std::string_view> allowed);

// A validation failure with a formatted message.
template <class... Args>
std::unexpected<EngineError> invalid(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(EngineError::validation(fmt::format(format, std::forward<Args>(args)...)));
}

// The value of a rule run as required, which gives none only on failure.
template <class T>
EngineResult<T> present(EngineResult<std::optional<T>> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return std::move(*result).value_or(T{});
}

}  // namespace restaurant
