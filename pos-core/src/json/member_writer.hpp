#pragma once

// Compact JSON text written straight into a string, member by member, for the
// texts a hot path writes of its own records: member names are literals made
// into their written form when compiled, so only values are escaped at run
// time. The text is what write_json writes of the same members in the same
// order.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/json/write.hpp"

namespace pos {

// Member names longer than this are refused when compiled.
inline constexpr std::size_t kLongestJsonKey = 32;

// A member name, a literal that needs no escape, kept as the text
// append_key() writes: `,"name":`.
struct JsonKey {
  template <std::size_t N>
  consteval JsonKey(const char (&literal)[N]) : size(N + 3) {
    if (N - 1 > kLongestJsonKey) throw "a member name longer than kLongestJsonKey";
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (literal[i] == '"' || literal[i] == '\\' || static_cast<unsigned char>(literal[i]) < 0x20) {
        throw "a member name that needs an escape";
      }
    }
    text[0] = ',';
    text[1] = '"';
    for (std::size_t i = 0; i + 1 < N; ++i) text[i + 2] = literal[i];
    text[N + 1] = '"';
    text[N + 2] = ':';
  }
  char text[kLongestJsonKey + 4] = {};
  std::size_t size;
};

// Appends `"name":`, after a comma unless the name opens its object (the
// text so far ends in '{').
inline void append_key(std::string& out, const JsonKey& name) {
  const std::size_t first = out.back() == '{' ? 1 : 0;
  out.append(name.text + first, name.size - first);
}

// The same for a name known only at run time, escaped as any text.
inline void append_escaped_key(std::string& out, std::string_view name) {
  if (out.back() != '{') out += ',';
  escape_json_string(name, out);
  out += ':';
}

inline void append_integer(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(digits, end);
}

inline void put(std::string& out, const JsonKey& name, const std::string& text) {
  append_key(out, name);
  escape_json_string(text, out);
}

inline void put(std::string& out, const JsonKey& name, const std::optional<std::string>& text) {
  append_key(out, name);
  if (text) {
    escape_json_string(*text, out);
  } else {
    out += "null";
  }
}

inline void put(std::string& out, const JsonKey& name, std::int64_t value) {
  append_key(out, name);
  append_integer(out, value);
}

inline void put(std::string& out, const JsonKey& name, const std::optional<std::int64_t>& value) {
  append_key(out, name);
  if (value) {
    append_integer(out, *value);
  } else {
    out += "null";
  }
}

inline void put_bool(std::string& out, const JsonKey& name, bool value) {
  append_key(out, name);
  out += value ? "true" : "false";
}

inline void put_null(std::string& out, const JsonKey& name) {
  append_key(out, name);
  out += "null";
}

// Named apart: a JsonValue is made from almost any value without a word.
inline void put_value(std::string& out, const JsonKey& name, const JsonValue& value) {
  append_key(out, name);
  write_json(value, out);
}

// A compact JSON array of each item as `write(out, item)` writes it.
template <class T, class Write>
void append_list(std::string& out, std::span<const T> items, Write&& write) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    write(out, items[i]);
  }
  out += ']';
}

// An array member of each item as `write(out, item)` writes it.
template <class T, class Write>
void put_list(std::string& out, const JsonKey& name, const std::vector<T>& items, Write&& write) {
  append_key(out, name);
  append_list(out, std::span<const T>(items), write);
}

// The texts as a compact JSON array.
inline void append_string_list(std::string& out, std::span<const std::string> texts) {
  append_list(out, texts, [](std::string& text, const std::string& item) { escape_json_string(item, text); });
}

inline void put(std::string& out, const JsonKey& name, const std::vector<std::string>& texts) {
  append_key(out, name);
  append_string_list(out, texts);
}

}  // namespace pos
