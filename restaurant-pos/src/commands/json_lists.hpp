#pragma once

// Lists written as JSON arrays by the command answers' writers.

#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"

namespace tovira::commands {

inline pos::JsonValue texts_json(const std::vector<std::string>& texts) {
  pos::JsonValue out = pos::JsonValue::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

// Each item written by `write`, in order.
template <class T, class Write>
pos::JsonValue list_json(const std::vector<T>& items, Write write) {
  pos::JsonValue out = pos::JsonValue::array();
  for (const T& item : items) out.push_back(write(item));
  return out;
}

}  // namespace tovira::commands
