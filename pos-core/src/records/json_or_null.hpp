#pragma once

// Optional values and lists in records written as JSON values: null when
// absent, arrays in the list's order.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"

namespace pos {

template <class T>
JsonValue json_or_null(const std::optional<T>& value) {
  return value ? JsonValue(*value) : JsonValue(nullptr);
}

// An array of the texts, in order.
inline JsonValue texts_json(std::span<const std::string> texts) {
  JsonValue out = JsonValue::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

// An array of each item written by `write`, in order.
template <class T, class Write>
JsonValue list_json(const std::vector<T>& items, Write write) {
  JsonValue out = JsonValue::array();
  for (const T& item : items) out.push_back(write(item));
  return out;
}

}  // namespace pos
