#pragma once

// Optional values in records written as JSON values: null when absent.

#include <optional>

#include "pos-core/src/json/value.hpp"

namespace pos {

template <class T>
JsonValue json_or_null(const std::optional<T>& value) {
  return value ? JsonValue(*value) : JsonValue(nullptr);
}

}  // namespace pos
