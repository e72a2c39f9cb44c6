#pragma once

// Shared by the outlet profile tests: fixture files, and reading a text in
// both forms, which must agree.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <test_paths.hpp>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/tests/support/decimal_text.hpp"

namespace pos::testing {

inline std::string fixture(std::string_view name) {
  const auto path = std::filesystem::path(TOVIRA_TESTS_DIR) / "records" / "bootstrap" / "fixtures" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The failure of a read that must fail; a read that succeeds shows as such.
template <class T>
JsonError failure(const JsonResult<T>& result) {
  return result ? JsonError{"(read without failure)"} : result.error();
}

// The text form's result, checked against the value form's of the same text.
template <class Reader>
auto read_both(std::string_view text, Reader reader) {
  auto from_text = read_json_text(text, reader);
  const auto parsed = parse_json(text);
  if (!parsed) return from_text;
  const auto from_value = reader(*parsed);
  EXPECT_EQ(from_text.has_value(), from_value.has_value()) << text;
  if (from_text && from_value) {
    EXPECT_TRUE(*from_text == *from_value) << text;
  } else if (!from_text && !from_value) {
    EXPECT_EQ(from_text.error().text(), from_value.error().text()) << text;
  }
  return from_text;
}

// The value of a read that must succeed, read in both forms.
template <class Reader>
auto read_ok(std::string_view text, Reader reader) {
  auto read = read_both(text, reader);
  EXPECT_TRUE(read) << read.error().text() << "\n" << text;
  return read.value_or(typename decltype(read)::value_type{});
}

}  // namespace pos::testing
