#pragma once

// The JSON value type the system reads, builds and writes, and the helpers for
// its numbers and key order.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pos {

enum class JsonKind : std::uint8_t { null, boolean, number, string, array, object };

namespace detail {
class JsonParser;
}

// A JSON value as read. Objects keep their members in input order with any
// repeated keys, so a strict reader can refuse duplicates; numbers keep their
// literal text, so decimals are read exactly. Equality is structural: member
// order counts, and numbers compare by literal ("1.0" differs from "1").
class JsonValue {
 public:
  using Member = std::pair<std::string, JsonValue>;
  using Array = std::vector<JsonValue>;
  using Object = std::vector<Member>;

  JsonValue() noexcept = default;
  JsonValue(std::nullptr_t) noexcept {}
  JsonValue(bool value) noexcept : data_(std::in_place_index<1>, value) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) JsonValue(T value) {
    if constexpr (std::signed_integral<T>) {
      set_integer(static_cast<std::int64_t>(value));
    } else {
      set_integer(static_cast<std::uint64_t>(value));
    }
  }
  // A non-finite double becomes null; a finite one keeps the shortest text
  // that reads back to it, always with a point or an exponent.
  JsonValue(double value);
  JsonValue(const char* text) : data_(std::in_place_index<3>, text) {}
  JsonValue(std::string text) noexcept : data_(std::in_place_index<3>, std::move(text)) {}
  JsonValue(std::string_view text) : data_(std::in_place_index<3>, text) {}

  static JsonValue array() { return JsonValue(Array{}); }
  static JsonValue object() { return JsonValue(Object{}); }

  JsonKind kind() const noexcept { return static_cast<JsonKind>(data_.index()); }
  bool is_null() const noexcept { return kind() == JsonKind::null; }
  bool is_bool() const noexcept { return kind() == JsonKind::boolean; }
  bool is_number() const noexcept { return kind() == JsonKind::number; }
  bool is_string() const noexcept { return kind() == JsonKind::string; }
  bool is_array() const noexcept { return kind() == JsonKind::array; }
  bool is_object() const noexcept { return kind() == JsonKind::object; }

  // The typed accessors below throw std::bad_variant_access on another kind.
  bool as_bool() const { return std::get<1>(data_); }
  const std::string& as_string() const { return std::get<3>(data_); }
  std::string_view number_literal() const { return std::get<2>(data_); }
  const Array& items() const { return std::get<4>(data_); }
  const Object& members() const { return std::get<5>(data_); }
  // The same, for editing in place.
  Array& items() { return std::get<4>(data_); }
  Object& members() { return std::get<5>(data_); }

  // Numbers only; none for other kinds. The integer forms accept only integer
  // literals in range ("-0" included), never "1.0" or "1e3".
  std::optional<std::int64_t> as_int64() const;
  std::optional<std::uint64_t> as_uint64() const;
  std::optional<double> as_double() const;
  // An integer literal (no '.', 'e' or 'E') that fits int64 or uint64.
  bool is_integer() const;

  // The last member with that key, as a map would keep it; null when absent
  // or when this is not an object.
  const JsonValue* find(std::string_view key) const;
  // The same member, for editing in place.
  JsonValue* find(std::string_view key);
  // The same member, or a null value when there is none.
  const JsonValue& member_or_null(std::string_view key) const;

  void push_back(JsonValue item);
  // Gives the key this one value: in the place of its first member (later
  // members of the key are dropped), else appended.
  void set(std::string_view key, JsonValue value);
  // Takes out every member with that key and gives the last one's value; none
  // when absent or when this is not an object.
  std::optional<JsonValue> remove(std::string_view key);

  // Line and column (1-based, in bytes) of the value's last character in the
  // text it was parsed from; 0 and 0 for values built in code.
  std::uint32_t line() const noexcept { return line_; }
  std::uint32_t column() const noexcept { return column_; }

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  friend class detail::JsonParser;

  explicit JsonValue(Array items) noexcept : data_(std::in_place_index<4>, std::move(items)) {}
  explicit JsonValue(Object members) noexcept : data_(std::in_place_index<5>, std::move(members)) {}
  void set_integer(std::int64_t value);
  void set_integer(std::uint64_t value);

  // Alternatives in JsonKind order; the first string is a number's literal.
  std::variant<std::monostate, bool, std::string, std::string, Array, Object> data_;
  std::uint32_t line_ = 0;
  std::uint32_t column_ = 0;
};

// The double a valid JSON number literal reads to: none when it is too large
// for a double; a value too small for one reads as zero of its sign.
std::optional<double> json_literal_to_double(std::string_view literal);

// The value with every object's members, at every level, in ascending byte
// order of their keys; members of one key keep their order. Objects built in
// memory go out this way, whatever order the code set them in.
JsonValue with_sorted_keys(JsonValue value);

}  // namespace pos
