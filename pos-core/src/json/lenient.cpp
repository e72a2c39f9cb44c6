/*
 * Converts loosely typed JSON values to integers, flags, text and decimals by switching on the
 * kind of the value. The public readers are thin layers over a few local helpers and differ mainly
 * in what null, booleans and unreadable input become: none, a default, or, for decimals, an error
 * that quotes the value. They share no state and can be called in any order.
 */
#include "pos-core/src/json/lenient.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/number_text.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {
namespace {

// " +42 " gives 42, while "12.0", "+-5" and a lone sign give none. Text beyond int64, such as
// "9223372036854775808", is also none, whereas a JSON number of that size is held to the maximum.
std::optional<std::int64_t> integer_from_text(std::string_view text) {
  text = trim(text);
  const bool has_sign = !text.empty() && (text.front() == '+' || text.front() == '-');
  const std::string_view digits = text.substr(has_sign ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // from_chars takes a minus sign but no plus sign.
  if (text.front() == '+') text = digits;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::int64_t integer_from_number(const JsonValue& number) {
  // Exact integers are tried first, since a double cannot hold every integer above 2^53.
  if (const auto value = number.as_int64()) return *value;
  // Reached only when the value did not fit int64, so an unsigned reading lies above its maximum.
  if (number.as_uint64()) return std::numeric_limits<std::int64_t>::max();
  // Cuts toward zero: 3.7 gives 3 and -3.7 gives -3.
  const double value = std::trunc(number.as_double().value_or(0.0));
  // 2^63 is the first double past int64; casting it or beyond is undefined.
  if (value >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (value <= -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::optional<bool> flag_from(const JsonValue& value) {
  switch (value.kind()) {
    case JsonKind::boolean: return value.as_bool();
    case JsonKind::number: return value.as_double().value_or(0.0) != 0.0;
    case JsonKind::string: {
      const std::string_view text = trim(value.as_string());
      // Other text is false, not none: "no", "TRUE" and a blank string all give false. Only null,
      // lists and objects reach the none below.
      return text == "true" || text == "True" || text == "yes" || text == "1";
    }
    default: return std::nullopt;
  }
}

// Residues of binary floating point (2.220446049250313e-16) round to 28
// places rather than failing the record that carries them.
std::optional<Decimal> decimal_from_text(std::string_view text) {
  if (auto read = Decimal::parse_rounding_places(text)) return *read;
  return std::nullopt;
}

}  // namespace

JsonResult<Decimal> json_to_decimal(const JsonValue& value) {
  std::optional<Decimal> read;
  switch (value.kind()) {
    case JsonKind::boolean: return Decimal::from_int(value.as_bool() ? 1 : 0);
    // Reads the number's text rather than a double, so that its decimal digits and places survive.
    case JsonKind::number: read = decimal_from_text(number_text(value)); break;
    case JsonKind::string: {
      const std::string_view text = trim(value.as_string());
      if (text.empty()) return Decimal::from_int(0);
      read = decimal_from_text(text);
      break;
    }
    default: break;
  }
  // Shared by text that does not parse and by null, lists and objects, which leave `read` empty.
  if (!read) return std::unexpected(json_error_at(value, "invalid decimal: " + write_json(value)));
  return *read;
}

// Only null is none here; a blank string still reads as 0.
JsonResult<std::optional<Decimal>> decimal_or_none(const JsonValue& value) {
  if (value.is_null()) return std::nullopt;
  auto read = json_to_decimal(value);
  if (!read) return std::unexpected(std::move(read).error());
  return *read;
}

JsonResult<Decimal> decimal_or_zero(const JsonValue& value) {
  if (value.is_null()) return Decimal::from_int(0);
  return json_to_decimal(value);
}

std::optional<std::string> lenient_text(const JsonValue& value) {
  switch (value.kind()) {
    case JsonKind::string:
      if (trim(value.as_string()).empty()) return std::nullopt;
      // Trimming only decides whether the text is blank; the string is returned with its outer
      // spaces.
      return value.as_string();
    case JsonKind::number: {
      std::string text;
      canonical_number(value, text);
      return text;
    }
    case JsonKind::boolean: return value.as_bool() ? "true" : "false";
    default: return std::nullopt;
  }
}

std::string lenient_text_or_empty(const JsonValue& value) { return lenient_text(value).value_or(std::string()); }

// Booleans are none here, so the variant below must handle them before it calls this.
std::optional<std::int64_t> lenient_integer(const JsonValue& value) {
  if (value.is_number()) return integer_from_number(value);
  if (value.is_string()) return integer_from_text(value.as_string());
  return std::nullopt;
}

std::int64_t lenient_integer_or_zero(const JsonValue& value) {
  if (value.is_bool()) return value.as_bool() ? 1 : 0;
  return lenient_integer(value).value_or(0);
}

bool lenient_flag(const JsonValue& value) { return flag_from(value).value_or(false); }

std::optional<bool> lenient_flag_or_none(const JsonValue& value) { return flag_from(value); }

std::vector<std::string> lenient_text_list(const JsonValue& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const JsonValue& item : value.items()) {
    // Other elements are skipped without a gap, so ["a", 1, "b"] gives two entries and positions
    // may shift.
    if (item.is_string()) out.push_back(item.as_string());
  }
  return out;
}

}  // namespace pos
