/*
 * Reads parsed JSON values into typed results, or gives a JsonError that tells what was found,
 * what was expected and where. The scalar readers check the kind, and for integers the range, and
 * build their errors with the shared text helpers. read_record() sends an object to read_object(),
 * which goes by key, and an array to read_positional(), which goes by index; both call a field's
 * reader through its FieldSlot, and that reader stores straight into the caller's output. Reading
 * stops at the first failure, so fields stored before it stay changed.
 */
#include "pos-core/src/json/record.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos-core/src/json/number_text.hpp"

namespace pos {

std::string describe_found(const JsonValue& found) {
  switch (found.kind()) {
    case JsonKind::null: return "null";
    case JsonKind::boolean: return found.as_bool() ? "boolean `true`" : "boolean `false`";
    case JsonKind::number: {
      // The label follows is_integer(), so an integer literal beyond 64 bits is shown as floating
      // point, and the number itself is in canonical form: 12.50 appears as 12.5.
      std::string text = found.is_integer() ? "integer `" : "floating point `";
      canonical_number(found, text);
      text += '`';
      return text;
    }
    // The whole string goes into the message, unescaped; read_secret_string() uses
    // describe_found_kind() instead.
    case JsonKind::string: return fmt::format("string \"{}\"", found.as_string());
    case JsonKind::array: return "sequence";
    case JsonKind::object: return "map";
  }
  return {};
}

std::string_view describe_found_kind(const JsonValue& found) {
  switch (found.kind()) {
    case JsonKind::null: return "null";
    case JsonKind::boolean: return "boolean";
    case JsonKind::number: return found.is_integer() ? "integer" : "floating point";
    case JsonKind::string: return "string";
    case JsonKind::array: return "sequence";
    case JsonKind::object: return "map";
  }
  return {};
}

std::string expected_names(std::span<const std::string_view> names, std::string_view when_none) {
  switch (names.size()) {
    case 0: return std::string(when_none);
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string text = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        fmt::format_to(std::back_inserter(text), "`{}`", names[i]);
      }
      return text;
    }
  }
}

JsonError json_error_at(const JsonValue& at, std::string message) {
  return {std::move(message), at.line(), at.column()};
}

JsonError invalid_type(const JsonValue& found, std::string_view expected) {
  return json_error_at(found, fmt::format("invalid type: {}, expected {}", describe_found(found), expected));
}

JsonError invalid_value(const JsonValue& found, std::string_view expected) {
  return json_error_at(found, fmt::format("invalid value: {}, expected {}", describe_found(found), expected));
}

// Only the text is known here, so line and column stay 0; read_variant() fills them in from the
// value.
JsonError unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  return {fmt::format("unknown variant `{}`, expected {}", text, expected_names(names, "there are no variants"))};
}

JsonResult<std::string> read_string(const JsonValue& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.as_string();
}

JsonResult<std::string> read_secret_string(const JsonValue& value) {
  if (!value.is_string()) {
    return std::unexpected(
        json_error_at(value, fmt::format("invalid type: {}, expected a string", describe_found_kind(value))));
  }
  return value.as_string();
}

JsonResult<bool> read_bool(const JsonValue& value) {
  if (!value.is_bool()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.as_bool();
}

JsonResult<double> read_double(const JsonValue& value) {
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  return value.as_double().value_or(0.0);
}

namespace detail {

JsonResult<std::int64_t> read_signed(const JsonValue& value, std::int64_t min, std::int64_t max,
                                     std::string_view name) {
  if (!value.is_integer()) return std::unexpected(invalid_type(value, name));
  const auto read = value.as_int64();
  // as_int64() is empty for an integer beyond int64, which is then refused like one outside min
  // and max: for i8, 300 is an invalid value, while 1.0 fails the check above as an invalid type.
  if (!read || *read < min || *read > max) return std::unexpected(invalid_value(value, name));
  return *read;
}

JsonResult<std::uint64_t> read_unsigned(const JsonValue& value, std::uint64_t max, std::string_view name) {
  if (!value.is_integer()) return std::unexpected(invalid_type(value, name));
  const auto read = value.as_uint64();
  if (!read || *read > max) return std::unexpected(invalid_value(value, name));
  return *read;
}

namespace {

// Whether a member after `member` has the same key.
bool repeated_later(const JsonValue& object, std::string_view key, const JsonValue* member) {
  // member has to be an element of this object: it is found by its address, since the key alone
  // can't tell repeats apart, and it + 1 needs a match.
  const auto& members = object.members();
  auto it =
      std::find_if(members.begin(), members.end(), [&](const JsonValue::Member& m) { return &m.second == member; });
  return std::any_of(it + 1, members.end(), [&](const JsonValue::Member& m) { return m.first == key; });
}

JsonResult<void> read_object(const JsonValue& value, const RecordForm& form, std::span<const FieldSlot> fields) {
  std::vector<bool> seen(fields.size());
  for (const auto& [key, member] : value.members()) {
    const auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldSlot& f) { return f.name == key; });
    if (it == fields.end()) {
      if (!form.refuse_unknown) continue;
      std::vector<std::string_view> names;
      for (const FieldSlot& f : fields) names.push_back(f.name);
      return std::unexpected(json_error_at(
          member, fmt::format("unknown field `{}`, expected {}", key, expected_names(names, "there are no fields"))));
    }
    const auto index = static_cast<std::size_t>(it - fields.begin());
    // Skips all but the last of a repeated key before its reader runs, so in {"a":"x","a":1} the
    // text never reaches an integer reader and seen is set once.
    if (form.last_value_wins && repeated_later(value, key, &member)) continue;
    if (seen[index]) return std::unexpected(json_error_at(member, fmt::format("duplicate field `{}`", key)));
    seen[index] = true;
    if (auto read = it->call(it->read, member); !read) return read;
  }
  // Runs after all members, so a bad value or a refused key is reported before a missing field;
  // among missing ones the first in the order of fields wins.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].presence == Presence::required) {
      return std::unexpected(json_error_at(value, fmt::format("missing field `{}`", fields[i].name)));
    }
  }
  return {};
}

JsonResult<void> read_positional(const JsonValue& value, const RecordForm& form, std::span<const FieldSlot> fields) {
  const auto& items = value.items();
  const std::size_t read_count = std::min(items.size(), fields.size());
  for (std::size_t i = 0; i < read_count; ++i) {
    if (auto read = fields[i].call(fields[i].read, items[i]); !read) return read;
  }
  const auto may_run_off = [&form](const FieldSlot& f) {
    return f.presence == Presence::defaulted || (f.presence == Presence::optional && !form.optional_in_place);
  };
  const auto missing =
      std::find_if_not(fields.begin() + static_cast<std::ptrdiff_t>(read_count), fields.end(), may_run_off);
  // The length reported is the missing field's index, not the array's size: with fields required,
  // defaulted, required and one element given, the second may run off, the third may not, and the
  // text says invalid length 2 with 3 elements.
  if (missing != fields.end()) {
    return std::unexpected(
        json_error_at(value, fmt::format("invalid length {}, expected {} with {} element{}", missing - fields.begin(),
                                         form.expecting, fields.size(), fields.size() == 1 ? "" : "s")));
  }
  // Checked after the fields are read, so a bad value in a listed field is reported before the
  // surplus.
  if (items.size() > fields.size()) {
    return std::unexpected(
        json_error_at(value, fmt::format("invalid length {}, expected fewer elements in array", items.size())));
  }
  return {};
}

}  // namespace

JsonResult<void> read_record(const JsonValue& value, const RecordForm& form, std::span<const FieldSlot> fields) {
  if (value.is_object()) return read_object(value, form, fields);
  if (value.is_array()) return read_positional(value, form, fields);
  return std::unexpected(invalid_type(value, form.expecting));
}

}  // namespace detail

JsonResult<std::size_t> read_variant(const JsonValue& value, std::span<const std::string_view> names,
                                     std::string_view expecting) {
  std::string_view text;
  if (value.is_string()) {
    text = value.as_string();
  } else if (value.is_object()) {
    // Only the key counts and its value is ignored; {} and an object of two keys are refused.
    if (value.members().size() != 1) return std::unexpected(invalid_value(value, "map with a single key"));
    text = value.members().front().first;
  } else {
    return std::unexpected(invalid_type(value, expecting));
  }
  const auto it = std::find(names.begin(), names.end(), text);
  if (it == names.end()) {
    JsonError error = unknown_variant(text, names);
    error.line = value.line();
    error.column = value.column();
    return std::unexpected(std::move(error));
  }
  // read_enum() casts this index straight to the enum, so names must list the variants in the
  // order of their values, from 0 without gaps.
  return static_cast<std::size_t>(it - names.begin());
}

// read_record() also takes arrays, so a reader that must refuse the positional form calls this
// first.
JsonResult<void> require_object(const JsonValue& value, std::string_view expecting) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, expecting));
  return {};
}

}  // namespace pos
