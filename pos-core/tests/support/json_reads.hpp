#pragma once

// JSON written in a test, and what a read that must fail says.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos::testing {

// A text that does not parse fails the test.
inline JsonValue json(std::string_view text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(JsonValue());
}

// The bare message of a read that must fail; a read that succeeds shows as such.
template <class T>
std::string failure_message(const JsonResult<T>& result) {
  return result ? "(read without failure)" : result.error().message;
}

// The same with the position, as text() gives it.
template <class T>
std::string failure_text(const JsonResult<T>& result) {
  return result ? "(read without failure)" : result.error().text();
}

}  // namespace pos::testing
