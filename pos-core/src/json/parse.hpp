#pragma once

// The strict JSON parser and the error of every JSON read.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "pos-core/src/json/value.hpp"

namespace pos {

// A failure to read JSON text or a record from it. The position is where the
// fault was found (1-based line and byte column); 0 when it is not known.
struct JsonError {
  std::string message;
  std::uint32_t line = 0, column = 0;

  // The message, then " at line {} column {}" when the position is known.
  std::string text() const;
  bool operator==(const JsonError&) const = default;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

// The largest text parse_json reads unless its caller says otherwise.
inline constexpr std::size_t kMaxJsonTextBytes = std::size_t{64} << 20;

// Reads one JSON value, strictly, from the whole text; white space may
// surround it. Nesting deeper than 128 arrays and objects is refused, and so
// is a text longer than `max_bytes`, before anything is built: while it is
// read, a value can cost up to about 50 times its text in memory.
JsonResult<JsonValue> parse_json(std::string_view text, std::size_t max_bytes = kMaxJsonTextBytes);

}  // namespace pos
