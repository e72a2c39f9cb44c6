#pragma once

#include <ostream>

#include "pos-core/src/base/decimal.hpp"

namespace pos {

// Failures show decimals as held; EXPECT_EQ compares them by value.
inline void PrintTo(const Decimal& value, std::ostream* out) { *out << value.to_string(); }

}  // namespace pos
