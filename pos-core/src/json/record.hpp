#pragma once

// Reading records and their fields out of JSON values.
//
// A record reader lists its fields, each bound to a member of the output:
//
//   JsonResult<Table> read_table(const JsonValue& value) {
//     Table out;
//     TRY(read_record(value, {.expecting = "struct Table"},
//                     field("name", out.name),                        // required
//                     field("note", out.note),                        // optional<T>: may be absent
//                     defaulted("covers", out.covers),                // keeps its initial value
//                     field("lines", out.lines, read_list_of_lines)));  // any reader
//     return out;
//   }
//
// That is the value form; read_json_text(text, read_table) is the text form.
// Errors carry the position of the value where they were found (none for
// values built in code), so JsonError::text() of a read from text ends with
// " at line {} column {}" while .message is the bare message either way.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// ---- Error texts shared by every reader ----

// The found value as reader messages show it: null, boolean `true`,
// integer `5`, floating point `1.5`, string "abc", sequence, map.
std::string describe_found(const JsonValue& found);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; when_none for an empty list.
std::string expected_names(std::span<const std::string_view> names, std::string_view when_none);

// Only the kind of the found value, never the value: null, boolean, integer,
// floating point, string, sequence, map.
std::string_view describe_found_kind(const JsonValue& found);

// An error at the value's position.
JsonError json_error_at(const JsonValue& at, std::string message);
// "invalid type: {found}, expected {expected}"
JsonError invalid_type(const JsonValue& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
JsonError invalid_value(const JsonValue& found, std::string_view expected);
// "unknown variant `{text}`, expected {names}", without a position.
JsonError unknown_variant(std::string_view text, std::span<const std::string_view> names);

// ---- Strict readers ----

JsonResult<std::string> read_string(const JsonValue& value);
JsonResult<bool> read_bool(const JsonValue& value);
// For keys, secrets and tokens: as read_string, but a refusal names only the
// kind found ("invalid type: integer, expected a string"), so the value never
// reaches an error text or a log.
JsonResult<std::string> read_secret_string(const JsonValue& value);
JsonResult<double> read_double(const JsonValue& value);

namespace detail {
JsonResult<std::int64_t> read_signed(const JsonValue& value, std::int64_t min, std::int64_t max, std::string_view name);
JsonResult<std::uint64_t> read_unsigned(const JsonValue& value, std::uint64_t max, std::string_view name);

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}
}  // namespace detail

// An integer literal within T's range: "invalid value: integer `-1`,
// expected u32" outside it, "invalid type" for any other value, floats too.
template <std::integral T>
requires(!std::same_as<T, bool>) JsonResult<T> read_integer(const JsonValue& value) {
  using Limits = std::numeric_limits<T>;
  if constexpr (std::is_signed_v<T>) {
    auto read = detail::read_signed(value, Limits::min(), Limits::max(), detail::integer_name<T>());
    if (!read) return std::unexpected(std::move(read).error());
    return static_cast<T>(*read);
  } else {
    auto read = detail::read_unsigned(value, Limits::max(), detail::integer_name<T>());
    if (!read) return std::unexpected(std::move(read).error());
    return static_cast<T>(*read);
  }
}

// The index of a unit variant, written as its text or as an object whose
// single key is its text. expecting names the enum in type errors.
JsonResult<std::size_t> read_variant(const JsonValue& value, std::span<const std::string_view> names,
                                     std::string_view expecting);

template <class E>
requires std::is_enum_v<E> JsonResult<E> read_enum(const JsonValue& value, std::span<const std::string_view> names,
                                                   std::string_view expecting) {
  auto index = read_variant(value, names, expecting);
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<E>(*index);
}

// A reader of `read_enum` over a fixed name table, for `field` and `defaulted`.
template <class E, std::size_t N>
auto enum_reader(const std::array<std::string_view, N>& names, std::string_view expecting) {
  return [&names, expecting](const JsonValue& value) { return read_enum<E>(value, names, expecting); };
}

// For records that come only as objects, never in the positional form.
JsonResult<void> require_object(const JsonValue& value, std::string_view expecting);

namespace detail {
template <class Reader>
using read_value_t = typename std::invoke_result_t<Reader&, const JsonValue&>::value_type;
}  // namespace detail

// null reads as none; anything else goes to the reader.
template <class Reader>
JsonResult<std::optional<detail::read_value_t<Reader>>> read_optional(const JsonValue& value, Reader&& reader) {
  if (value.is_null()) return std::nullopt;
  auto read = reader(value);
  if (!read) return std::unexpected(std::move(read).error());
  return std::move(*read);
}

// A sequence, every element through the reader; the first failure fails it.
template <class Reader>
JsonResult<std::vector<detail::read_value_t<Reader>>> read_list(const JsonValue& value, Reader&& reader) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<detail::read_value_t<Reader>> out;
  out.reserve(value.items().size());
  for (const JsonValue& item : value.items()) {
    auto element = reader(item);
    if (!element) return std::unexpected(std::move(element).error());
    out.push_back(std::move(*element));
  }
  return out;
}

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;
template <class T>
inline constexpr bool is_result = false;
template <class T>
inline constexpr bool is_result<JsonResult<T>> = true;
}  // namespace detail

// The strict reader of a type: string, bool, integers, double, JsonValue
// (taken as it is), and optional and vector of those.
template <class T>
JsonResult<T> read_as(const JsonValue& value) {
  if constexpr (std::same_as<T, std::string>) {
    return read_string(value);
  } else if constexpr (std::same_as<T, bool>) {
    return read_bool(value);
  } else if constexpr (std::integral<T>) {
    return read_integer<T>(value);
  } else if constexpr (std::same_as<T, double>) {
    return read_double(value);
  } else if constexpr (std::same_as<T, JsonValue>) {
    return value;
  } else if constexpr (detail::is_optional<T>) {
    return read_optional(value, read_as<typename T::value_type>);
  } else if constexpr (detail::is_vector<T>) {
    return read_list(value, read_as<typename T::value_type>);
  } else {
    static_assert(detail::is_optional<T>, "no strict reader for this type: pass one to field()");
  }
}

// ---- Records ----

// A required field must be present (null counts as present). An optional one
// (an optional<T> member) may be absent from an object and then stays none; a
// defaulted one may be absent and then keeps the value the output was
// initialised with. In the positional form, defaulted values may be left off
// the end of the array, and so may optional ones unless the record's form
// says they hold their place.
enum class Presence : std::uint8_t { required, optional, defaulted };

// One field of a record: read is called with the member's value and stores
// what it reads.
template <class F>
struct Field {
  std::string_view name;
  Presence presence;
  F read;
};

struct RecordForm {
  std::string_view expecting;  // for type and length errors, e.g. "struct Bootstrap"
  bool refuse_unknown = false;
  // Positional form: optional fields must be given (null for none) and only
  // defaulted ones may be left off the end.
  bool optional_in_place = false;
  // Object form: a key given twice counts once, with its last value, where
  // the record's peer may repeat one; otherwise it is "duplicate field".
  bool last_value_wins = false;
};

namespace detail {
struct FieldSlot {
  std::string_view name;
  Presence presence;
  const void* read;
  JsonResult<void> (*call)(const void* read, const JsonValue& value);
};

template <class F>
JsonResult<void> call_field(const void* read, const JsonValue& value) {
  return (*static_cast<const F*>(read))(value);
}

JsonResult<void> read_record(const JsonValue& value, const RecordForm& form, std::span<const FieldSlot> fields);

// Readers may give a JsonResult or, when they cannot fail, the value itself.
template <class T, class Reader>
auto bind(T& target, Reader reader) {
  return [&target, reader](const JsonValue& value) -> JsonResult<void> {
    auto result = reader(value);
    if constexpr (is_result<decltype(result)>) {
      if (!result) return std::unexpected(std::move(result).error());
      target = std::move(*result);
    } else {
      target = std::move(result);
    }
    return {};
  };
}
}  // namespace detail

// A field stored into target through reader (the strict reader of T when
// omitted). Required, unless target is an optional, which may be absent.
template <class T, class Reader>
auto field(std::string_view name, T& target, Reader reader) {
  auto read = detail::bind(target, std::move(reader));
  return Field<decltype(read)>{name, detail::is_optional<T> ? Presence::optional : Presence::required, std::move(read)};
}
template <class T>
auto field(std::string_view name, T& target) {
  return field(name, target, read_as<T>);
}

// A field that may be absent, leaving target as it was.
template <class T, class Reader>
auto defaulted(std::string_view name, T& target, Reader reader) {
  auto read = detail::bind(target, std::move(reader));
  return Field<decltype(read)>{name, Presence::defaulted, std::move(read)};
}
template <class T>
auto defaulted(std::string_view name, T& target) {
  return defaulted(name, target, read_as<T>);
}

// Reads a record from an object or from a positional array.
//
// Object: members are visited in input order and each known field is read as
// it is met, so the first fault in input order is the one reported; a field
// met twice is "duplicate field `x`" (or, when the form says so, read from its
// last member alone); unknown keys are skipped unless the
// form refuses them; then the first required field not seen, in the order
// listed, is "missing field `x`" at the object's end.
// Array: element i is field i; trailing elements the form lets run off keep
// their values. An array that ends early is "invalid length {i}, expected
// {expecting} with {N} elements", i the position (from 0) of the first missing
// field that may not run off; one with elements beyond the last field is
// "invalid length {n}, expected fewer elements in array", n its length.
// Anything else is "invalid type: {found}, expected {expecting}".
template <class... F>
JsonResult<void> read_record(const JsonValue& value, const RecordForm& form, const Field<F>&... fields) {
  const std::array<detail::FieldSlot, sizeof...(F)> slots{
      detail::FieldSlot{fields.name, fields.presence, &fields.read, &detail::call_field<F>}...};
  return detail::read_record(value, form, slots);
}

// The text form of any value reader: parses the whole text, then applies the
// reader. Parse errors and reader errors both carry their position.
template <class Reader>
auto read_json_text(std::string_view text, Reader&& reader) {
  using Read = std::invoke_result_t<Reader&, const JsonValue&>;
  using Result = std::conditional_t<detail::is_result<Read>, Read, JsonResult<Read>>;
  auto parsed = parse_json(text);
  if (!parsed) return Result(std::unexpect, std::move(parsed).error());
  return Result(reader(*parsed));
}

}  // namespace pos
