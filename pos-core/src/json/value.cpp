/*
 * Implements the JSON value on a variant in which a number is held as its literal text, so
 * conversion happens at each typed read. Values built from C++ numbers are formatted to text at
 * once, and the integer and double readers parse that text again, giving none when it does not
 * fit. Object members live in a plain vector: reads take the last member of a key, while writes
 * and removals collapse its duplicates. Sorting rebuilds a value recursively by moving its
 * children out and back.
 */
#include "pos-core/src/json/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "pos-core/src/json/number_text.hpp"

namespace pos {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool has_fraction_or_exponent(std::string_view literal) {
  return literal.find_first_of(".eE") != std::string_view::npos;
}

// The power of ten of a literal's first significant digit, as far as its sign
// goes: from_chars reports overflow and underflow alike, and only this tells
// them apart. The exponent saturates, so absurd exponents stay harmless.
std::int64_t leading_exponent(std::string_view literal) {
  std::size_t i = literal.front() == '-' ? 1 : 0;
  const std::size_t integer_start = i;
  while (i < literal.size() && is_digit(literal[i])) ++i;
  const std::size_t integer_end = i;

  std::optional<std::int64_t> magnitude;
  const auto first_integer =
      std::find_if(literal.begin() + integer_start, literal.begin() + integer_end, [](char c) { return c != '0'; });
  if (first_integer != literal.begin() + integer_end) {
    // The digits that follow the first nonzero one give its power: "1200" gives 3.
    magnitude = literal.begin() + integer_end - first_integer - 1;
  }
  if (i < literal.size() && literal[i] == '.') {
    ++i;
    for (std::int64_t place = -1; i < literal.size() && is_digit(literal[i]); ++i, --place) {
      // Fraction places count down from -1, and only the first nonzero digit is taken, and only if
      // the integer part had none.
      if (!magnitude && literal[i] != '0') magnitude = place;
    }
  }
  if (!magnitude) return 0;
  std::int64_t exponent = 0;
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) negative = literal[i++] == '-';
    for (; i < literal.size() && is_digit(literal[i]); ++i) {
      exponent = std::min<std::int64_t>(exponent * 10 + (literal[i] - '0'), 1'000'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  return *magnitude + exponent;
}

}  // namespace

std::optional<double> json_literal_to_double(std::string_view literal) {
  if (literal.empty()) return std::nullopt;
  double value = 0;
  const char* end = literal.data() + literal.size();
  const auto [ptr, ec] = std::from_chars(literal.data(), end, value);
  // This comes before the range check because from_chars moves ptr past the whole number even when
  // it is out of range, so a literal with trailing text is refused either way.
  if (ptr != end) return std::nullopt;
  if (ec == std::errc()) return value;
  // "1e-400" has a leading exponent of -400 and reads as zero, while "1e400" gives none.
  if (ec == std::errc::result_out_of_range && leading_exponent(literal) < 0) {
    return literal.front() == '-' ? -0.0 : 0.0;
  }
  return std::nullopt;
}

JsonValue::JsonValue(double value) {
  // Returning here leaves the variant on its first alternative, which is null.
  if (!std::isfinite(value)) return;
  std::string text;
  append_shortest_double(value, text);
  data_.emplace<2>(std::move(text));
}

void JsonValue::set_integer(std::int64_t value) {
  // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
  // room and its error code is not read.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  // The alternative is chosen by index because numbers and strings are both std::string in the
  // variant.
  data_.emplace<2>(buffer, end);
}

void JsonValue::set_integer(std::uint64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  data_.emplace<2>(buffer, end);
}

std::optional<std::int64_t> JsonValue::as_int64() const {
  if (!is_number()) return std::nullopt;
  const std::string_view literal = number_literal();
  if (has_fraction_or_exponent(literal)) return std::nullopt;
  std::int64_t value = 0;
  const char* end = literal.data() + literal.size();
  const auto [ptr, ec] = std::from_chars(literal.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> JsonValue::as_uint64() const {
  if (!is_number()) return std::nullopt;
  const std::string_view literal = number_literal();
  // from_chars takes no minus sign for unsigned types, so negative zero is answered before
  // parsing.
  if (literal == "-0") return 0;
  if (has_fraction_or_exponent(literal)) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = literal.data() + literal.size();
  const auto [ptr, ec] = std::from_chars(literal.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<double> JsonValue::as_double() const {
  if (!is_number()) return std::nullopt;
  return json_literal_to_double(number_literal());
}

// The unsigned read covers values above the int64 maximum, such as 9223372036854775808.
bool JsonValue::is_integer() const { return as_int64() || as_uint64(); }

const JsonValue& JsonValue::member_or_null(std::string_view key) const {
  // One shared null serves every miss, so that reference stays valid, unlike one to a found
  // member, which lasts only as long as the member does.
  static const JsonValue kNull;
  const JsonValue* found = find(key);
  return found != nullptr ? *found : kNull;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& object = members();
  for (auto it = object.rbegin(); it != object.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

JsonValue* JsonValue::find(std::string_view key) { return const_cast<JsonValue*>(std::as_const(*this).find(key)); }

void JsonValue::push_back(JsonValue item) { std::get<4>(data_).push_back(std::move(item)); }

void JsonValue::set(std::string_view key, JsonValue value) {
  // Throws std::bad_variant_access unless this is already an object; a null value is not turned
  // into one.
  Object& object = std::get<5>(data_);
  const auto first = std::find_if(object.begin(), object.end(), [&](const Member& m) { return m.first == key; });
  if (first == object.end()) {
    object.emplace_back(std::string(key), std::move(value));
    return;
  }
  // Later duplicates would win every read; the value set must be the one read.
  object.erase(std::remove_if(std::next(first), object.end(), [&](const Member& m) { return m.first == key; }),
               object.end());
  // Only elements after first were erased, so the iterator still holds.
  first->second = std::move(value);
}

std::optional<JsonValue> JsonValue::remove(std::string_view key) {
  if (!is_object()) return std::nullopt;
  Object& object = members();
  std::optional<JsonValue> last;
  for (Member& member : object) {
    // Each match overwrites the one before, so the last value remains. Only the value is moved
    // out, and the intact key lets the erase below find the member.
    if (member.first == key) last = std::move(member.second);
  }
  std::erase_if(object, [&](const Member& m) { return m.first == key; });
  return last;
}

bool operator==(const JsonValue& a, const JsonValue& b) { return a.data_ == b.data_; }

JsonValue with_sorted_keys(JsonValue value) {
  if (value.is_array()) {
    for (JsonValue& item : value.items()) item = with_sorted_keys(std::move(item));
  } else if (value.is_object()) {
    auto& members = value.members();
    for (auto& member : members) member.second = with_sorted_keys(std::move(member.second));
    // std::string compares its characters as unsigned bytes.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return value;
}

}  // namespace pos
