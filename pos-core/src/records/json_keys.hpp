#pragma once

// Values read key by key from JSON kept as it came (a till's pushed invoice,
// the outlet profile's own blocks), where no record reader applies. None of
// them fails: what is missing or unusable reads as the stated default.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// A number as its canonical text, a text that is not blank exactly as sent;
// none for anything else, a missing key, or a value that is not an object.
std::optional<std::string> key_text(const JsonValue& object, std::string_view key);

// key_text trimmed and read as a plain or exponent numeral; 0 when absent or
// unreadable.
Decimal key_decimal(const JsonValue& object, std::string_view key);

// True for true, a number other than 0, and the text "1" exactly.
bool key_flag(const JsonValue& object, std::string_view key);

// The items of an array member; none for a missing key, a value that is no
// array, or an object that is none.
const JsonValue::Array& key_items(const JsonValue& object, std::string_view key);

// A number as its canonical text, a text trimmed; none for a blank text and
// anything else.
std::optional<std::string> value_text(const JsonValue& value);

// value_text of the key's value; none when the key is missing.
std::optional<std::string> value_text_of(const JsonValue& object, std::string_view key);

// A plain numeral, else an exponent one, exactly as given (not trimmed).
std::optional<Decimal> numeral_decimal(std::string_view text);

}  // namespace pos
