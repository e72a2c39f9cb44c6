/*
 * Reads single values out of loosely shaped JSON without ever reporting an error. The lookups by
 * key go through one helper that gives no value both for a missing key and for something that is
 * not an object, so callers need not test the shape first. Texts come in two forms, as sent or
 * trimmed, and decimals are built on the first.
 */
#include "pos-core/src/records/json_keys.hpp"

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/number_text.hpp"

namespace pos {

namespace {

const JsonValue* member(const JsonValue& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

// Exact for any literal: a digit other than 0 before the exponent.
bool nonzero_number(const JsonValue& number) {
  for (const char c : number.number_literal()) {
    // Digits of the exponent say nothing about zero: 0e5 is zero, while 1e-400 is not, though it
    // would vanish as a double.
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

}  // namespace

std::optional<Decimal> numeral_decimal(std::string_view text) {
  // The plain form goes first; a text such as "1e3" is left to the second attempt.
  if (auto plain = Decimal::parse(text)) return *plain;
  if (auto scientific = Decimal::parse_scientific(text)) return *scientific;
  return std::nullopt;
}

std::optional<std::string> key_text(const JsonValue& object, std::string_view key) {
  const JsonValue* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return number_text(*value);
  // Blankness is only tested here, the text is not trimmed: " 12 " comes back with its spaces,
  // while value_text gives "12".
  if (value->is_string() && !is_blank(value->as_string())) return value->as_string();
  return std::nullopt;
}

Decimal key_decimal(const JsonValue& object, std::string_view key) {
  const auto text = key_text(object, key);
  if (!text) return Decimal();
  return numeral_decimal(trim(*text)).value_or(Decimal());
}

bool key_flag(const JsonValue& object, std::string_view key) {
  const JsonValue* value = member(object, key);
  if (value == nullptr) return false;
  if (value->is_bool()) return value->as_bool();
  if (value->is_number()) return nonzero_number(*value);
  // Other texts are false, "true" and " 1 " included.
  return value->is_string() && value->as_string() == "1";
}

const JsonValue::Array& key_items(const JsonValue& object, std::string_view key) {
  // Static because a reference is returned; a found array is likewise referred to inside `object`,
  // which must outlive the result.
  static const JsonValue::Array kNone;
  const JsonValue* value = member(object, key);
  return value != nullptr && value->is_array() ? value->items() : kNone;
}

std::optional<std::string> value_text(const JsonValue& value) {
  if (value.is_number()) return number_text(value);
  if (value.is_string() && !is_blank(value.as_string())) return std::string(trim(value.as_string()));
  return std::nullopt;
}

std::optional<std::string> value_text_of(const JsonValue& object, std::string_view key) {
  const JsonValue* value = member(object, key);
  return value != nullptr ? value_text(*value) : std::nullopt;
}

}  // namespace pos
