#pragma once

#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/base/decimal.hpp"

namespace pos::testing {

// A decimal written in a test; a text that does not read fails the test.
inline Decimal dec(std::string_view text) {
  const auto parsed = Decimal::parse(text);
  EXPECT_TRUE(parsed.has_value()) << "not a decimal: " << text;
  return parsed.value_or(Decimal());
}

}  // namespace pos::testing
